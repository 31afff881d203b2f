// The files beside the filebase are trusted no further than they must be:
// the lock file and the journal are never followed through links, a lock
// that cannot be taken stops a writer before it writes, read-only commands
// write nothing, and a journal is applied only to the files it was written
// for, only inside the filebase, and never claimed harmless unchecked.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include "tests/e2e/bbs.h"
#include "tests/e2e/timed_run.h"

using namespace three_records;

namespace {

const char* kSetFiles[] = {"FILES.DAT", "FILES.IDX", "FILEKEY.DAT", "FILEKEY.IDX"};

using Files = std::map<std::string, std::string>;

Files set_files(const Bbs& bbs) {
  Files s;
  for (const char* n : kSetFiles) s[n] = read_file(bbs.main_dir() + "/" + n);
  return s;
}

// Puts the bytes back into the same files (their inodes stay).
void put_back(const Bbs& bbs, const Files& files) {
  for (const auto& [n, bytes] : files) write_file(bbs.main_dir() + "/" + n, bytes);
}

bool is_link(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A filebase with three records and the states a crashed run leaves: the
// journal of each crash point that left a committed one (one record per
// group), with the files as the crash left them.
struct CrashStates {
  struct State {
    Files files;
    std::string journal;
  };
  std::vector<State> states;

  explicit CrashStates(Bbs& bbs) {
    const Files original = set_files(bbs);
    for (int k = 1; k < 500; k++) {
      put_back(bbs, original);
      unlink((bbs.main_dir() + "/FILEBASE.JNL").c_str());
      RunResult r = bbs.run(with(kRun, {"/f"}), {{"ZAN_TEST_FAULT", std::to_string(k) + ":crash"}, {"ZAN_TEST_GROUP", "1"}});
      if (r.exit_code != 77) break;
      std::string jnl = bbs.main_dir() + "/FILEBASE.JNL";
      if (path_exists(jnl) && read_file(jnl).find("COMMITTD") != std::string::npos)
        states.push_back({set_files(bbs), read_file(jnl)});
    }
    put_back(bbs, original);
    unlink((bbs.main_dir() + "/FILEBASE.JNL").c_str());
  }
};

// A lock file that is a link is never followed: read-only commands work and
// change nothing, writers refuse before writing, and the target (a file of
// the filebase, or one outside it) keeps its bytes.
TEST(E2eStoreGuard, LockLinkIsNeverFollowed) {
  Bbs bbs;
  small_area(bbs);
  const std::string outside = bbs.tmp / "outside.txt";
  write_file(outside, "not the filebase's\n");
  const std::string lock = bbs.main_dir() + "/FILEBASE.LCK";
  struct Command {
    const char* what;
    std::vector<std::string> argv;
    int exit_code;
  };
  const Command commands[] = {
      {"zanfb check", {zanfb_binary(), "check", bbs.main_dir() + "/FILES"}, 0},
      {"zanfb dump", {zanfb_binary(), "dump", bbs.main_dir() + "/FILES"}, 0},
      {"zanfb rebuild", {zanfb_binary(), "rebuild", bbs.main_dir() + "/FILES"}, 3},
      {"zanfb recover", {zanfb_binary(), "recover", bbs.main_dir()}, 2},
      {"zanchk", bbs.run_argv(with(kRun, {"/f"})), 1},
  };
  for (const std::string& target : std::vector<std::string>{bbs.main_dir() + "/FILES.DAT", outside}) {
    for (const Command& c : commands) {
      SCOPED_TRACE(std::string(c.what) + " with the lock linked to " + target);
      const std::string before = bbs.filebase_bytes(), target_bytes = read_file(target);
      ASSERT_EQ(symlink(target.c_str(), lock.c_str()), 0);
      RunResult r = timed_run(c.argv, bbs.run_env(), bbs.tmp / "work");
      EXPECT_EQ(run_fault(r), "");
      EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
      if (c.exit_code != 0) {
        EXPECT_NE(r.err.find("FILEBASE.LCK is a symbolic link"), std::string::npos) << r.err;
      }
      EXPECT_EQ(read_file(target), target_bytes);
      EXPECT_EQ(bbs.filebase_bytes(), before);
      EXPECT_TRUE(is_link(lock));
      EXPECT_FALSE(path_exists(bbs.main_dir() + "/FILEBASE.JNL"));
      unlink(lock.c_str());
    }
  }
}

// A lock that cannot be taken (a directory in its place, or a stale lock
// file of another user) stops a real run and a rebuild before they write,
// naming the file and the reason; code 6 stays for a lock held by another.
TEST(E2eStoreGuard, LockThatCannotBeTakenStopsWriters) {
  Bbs bbs;
  small_area(bbs);
  const std::string lock = bbs.main_dir() + "/FILEBASE.LCK";
  struct Case {
    const char* what;
    void (*make)(const std::string&);
    const char* reason;
  };
  const Case cases[] = {
      {"a directory", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0755), 0); },
       "FILEBASE.LCK is a directory"},
      {"not ours",
       [](const std::string& p) {
         write_file(p, "zanchk (pid 1, since 1999-01-01 00:00:00)\n");
         ASSERT_EQ(chown(p.c_str(), 4242, 4242), 0);
       },
       "FILEBASE.LCK belongs to another user"},
  };
  for (const Case& c : cases) {
    const std::string before = bbs.filebase_bytes();
    c.make(lock);
    struct stat was;
    ASSERT_EQ(lstat(lock.c_str(), &was), 0);
    for (const auto& [what, argv, code] :
         std::vector<std::tuple<std::string, std::vector<std::string>, int>>{
             {"zanchk", bbs.run_argv(with(kRun, {"/f"})), 1},
             {"zanfb rebuild", {zanfb_binary(), "rebuild", bbs.main_dir() + "/FILEKEY"}, 3},
             {"zanfb create", {zanfb_binary(), "create", bbs.tmp / "none.json", bbs.main_dir()}, 2}}) {
      SCOPED_TRACE(std::string(c.what) + ": " + what);
      RunResult r = timed_run(argv, bbs.run_env(), bbs.tmp / "work");
      EXPECT_EQ(run_fault(r), "");
      EXPECT_EQ(r.exit_code, code) << r.err;
      EXPECT_NE(r.err.find(bbs.main_dir() + "/" + c.reason), std::string::npos) << r.err;
      EXPECT_EQ(bbs.filebase_bytes(), before);
      EXPECT_FALSE(path_exists(bbs.main_dir() + "/FILEBASE.JNL"));
      struct stat now;
      ASSERT_EQ(lstat(lock.c_str(), &now), 0);
      EXPECT_EQ(now.st_ino, was.st_ino);
      EXPECT_EQ(now.st_size, was.st_size);
    }
    EXPECT_EQ(bbs.log().find("DATED.ZIP"), std::string::npos);
    if (S_ISDIR(was.st_mode))
      rmdir(lock.c_str());
    else
      unlink(lock.c_str());
  }
}

