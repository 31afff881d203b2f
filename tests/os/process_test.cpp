/*
 * Tests process helpers: making a program path absolute, reading environment variables, installing
 * and removing signal handlers, and writing to stderr. Handlers are checked by raising the signals
 * in this process and by reading back the installed disposition.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "os/process.h"

namespace {

std::string current_dir() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) ? buf : "";
}

TEST(Process, ProgramPathIsAbsolute) {
  const std::string cwd = current_dir();
  EXPECT_EQ(os_program_path("/opt/zan/ZANCHK"), "/opt/zan/ZANCHK");
  EXPECT_EQ(os_program_path("bin/zanchk"), cwd + "/bin/zanchk");
  EXPECT_EQ(os_program_path("./zanchk"), cwd + "/zanchk");

  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  // A bare name is looked up on PATH, so this holds only when the test binary itself is reachable
  // on PATH as zanchk.
  EXPECT_EQ(os_program_path("zanchk"), std::string(self, (size_t)n));  // found on the PATH
}

TEST(Process, GetEnv) {
  setenv("ZAN_OS_TEST_VAR", "C:\\ZAN", 1);
  std::string v;
  ASSERT_TRUE(os_getenv("ZAN_OS_TEST_VAR", v));
  EXPECT_EQ(v, "C:\\ZAN");
  unsetenv("ZAN_OS_TEST_VAR");
  v = "kept";
  // A missing variable returns false and leaves the output string unchanged.
  EXPECT_FALSE(os_getenv("ZAN_OS_TEST_VAR", v));
  EXPECT_EQ(v, "kept");
}

volatile sig_atomic_t g_interrupts = 0;
void count_interrupt() { g_interrupts = g_interrupts + 1; }
void on_fpe() {}

bool is_default(int sig) {
  struct sigaction sa;
  sigaction(sig, nullptr, &sa);
  return sa.sa_handler == SIG_DFL;
}

TEST(Process, InterruptHandlerCatchesIntAndTerm) {
  g_interrupts = 0;
  os_set_interrupt_handler(count_interrupt);
  raise(SIGINT);
  raise(SIGTERM);
  // raise delivers each signal before returning, so both have been counted by the time of the
  // check.
  EXPECT_EQ(g_interrupts, 2);
  // Passing nullptr restores the default action for both signals.
  os_set_interrupt_handler(nullptr);
  EXPECT_TRUE(is_default(SIGINT));
  EXPECT_TRUE(is_default(SIGTERM));
}

TEST(Process, FpeHandlerInstallsAndRestores) {
  os_set_fpe_handler(on_fpe);
  EXPECT_FALSE(is_default(SIGFPE));
  os_set_fpe_handler(nullptr);
  EXPECT_TRUE(is_default(SIGFPE));
}

TEST(Process, WriteStderr) {
  testing::internal::CaptureStderr();
  os_write_stderr("\n\nAborting...\n");
  // A null message writes nothing.
  os_write_stderr(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\n\nAborting...\n");
}

}  // namespace
