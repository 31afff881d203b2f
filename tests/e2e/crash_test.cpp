// A writing run interrupted at every write or sync it makes (a crash, a torn
// last write, a refused write) and killed at random moments: after recovery
// the filebase is sound and every file is wholly as it was before the run
// or wholly as the run made it, its record together with its keywords.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "store/journal.h"
#include "tests/e2e/bbs.h"

namespace {

// One file's state: its record (null when it has none) and its keywords.
struct FileState {
  json record;
  std::vector<std::string> keywords;
  bool operator==(const FileState& o) const { return record == o.record && keywords == o.keywords; }
};

using Filebase = std::map<long, FileState>;

// The filebase by serial; keywords whose file has no record are returned in
// orphans.
Filebase read_filebase(const Bbs& bbs, std::vector<long>& orphans) {
  Filebase fb;
  for (auto& [key, f] : bbs.files()) fb[f["serial"].get<long>()].record = f;
  for (const json& k : bbs.keywords()) {
    long serial = k["serial"].get<long>();
    if (!fb.count(serial) || fb[serial].record.is_null()) orphans.push_back(serial);
    fb[serial].keywords.push_back(k["keyword"].get<std::string>());
  }
  for (auto& [serial, s] : fb) std::sort(s.keywords.begin(), s.keywords.end());
  return fb;
}

const char* kSetFiles[] = {"FILES.DAT", "FILES.IDX", "FILEKEY.DAT", "FILEKEY.IDX"};

// A small BBS whose run changes every kind of thing: dates, sizes, a move,
// a missing file with keywords (OFFLINE or deleted), keywords re-indexed
// from the short description; some records stay as they are.
// Memory-backed when the machine has it, so that the many runs do not wait
// for the disk's syncs.
std::string fast_base() { return path_exists("/dev/shm") ? "/dev/shm" : "/tmp"; }

struct CrashBbs {
  Bbs bbs{fast_base()};
  std::map<std::string, std::string> original;  // the filebase files as made
  Filebase before, after;

  explicit CrashBbs(int extra_records = 0) {
    int serial = 1;
    auto file = [&](const std::string& name, const std::string& date, const std::string& where, long size,
                    const std::string& short_description, std::vector<std::string> keywords) -> json& {
      json& f = bbs.add_file(name, 1, 1, date, "C:\\FILES\\A", size, serial);
      f["short_description"] = short_description;
      f["location"] = where;
      for (const auto& k : keywords) bbs.add_keyword(1, 1, serial, k);
      serial++;
      return f;
    };
    file("DATED.ZIP", "1990-01-01", "C:\\FILES\\A", 100, "Dated file", {"DATED"});
    bbs.disk_file("FILES/A/DATED.ZIP", 100, utc(1995, 7, 4));
    file("SIZED.ZIP", "1995-06-01", "C:\\FILES\\A", 5, "Sized file", {"SIZED", "FILE"});
    bbs.disk_file("FILES/A/SIZED.ZIP", 500, utc(1995, 6, 1));
    file("MOVED.ZIP", "1995-06-01", "C:\\FILES\\A", 200, "Moved file", {"MOVED"});
    bbs.disk_file("FILES/B/MOVED.ZIP", 200, utc(1995, 6, 1));
    file("GONE.ZIP", "1994-02-03", "C:\\FILES\\A", 50, "Gone file", {"GONE", "LOST"});
    file("WORDS.ZIP", "1995-06-01", "C:\\FILES\\A", 70, "Space game deluxe", {"OLDWORD", "SPACE"});
    bbs.disk_file("FILES/A/WORDS.ZIP", 70, utc(1995, 6, 1));
    file("SAME.ZIP", "1995-06-01", "C:\\FILES\\A", 80, "Same", {"SAME"});
    bbs.disk_file("FILES/A/SAME.ZIP", 80, utc(1995, 6, 1));
    for (int i = 0; i < extra_records; i++) {
      std::string name = "X" + std::to_string(1000 + i) + ".ZIP";
      file(name, "1990-01-01", "C:\\FILES\\A", 10, "Extra file number " + std::to_string(i), {"EXTRA", "OLD"});
      if (i % 5 != 4) bbs.disk_file("FILES/A/" + name, 10 + i, utc(1995, 1, 1 + i % 28));
    }
    bbs.create();
    for (const char* n : kSetFiles) original[n] = read_file(bbs.main_dir() + "/" + n);
    std::vector<long> orphans;
    before = read_filebase(bbs, orphans);
  }