// FIFOs, links and dangling links in place of the journal, the lock or a
// set file: nothing hangs, nothing is made or written outside the
// directory, and each program ends with its refusal.
TEST(E2eStoreGuard, SpecialFilesInTheDirectory) {
  Bbs bbs;
  small_area(bbs);
  const std::string dir = bbs.main_dir();
  const std::string outside = bbs.tmp / "elsewhere";
  const Files original = set_files(bbs);
  enum Kind { fifo, dangling, link_out };
  struct Case {
    const char* name;
    Kind kind;
  };
  const Case cases[] = {{"FILEBASE.JNL", fifo},   {"FILEBASE.JNL", dangling}, {"FILEBASE.JNL", link_out},
                        {"FILEBASE.LCK", fifo},   {"FILEBASE.LCK", dangling}, {"FILES.IDX", fifo},
                        {"FILES.DAT", dangling}, {"FILEKEY.DAT", fifo},      {"FILEKEY.IDX", dangling}};
  for (const Case& c : cases) {
    const std::string path = dir + "/" + c.name;
    const std::string saved = path_exists(path) ? read_file(path) : "";
    unlink(path.c_str());
    unlink(outside.c_str());
    if (c.kind == link_out) write_file(outside, "outside\n");
    if (c.kind == fifo) {
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    } else {
      ASSERT_EQ(symlink(outside.c_str(), path.c_str()), 0);
    }
    const bool set_file = std::string(c.name).find("FILEBASE") == std::string::npos;
    const bool journal = std::string(c.name) == "FILEBASE.JNL";
    struct Command {
      const char* what;
      std::vector<std::string> argv;
    };
    const Command commands[] = {
        {"safe run", bbs.run_argv(with(kRun, {"/F"}))},
        {"real run", bbs.run_argv(with(kRun, {"/f"}))},
        {"zanfb check", {zanfb_binary(), "check", dir + "/FILES", dir + "/FILEKEY"}},
        {"zanfb recover", {zanfb_binary(), "recover", dir}},
    };
    for (const Command& cmd : commands) {
      SCOPED_TRACE(std::string(c.name) + " kind " + std::to_string(c.kind) + ": " + cmd.what);
      RunResult r = timed_run(cmd.argv, bbs.run_env(), bbs.tmp / "work");
      EXPECT_EQ(run_fault(r), "");
      if (journal || (set_file && std::string(cmd.what) != "zanfb recover")) {
        EXPECT_NE(r.exit_code, 0) << r.err;
      }
      if (journal && std::string(cmd.what) == "real run") {
        EXPECT_NE(r.err.find("FILEBASE.JNL is not a regular file"), std::string::npos) << r.err;
      }
      if (c.kind == link_out) {
        EXPECT_EQ(read_file(outside), "outside\n");
      } else {
        EXPECT_FALSE(path_exists(outside));
      }
      for (const char* n : kSetFiles) {
        if (n != std::string(c.name)) {
          EXPECT_EQ(read_file(dir + "/" + n), original.at(n)) << n;
        }
      }
    }
    unlink(path.c_str());
    if (set_file) write_file(path, saved);
  }
  unlink(outside.c_str());
  EXPECT_EQ(set_files(bbs), original);
}

