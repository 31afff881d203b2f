// User interrupts of a real zanchk run while a record is at work (held in
// its directory scan by the nice delay): one interrupt lets the record
// finish and be written; a second one stops the filebase engine, so the
// record is not written, and the run ends through the normal exit with 99.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/e2e/bbs.h"
#include "tests/e2e/timed_run.h"

namespace {

struct Interrupted {
  int exit_code = -1;  // 128 + signal when ended by a signal, -1 when it hung
  std::string err;
};

// Runs zanchk with standard error going to a file; once the first subject
// starts, sends the signals 300 ms apart and waits for the end.
Interrupted run_and_interrupt(const Bbs& bbs, const std::vector<std::string>& switches, const std::vector<int>& sigs) {
  std::vector<std::string> argv = bbs.run_argv(switches);
  std::string err_path = bbs.tmp / "stderr.txt";
  pid_t pid = bbs.start_run(argv, bbs.run_env(), err_path);
  using namespace std::chrono;
  auto start = steady_clock::now();
  // the subject's heading comes right before its first record's scan
  while (read_file(err_path).find("Subject:") == std::string::npos &&
         steady_clock::now() - start < seconds(kRunLimitSeconds))
    std::this_thread::sleep_for(milliseconds(20));
  std::this_thread::sleep_for(milliseconds(500));
  for (int s : sigs) {
    kill(pid, s);
    std::this_thread::sleep_for(milliseconds(300));
  }
  Interrupted r;
  int status = 0;
  if (!wait_or_kill(pid, start + seconds(kRunLimitSeconds), status)) {
    r.err = read_file(err_path);
    return r;
  }
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.err = read_file(err_path);
  return r;
}

TEST(E2eInterrupt, ASecondInterruptStopsTheRecordInProgress) {
  struct Case {
    const char* what;
    std::vector<int> sigs;
    bool record_written;
    const char* shown;
    const char* areas = "/A1";
  } cases[] = {
      {"one interrupt", {SIGINT}, true, "User interrupt.  Will abort after next update."},
      {"two interrupts", {SIGINT, SIGTERM}, false, "User interrupt.  Stopping the filebase now."},
      // The interrupt stops the whole run: area 2 is not begun.
      {"one interrupt, two areas", {SIGINT}, true, "User interrupt.  Will abort after next update.", "/A1,2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    bbs.add_file("ALPHA.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\A", 10, 1);
    bbs.add_file("BETA.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\B", 10, 2);
    bbs.disk_file("FILES/A/ALPHA.ZIP", 20, utc(1995, 6, 1));  // a new size: the record is rewritten
    bbs.disk_file("FILES/B/BETA.ZIP", 30, utc(1995, 6, 1));
    bbs.add_file("GAMMA.ZIP", 2, 1, "1995-06-01", "C:\\FILES\\B", 10, 3);
    bbs.disk_file("FILES/B/GAMMA.ZIP", 40, utc(1995, 6, 1));
    bbs.create();
    std::string before = bbs.filebase_bytes();
    Interrupted r = run_and_interrupt(
        bbs, {c.areas, "/d", "/Z", "/o", "/w", "/h", "/e", "/x", "/t", "/y", "/f", "/N2500"}, c.sigs);
    EXPECT_EQ(r.exit_code, 99) << r.err;
    EXPECT_NE(r.err.find(c.shown), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Performing cleanup..."), std::string::npos) << r.err;
    auto files = bbs.files();
    EXPECT_EQ(files["1/ALPHA.ZIP"]["size"], c.record_written ? 20 : 10);
    EXPECT_EQ(files["1/BETA.ZIP"]["size"], 10);  // the walk went no further
    EXPECT_EQ(files["2/GAMMA.ZIP"]["size"], 10);
    EXPECT_EQ(r.err.find("Area:   2"), std::string::npos) << r.err;
    if (!c.record_written) {
      EXPECT_TRUE(bbs.filebase_bytes() == before);
    }
    EXPECT_EQ(bbs.check(), "");
  }
}

}  // namespace