  void restore() {
    for (const auto& [n, bytes] : original) write_file(bbs.main_dir() + "/" + n, bytes);
    for (const char* n : {"FILEBASE.JNL", "FILEBASE.LCK"}) unlink((bbs.main_dir() + "/" + n).c_str());
    unlink((bbs.home() + "/ZANCHK.LOG").c_str());
  }

  std::vector<std::pair<std::string, std::string>> env(const std::string& fault, int group) const {
    return {{"ZAN_TEST_FAULT", fault}, {"ZAN_TEST_GROUP", std::to_string(group)}};
  }

  // Recovers, then checks that the filebase is sound and that each file is
  // wholly before or wholly after; returns the serials found as before.
  // A filebase already checked (the same bytes) is not checked again.
  std::map<std::string, std::vector<long>> checked;

  std::vector<long> recover_and_check(const std::string& what) {
    std::string report;
    int r = journal_recover(bbs.main_dir(), report);
    EXPECT_NE(r, JOURNAL_FAILED) << what << ": " << report;
    EXPECT_FALSE(path_exists(bbs.main_dir() + "/FILEBASE.JNL")) << what;
    std::string bytes = bbs.filebase_bytes();
    auto seen = checked.find(bytes);
    if (seen != checked.end()) return seen->second;
    EXPECT_EQ(bbs.check(), "") << what;
    std::vector<long> orphans, old_ones;
    Filebase now = read_filebase(bbs, orphans);
    EXPECT_TRUE(orphans.empty()) << what << ": keywords without their file, serial " << orphans.front();
    std::set<long> serials;
    for (auto& [s, st] : before) serials.insert(s);
    for (auto& [s, st] : after) serials.insert(s);
    for (long s : serials) {
      FileState got = now.count(s) ? now[s] : FileState{};
      FileState was = before.count(s) ? before[s] : FileState{};
      FileState will = after.count(s) ? after[s] : FileState{};
      EXPECT_TRUE(got == was || got == will)
          << what << ": file " << s << " is " << got.record.dump() << " with " << got.keywords.size() << " keywords";
      if (got == was && !(was == will)) old_ones.push_back(s);
    }
    checked[bytes] = old_ones;
    return old_ones;
  }
};

const std::vector<std::string> kRun = {"/A1", "/S1", "/D", "/Z", "/w", "/h", "/Y", "/e", "/x", "/t", "/k", "/l", "/f"};

// For every k: the run crashes at its k-th write or sync (or tears that
// write and crashes), the next open recovers, and every file is old or new.
TEST(E2eCrash, EveryWriteAndSyncOfARun) {
  for (const char* missing : {"/O", "/o"}) {
    CrashBbs c;
    const auto argv = with(kRun, {missing});
    RunResult ref = c.bbs.run(argv, c.env("", 2));
    ASSERT_EQ(ref.exit_code, 0) << ref.err;
    std::vector<long> orphans;
    c.after = read_filebase(c.bbs, orphans);
    ASSERT_TRUE(orphans.empty());
    ASSERT_FALSE(c.after == c.before);
    int last = 0;
    for (const char* action : {"crash", "tear"}) {
      for (int k = 1;; k++) {
        SCOPED_TRACE(std::string(missing) + " " + action + " at " + std::to_string(k));
        c.restore();
        RunResult r = c.bbs.run(argv, c.env(std::to_string(k) + ":" + action, 2));
        if (r.exit_code == 0) {  // past the run's last write
          last = k;
          break;
        }
        ASSERT_EQ(r.exit_code, 77) << r.err;
        c.recover_and_check(std::string(missing) + " " + action + " " + std::to_string(k));
        if (::testing::Test::HasFailure()) return;
      }
    }
    EXPECT_GT(last, 20);
    printf("%s: %d writes and syncs, each one crashed and torn\n", missing, last - 1);
  }
}

}  // namespace

