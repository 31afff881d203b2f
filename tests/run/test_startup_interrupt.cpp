/*
 * Exercises the signal handling around startup. Before the walk, SIGINT ends the process with code
 * 99 and a message, and once register_cleanup has run the cleanup message follows it. SIGFPE ends
 * the process with code 1 and no output. During the walk, SIGINT only sets interrupt_requested.
 * EXPECT_EXIT runs each body in a child process, so handlers and exits there leave the test runner
 * alone. The last test runs in process, so it puts the handler back and clears the flag.
 */
#include <gtest/gtest.h>

#include <csignal>

#include "os/process.h"
#include "run/startup.h"
#include "run/walk_interrupt.h"
#include "support/console.h"

namespace {

// The exit code 99 shows that the handler ended the process; std::exit(5) runs only if raise
// returns.
TEST(Interrupts, BeforeTheWalkAnInterruptEndsTheRunAtOnce) {
  EXPECT_EXIT(
      {
        install_startup_interrupt_handlers();
        std::raise(SIGINT);
        std::exit(5);
      },
      testing::ExitedWithCode(99), "^\nUser interrupt.\n$");
}

TEST(Interrupts, AfterTheExitHandlerIsInPlaceTheCleanupIsShown) {
  EXPECT_EXIT(
      {
        register_cleanup();
        install_startup_interrupt_handlers();
        std::raise(SIGINT);
      },
      testing::ExitedWithCode(99), "\nUser interrupt.\n\n\nPerforming cleanup...\n");
}

TEST(Interrupts, FloatingPointFaultEndsWithOneSilently) {
  EXPECT_EXIT(
      {
        install_startup_interrupt_handlers();
        std::raise(SIGFPE);
      },
      testing::ExitedWithCode(1), "^$");
}

TEST(Interrupts, DuringTheWalkAnInterruptOnlyRaisesTheFlag) {
  // The flag is cleared first so the check sees only this raise, and it is cleared again at the
  // end for later tests.
  interrupt_requested = 0;
  install_walk_interrupt_handler();
  testing::internal::CaptureStderr();
  std::raise(SIGINT);
  std::string err = testing::internal::GetCapturedStderr();
  os_set_interrupt_handler(nullptr);
  EXPECT_EQ(interrupt_requested, 1);
  EXPECT_EQ(err, "\n\nUser interrupt.  Will abort after next update.\n\n");
  interrupt_requested = 0;
}

}  // namespace
