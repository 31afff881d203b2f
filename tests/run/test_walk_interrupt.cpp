// The walk-time interrupt: the first lets the record finish; a second one,
// or one that finds the record at work for too long, stops the engine.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>

#include "os/process.h"
#include "run/startup.h"
#include "run/walk_interrupt.h"
#include "store/isam.h"
#include "support/console.h"

namespace {

struct WalkInterrupt : ::testing::Test {
  void SetUp() override {
    interrupt_requested = 0;
    ASSERT_EQ(isam_init(12, 26, 8), 0);  // a fresh engine has no abort request
    install_walk_interrupt_handler();
  }
  void TearDown() override {
    os_set_interrupt_handler(nullptr);
    interrupt_requested = 0;
    isam_close_all();
  }
  std::string interrupt(int sig = SIGINT) {
    testing::internal::CaptureStderr();
    std::raise(sig);
    return testing::internal::GetCapturedStderr();
  }
};

const char* const kFirst = "\n\nUser interrupt.  Will abort after next update.\n\n";
const char* const kStop = "\n\nUser interrupt.  Stopping the filebase now.\n\n";

TEST_F(WalkInterrupt, TheSecondInterruptStopsTheEngine) {
  struct Step {
    int sig;
    const char* shown;
    bool aborted;
  } steps[] = {{SIGINT, kFirst, false}, {SIGTERM, kStop, true}, {SIGINT, "", true}};
  walk_record_started();
  for (const Step& s : steps) {
    EXPECT_EQ(interrupt(s.sig), s.shown);
    EXPECT_EQ(interrupt_requested, 1);
    EXPECT_EQ(walk_aborted(), s.aborted);
  }
  std::vector<unsigned char> buf(64);
  EXPECT_EQ(isam_first(0, buf.data()), ISAM_ABORTED);
}

TEST_F(WalkInterrupt, OneInterruptStopsTheEngineWhenTheRecordIsStuck) {
  walk_record_started();
  sleep(WALK_STUCK_SECONDS + 2);
  EXPECT_EQ(interrupt(), kStop);
  EXPECT_EQ(interrupt_requested, 1);
  EXPECT_TRUE(walk_aborted());
}

}  // namespace