namespace {

// For every k: the k-th write or sync is refused, as by a full disk. A write
// of a record's update abandons that record alone, which the log names, and
// the run goes on to its end (code 5: a write was refused); a refused write
// or sync of a commit ends the run with code 1. Either way every file is old
// or new after recovery.
TEST(E2eCrash, RefusedWriteAbandonsItsRecordOnly) {
  CrashBbs c;
  const auto argv = with(kRun, {"/o"});
  ASSERT_EQ(c.bbs.run(argv, c.env("", 2)).exit_code, 0);
  std::vector<long> orphans;
  c.after = read_filebase(c.bbs, orphans);
  std::map<std::string, long> serial_of;
  for (auto& [s, st] : c.before) serial_of[st.record["name"].get<std::string>()] = s;
  int abandoned_runs = 0, failed_commits = 0;
  for (int k = 1;; k++) {
    SCOPED_TRACE("fail at " + std::to_string(k));
    c.restore();
    RunResult r = c.bbs.run(argv, c.env(std::to_string(k) + ":fail", 2));
    if (r.exit_code == 0) break;  // past the last write
    std::vector<long> old_ones = c.recover_and_check("fail " + std::to_string(k));
    if (r.exit_code == 5) {
      abandoned_runs++;
      std::vector<long> named;
      std::istringstream log(c.bbs.log());
      for (std::string line; std::getline(log, line);)
        if (line.find("NOT CHANGED - UPDATE FAILED") != std::string::npos) named.push_back(serial_of[line.substr(0, line.find(' '))]);
      EXPECT_EQ(named.size(), 1u) << c.bbs.log();
      EXPECT_EQ(old_ones, named) << c.bbs.log();
    } else {
      ASSERT_EQ(r.exit_code, 1) << r.err;
      EXPECT_NE(r.err.find("Aborting..."), std::string::npos) << r.err;
      failed_commits++;
    }
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(abandoned_runs, 10);
  EXPECT_GT(failed_commits, 5);
}

// Starts zanchk with the environment of a Bbs run and output discarded.
pid_t start_zanchk(const Bbs& bbs, const std::vector<std::string>& switches,
                   const std::vector<std::pair<std::string, std::string>>& more) {
  auto argv = bbs.run_argv(switches);
  auto env = bbs.run_env();
  env.insert(env.end(), more.begin(), more.end());
  Spawn spawn;
  spawn.argv = argv;
  spawn.env = env;
  spawn.cwd = bbs.tmp / "work";
  return spawn_program(spawn);
}

// The real zanchk killed (SIGKILL) at random moments of a run on the disk:
// the next open recovers a sound filebase where every file is old or new.
TEST(E2eCrash, KilledRunsRecover) {
  CrashBbs c(300);
  const auto argv = with(kRun, {"/o"});
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(c.bbs.run(argv, c.env("", 7)).exit_code, 0);
  auto run_us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
  std::vector<long> orphans;
  c.after = read_filebase(c.bbs, orphans);
  std::mt19937 rng(12345);
  int killed = 0;
  for (int trial = 0; trial < 12; trial++) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    c.restore();
    pid_t pid = start_zanchk(c.bbs, argv, c.env("", 7));
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<long>(0, run_us)(rng)));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) killed++;
    c.recover_and_check("trial " + std::to_string(trial));
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(killed, 3);
}

}  // namespace