// A journal is applied only to the files it was written for: after the
// files were restored from an older backup, or with a journal copied from
// another filebase, recovery keeps the journal, changes nothing, says why
// and ends nonzero; zanchk stops.
TEST(E2eStoreGuard, JournalOfOtherFilesIsRefused) {
  Bbs bbs;
  small_area(bbs);
  const Files original = set_files(bbs);
  CrashStates crashes(bbs);
  ASSERT_GE(crashes.states.size(), 2u);
  const std::string jnl = bbs.main_dir() + "/FILEBASE.JNL";
  const std::string said = "was not written for the";

  // the last group's journal over the files as they were before the run
  put_back(bbs, original);
  write_file(jnl, crashes.states.back().journal);
  for (const auto& argv : {std::vector<std::string>{zanfb_binary(), "recover", bbs.main_dir()},
                           bbs.run_argv(with(kRun, {"/f"}))}) {
    RunResult r = run_program(argv, bbs.run_env(), bbs.tmp / "work");
    EXPECT_NE(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
    EXPECT_EQ(set_files(bbs), original);
    EXPECT_EQ(read_file(jnl), crashes.states.back().journal);
  }

  // the first group's journal in another filebase of the same records
  Bbs other;
  small_area(other);
  const Files others = set_files(other);
  write_file(other.main_dir() + "/FILEBASE.JNL", crashes.states.front().journal);
  RunResult r = run_program({zanfb_binary(), "recover", other.main_dir()});
  EXPECT_NE(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
  EXPECT_EQ(set_files(other), others);
  EXPECT_EQ(read_file(other.main_dir() + "/FILEBASE.JNL"), crashes.states.front().journal);

  // and its own files as the crash left them: completed
  put_back(bbs, crashes.states.front().files);
  write_file(jnl, crashes.states.front().journal);
  RunResult own = run_program({zanfb_binary(), "recover", bbs.main_dir()});
  EXPECT_EQ(own.exit_code, 0) << own.err;
  EXPECT_NE(own.err.find("Completed an interrupted filebase update"), std::string::npos) << own.err;
  EXPECT_EQ(bbs.check(), "");
}

// A committed journal damaged after its files were partly written (a bit
// flipped anywhere, or its end lost) is reported as damaged and kept; the
// files are not touched and nothing claims they are as they were.
TEST(E2eStoreGuard, DamagedJournalWithPartlyWrittenFilesIsKept) {
  Bbs bbs;
  small_area(bbs);
  const Files original = set_files(bbs);
  CrashStates crashes(bbs);
  const CrashStates::State* partly = nullptr;
  for (const auto& s : crashes.states)
    if (s.files != original && !partly) partly = &s;
  ASSERT_NE(partly, nullptr);
  const std::string jnl = bbs.main_dir() + "/FILEBASE.JNL";
  const std::string& whole = partly->journal;
  std::vector<std::pair<std::string, std::string>> damaged;
  for (size_t at = 0; at < whole.size(); at += std::max<size_t>(1, whole.size() / 97))
    for (int bit : {0, 5}) {
      std::string j = whole;
      j[at] = (char)(j[at] ^ (1 << bit));
      damaged.push_back({"bit " + std::to_string(bit) + " of byte " + std::to_string(at), j});
    }
  for (size_t cut : {size_t(1), size_t(16), size_t(17), whole.size() / 2})
    damaged.push_back({"last " + std::to_string(cut) + " bytes lost", whole.substr(0, whole.size() - cut)});
  for (const auto& [what, j] : damaged) {
    SCOPED_TRACE(what);
    put_back(bbs, partly->files);
    write_file(jnl, j);
    RunResult r = run_program({zanfb_binary(), "recover", bbs.main_dir()});
    EXPECT_NE(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("as it was before"), std::string::npos) << r.err;
    EXPECT_EQ(set_files(bbs), partly->files);
    EXPECT_EQ(read_file(jnl), j);
  }
  SCOPED_TRACE("zanchk");
  put_back(bbs, partly->files);
  write_file(jnl, whole.substr(0, whole.size() - 1));
  RunResult r = bbs.run(with(kRun, {"/f"}));
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("is damaged, and the files may have been partly written"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\"zanfb rebuild\" or \"zanfb salvage\""), std::string::npos) << r.err;
  EXPECT_EQ(set_files(bbs), partly->files);
}

// A committed journal with names or positions that are not the filebase's
// own: nothing is written outside the directory or far past a file's end.
TEST(E2eStoreGuard, CraftedJournalNamesAndPositionsAreRefused) {
  Bbs bbs;
  small_area(bbs);
  const Files original = set_files(bbs);
  const std::string dir = bbs.main_dir();
  struct stat st;
  ASSERT_EQ(stat((dir + "/FILES.DAT").c_str(), &st), 0);
  auto le = [](std::string& s, uint64_t v, int n) {
    for (int i = 0; i < n; i++) s += (char)(v >> (8 * i));
  };
  // One file entry and one 4-byte range, with every checksum right and the
  // identity of the file named when there is one.
  auto journal = [&](const std::string& name, uint32_t pos) {
    struct stat named = st;
    stat((dir + "/" + name).c_str(), &named);
    std::string pre = "ZANJNL02";
    le(pre, 0, 4);
    le(pre, 1, 2);
    le(pre, 1, 4);
    pre += (char)name.size();
    pre += name;
    le(pre, named.st_ino, 8);
    le(pre, named.st_dev, 8);
    le(pre, (uint64_t)named.st_size, 4);
    pre += (char)0;
    le(pre, 0, 2);
    le(pre, pos, 4);
    le(pre, 4, 4);
    le(pre, 0, 4);
    uint32_t total = (uint32_t)(pre.size() + 4 + 4 + 16);
    for (int i = 0; i < 4; i++) pre[8 + i] = (char)(total >> (8 * i));
    le(pre, crc32(0, (const Bytef*)pre.data(), (uInt)pre.size()), 4);
    pre += "XXXX";
    uint32_t body = (uint32_t)pre.size();
    uint32_t crc = (uint32_t)crc32(0, (const Bytef*)pre.data(), (uInt)pre.size());
    pre += "COMMITTD";
    le(pre, crc, 4);
    le(pre, body, 4);
    return pre;
  };
  const std::string outside = bbs.tmp / "c/ZAN/FILES.DAT";
  const struct {
    const char* what;
    std::string name;
    uint32_t pos;
  } cases[] = {
      {"a name one directory up", "../FILES.DAT", 0},
      {"an absolute name", outside, 0},
      {"a file that is not a set file", "ZANBBS.CNF", 0},
      {"a data file that is not the filebase's", "FORUM.DAT", 0},
      {"a position 4 GiB out", "FILES.DAT", 0xFFFFFFF0u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string j = journal(c.name, c.pos);
    write_file(dir + "/FILEBASE.JNL", j);
    const std::string cnf = read_file(dir + "/ZANBBS.CNF"), forum = read_file(dir + "/FORUM.DAT");
    RunResult r = run_program({zanfb_binary(), "recover", dir});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find("names files or positions that are not this filebase's"), std::string::npos) << r.err;
    EXPECT_FALSE(path_exists(outside));
    EXPECT_EQ(read_file(dir + "/ZANBBS.CNF"), cnf);
    EXPECT_EQ(read_file(dir + "/FORUM.DAT"), forum);
    EXPECT_EQ(set_files(bbs), original);
    EXPECT_EQ(read_file(dir + "/FILEBASE.JNL"), j);
  }
  // the same journal with a sane position is applied
  write_file(dir + "/FILEBASE.JNL", journal("FILES.DAT", (uint32_t)st.st_size - 4));
  RunResult ok = run_program({zanfb_binary(), "recover", dir});
  EXPECT_EQ(ok.exit_code, 0) << ok.err;
  EXPECT_EQ(read_file(dir + "/FILES.DAT").substr((size_t)st.st_size - 4), "XXXX");
}

// check and dump, and a safe run, write nothing: no lock file, no journal,
// and a journal they find is left as it is.
TEST(E2eStoreGuard, ReadOnlyCommandsWriteNothing) {
  Bbs bbs;
  small_area(bbs);
  const std::string dir = bbs.main_dir();
  const std::string before = bbs.filebase_bytes();
  for (const auto& argv : {std::vector<std::string>{zanfb_binary(), "check", dir + "/FILES", dir + "/FILEKEY"},
                           std::vector<std::string>{zanfb_binary(), "dump", dir + "/FILES"},
                           bbs.run_argv(with(kRun, {"/F"}))}) {
    SCOPED_TRACE(argv[1]);
    RunResult r = run_program(argv, bbs.run_env(), bbs.tmp / "work");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(path_exists(dir + "/FILEBASE.LCK"));
    EXPECT_EQ(bbs.filebase_bytes(), before);
    write_file(dir + "/FILEBASE.JNL", "an unfinished update");
    RunResult j = run_program(argv, bbs.run_env(), bbs.tmp / "work");
    EXPECT_NE(j.exit_code, 0) << j.err;
    EXPECT_NE(j.err.find("unfinished update"), std::string::npos) << j.err;
    EXPECT_EQ(read_file(dir + "/FILEBASE.JNL"), "an unfinished update");
    EXPECT_FALSE(path_exists(dir + "/FILEBASE.LCK"));
    unlink((dir + "/FILEBASE.JNL").c_str());
  }
}

}  // namespace
