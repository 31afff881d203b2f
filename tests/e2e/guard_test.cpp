// The filebase's guards around a run: the writer lock, recovery of an
// interrupted update by zanchk and by zanfb recover, and safe mode.
#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "os/file_lock.h"
#include "tests/e2e/bbs.h"

using namespace three_records;

namespace {

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') out.push_back(e->d_name);
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// While another program holds the lock, zanchk and every zanfb command that
// opens the filebase are refused with code 6, naming the holder, and change
// nothing; once it is released zanchk runs.
TEST(E2eGuard, SecondWriterIsRefused) {
  Bbs bbs;
  small_area(bbs);
  const std::string before = bbs.filebase_bytes();
  OsLock held;
  std::string holder;
  ASSERT_EQ(os_lock_take(held, bbs.main_dir(), "nightly zanchk", holder), OsLockResult::taken);
  struct Case {
    const char* what;
    std::vector<std::string> argv;
  };
  const Case cases[] = {
      {"zanchk", bbs.run_argv(with(kRun, {"/f"}))},
      {"zanfb check", {zanfb_binary(), "check", bbs.main_dir() + "/FILES"}},
      {"zanfb dump", {zanfb_binary(), "dump", bbs.main_dir() + "/FILEKEY"}},
      {"zanfb recover", {zanfb_binary(), "recover", bbs.main_dir()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = run_program(c.argv, bbs.run_env(), bbs.tmp / "work");
    EXPECT_EQ(r.exit_code, 6) << r.err;
    EXPECT_NE(r.err.find("in use by nightly zanchk (pid " + std::to_string(getpid())), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(bbs.filebase_bytes(), before);
  }
  EXPECT_EQ(bbs.log().find("DATED.ZIP"), std::string::npos);
  os_lock_release(held);
  RunResult r = bbs.run(with(kRun, {"/f"}));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(bbs.filebase_bytes(), before);
  EXPECT_EQ(names_in(bbs.main_dir()), (std::vector<std::string>{"FILEKEY.DAT", "FILEKEY.IDX", "FILES.DAT", "FILES.IDX",
                                                                "FORUM.DAT", "ZANBBS.CNF"}));
}

// A committed journal left by a crash between its commit mark and the end of
// its writes: safe mode refuses to run and leaves it; zanchk completes it
// (console and log say so) and goes on; zanfb recover completes it too, and
// a crash at any write or sync of that recovery is recovered by the next.
TEST(E2eGuard, InterruptedUpdateIsCompleted) {
  Bbs bbs;
  small_area(bbs);
  std::map<std::string, std::string> original;
  const char* names[] = {"FILES.DAT", "FILES.IDX", "FILEKEY.DAT", "FILEKEY.IDX"};
  for (const char* n : names) original[n] = read_file(bbs.main_dir() + "/" + n);
  auto restore = [&](const std::map<std::string, std::string>& files) {
    unlink((bbs.main_dir() + "/FILEBASE.JNL").c_str());
    for (const auto& [n, bytes] : files) write_file(bbs.main_dir() + "/" + n, bytes);
  };
  auto snapshot = [&]() {
    std::map<std::string, std::string> s;
    for (const char* n : names) s[n] = read_file(bbs.main_dir() + "/" + n);
    if (path_exists(bbs.main_dir() + "/FILEBASE.JNL")) s["FILEBASE.JNL"] = read_file(bbs.main_dir() + "/FILEBASE.JNL");
    return s;
  };
  ASSERT_EQ(bbs.run(with(kRun, {"/f"})).exit_code, 0);
  const std::string done = bbs.filebase_bytes();

  // the first crash point that leaves a committed journal behind
  std::map<std::string, std::string> crashed;
  for (int k = 1; k < 500 && crashed.empty(); k++) {
    restore(original);
    RunResult r = bbs.run(with(kRun, {"/f"}), {{"ZAN_TEST_FAULT", std::to_string(k) + ":crash"}});
    ASSERT_EQ(r.exit_code, 77) << "no committed journal before the run's end";
    std::map<std::string, std::string> s = snapshot();
    if (s.count("FILEBASE.JNL") && s["FILEBASE.JNL"].find("COMMITTD") != std::string::npos) crashed = s;
  }
  ASSERT_FALSE(crashed.empty());

  restore(crashed);
  RunResult safe = bbs.run(with(kRun, {"/F"}));
  EXPECT_EQ(safe.exit_code, 1);
  EXPECT_NE(safe.err.find("The filebase has an unfinished update (FILEBASE.JNL in C:\\ZAN\\MAIN\\).\n"
                          "Run without /F, or \"zanfb recover\", first.  Aborting...\n"),
            std::string::npos)
      << safe.err;
  EXPECT_EQ(snapshot(), crashed);

  restore(crashed);
  unlink((bbs.home() + "/ZANCHK.LOG").c_str());
  RunResult real = bbs.run(with(kRun, {"/f"}));
  EXPECT_EQ(real.exit_code, 0) << real.err;
  const std::string said = "Completed an interrupted filebase update (FILEBASE.JNL: ";
  EXPECT_NE(real.err.find(said), std::string::npos) << real.err;
  EXPECT_EQ(bbs.log().rfind(said, 0), 0u) << bbs.log();
  EXPECT_EQ(bbs.filebase_bytes(), done);
  EXPECT_EQ(bbs.check(), "");

  int crashes = 0;
  for (int k = 1;; k++) {
    SCOPED_TRACE("recovery crashed at " + std::to_string(k));
    restore(crashed);
    RunResult r = run_program({zanfb_binary(), "recover", bbs.main_dir()}, {{"ZAN_TEST_FAULT", std::to_string(k) + ":tear"}});
    if (r.exit_code == 0) {
      EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
      break;
    }
    ASSERT_EQ(r.exit_code, 77) << r.err;
    crashes++;
    RunResult again = run_program({zanfb_binary(), "recover", bbs.main_dir()});
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_FALSE(path_exists(bbs.main_dir() + "/FILEBASE.JNL"));
    EXPECT_EQ(bbs.filebase_bytes(), done);
  }
  EXPECT_GT(crashes, 3);
  RunResult nothing = run_program({zanfb_binary(), "recover", bbs.main_dir()});
  EXPECT_EQ(nothing.exit_code, 0);
  EXPECT_EQ(nothing.err, "");
}

// A journal that never got its commit mark is dropped, and the run says so.
TEST(E2eGuard, UncommittedJournalIsDropped) {
  Bbs bbs;
  small_area(bbs);
  const std::string before = bbs.filebase_bytes();
  write_file(bbs.main_dir() + "/FILEBASE.JNL", std::string("ZANJNL01") + std::string(40, '\x07'));
  RunResult r = run_program({zanfb_binary(), "recover", bbs.main_dir()});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.err.find("Dropped an unfinished filebase update (FILEBASE.JNL); the filebase is as it was before it."),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(path_exists(bbs.main_dir() + "/FILEBASE.JNL"));
  EXPECT_EQ(bbs.filebase_bytes(), before);
}

// Safe mode leaves the filebase byte for byte as it was and makes no
// journal and no lock file.
TEST(E2eGuard, SafeModeWritesNothing) {
  Bbs bbs;
  small_area(bbs);
  const std::string before = bbs.filebase_bytes();
  const auto listing = names_in(bbs.main_dir());
  RunResult r = bbs.run(with(kRun, {"/F"}));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(bbs.filebase_bytes(), before);
  EXPECT_EQ(names_in(bbs.main_dir()), listing);
  EXPECT_NE(bbs.log().find("FILE DELETED"), std::string::npos);
}

}  // namespace
