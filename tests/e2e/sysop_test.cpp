// What the sysop meets around a run: the log's header and early-end lines,
// quiet runs for cron, errors that name the host path and the cause, and a
// console whose reader goes away.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/bbs.h"

namespace {

// Every choice settled, so that no question is asked.
const std::vector<std::string> kSwitches = {"/VZ", "/A1", "/S1", "/D", "/Z", "/O", "/w", "/h",
                                            "/y",  "/e",  "/x",  "/t", "/k", "/l", "/f"};

// ONE.ZIP in place and up to date; with `stale`, OLD.ZIP whose date changes.
void small_area(Bbs& bbs, bool stale) {
  bbs.add_file("ONE.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\A", 10);
  bbs.disk_file("FILES/A/ONE.ZIP", 10, utc(1995, 6, 1));
  if (stale) {
    bbs.add_file("OLD.ZIP", 1, 1, "1990-01-01", "C:\\FILES\\A", 10);
    bbs.disk_file("FILES/A/OLD.ZIP", 10, utc(1995, 6, 1));
  }
  bbs.create();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// Runs argv with standard error into a pipe; once the text read from it
// holds `after`, the reading end is closed (at once when `after` is empty).
// Returns the exit status and what was read.
std::pair<int, std::string> run_into_closed_pipe(const std::vector<std::string>& argv,
                                                  const std::vector<std::pair<std::string, std::string>>& env,
                                                  const std::string& cwd, const std::string& after) {
  int fds[2];
  if (pipe(fds) != 0) return {-1, ""};
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);  // the program holds only the writing end
  Spawn spawn;
  spawn.argv = argv;
  spawn.env = env;
  spawn.cwd = cwd;
  spawn.err = fds[1];
  spawn.default_sigpipe = true;
  pid_t pid = spawn_program(spawn);
  close(fds[1]);
  std::string read_so_far;
  char buf[256];
  while (!after.empty() && read_so_far.find(after) == std::string::npos) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    read_so_far.append(buf, (size_t)n);
  }
  close(fds[0]);
  return {wait_program(pid), read_so_far};
}

// True when line begins "==== YYYY-MM-DD HH:MM:SS  zanchk <version>  ".
bool begins_with_stamp(const std::string& line) {
  const std::string form = "==== 0000-00-00 00:00:00  zanchk " ZAN_VERSION "  ";
  if (line.size() < form.size()) return false;
  for (size_t i = 0; i < form.size(); i++)
    if (form[i] == '0' ? !(line[i] >= '0' && line[i] <= '9') : line[i] != form[i]) return false;
  return true;
}

}  // namespace

// Each run's part of the log begins with a line naming the time, the
// version, the command line as given and V_PARMS; it ends with the summary.
TEST(E2eSysop, LogPartBeginsWithTheRunAndEndsWithTheSummary) {
  Bbs bbs;
  small_area(bbs, true);
  RunResult first = bbs.run(kSwitches, {{"V_PARMS", "/F /X"}});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  RunResult second = bbs.run(kSwitches);
  ASSERT_EQ(second.exit_code, 0) << second.err;

  std::vector<std::string> argv = bbs.run_argv(kSwitches);
  std::string command;
  for (const std::string& a : argv)
    command += (command.empty() ? "" : " ") + (a == "C:\\ZAN\\MAIN" ? "'" + a + "'" : a);
  std::vector<std::string> headers;
  std::vector<std::string> log = lines_of(bbs.whole_log());
  for (const std::string& line : log)
    if (line.rfind("==== ", 0) == 0) headers.push_back(line);
  ASSERT_EQ(headers.size(), 2u) << bbs.whole_log();
  EXPECT_EQ(log.front(), headers[0]);
  EXPECT_TRUE(begins_with_stamp(headers[0])) << headers[0];
  EXPECT_TRUE(begins_with_stamp(headers[1])) << headers[1];
  const size_t stamp_size = std::string("==== 1995-06-01 12:00:00  zanchk " ZAN_VERSION "  ").size();
  EXPECT_EQ(headers[0].substr(stamp_size), command + "  V_PARMS='/F /X'") << headers[0];
  EXPECT_EQ(headers[1].substr(stamp_size), command) << headers[1];
  // The first run ends with its summary right before the second run's header.
  size_t second_at = bbs.whole_log().find(headers[1], 1);
  const std::string first_part = bbs.whole_log().substr(0, second_at);
  EXPECT_NE(first_part.find("OLD.ZIP"), std::string::npos);
  EXPECT_EQ(lines_of(first_part).back().rfind("  Elapsed time", 0), 0u) << first_part;
  EXPECT_EQ(log.back().rfind("  Elapsed time", 0), 0u);
}

// --quiet (-q, also from V_PARMS): nothing to do prints nothing at all; a
// change prints its subject heading, its record and the summary. The log is
// the same as without it.
TEST(E2eSysop, QuietRunShowsOnlyChanges) {
  const char* const quiet_ways[] = {"--quiet", "-q", "V_PARMS"};
  for (const char* way : quiet_ways) {
    SCOPED_TRACE(way);
    for (bool stale : {false, true}) {
      SCOPED_TRACE(stale ? "one change" : "nothing to do");
      Bbs loud_bbs, quiet_bbs;
      small_area(loud_bbs, stale);
      small_area(quiet_bbs, stale);
      RunResult loud = loud_bbs.run(kSwitches);
      ASSERT_EQ(loud.exit_code, 0) << loud.err;
      std::vector<std::string> switches = kSwitches;
      std::vector<std::pair<std::string, std::string>> env;
      if (std::string(way) == "V_PARMS")
        env.push_back({"V_PARMS", "-q"});
      else
        switches.push_back(way);
      RunResult quiet = quiet_bbs.run(switches, env);
      ASSERT_EQ(quiet.exit_code, 0) << quiet.err;
      EXPECT_EQ(quiet.out, "");
      EXPECT_EQ(quiet_bbs.log(), loud_bbs.log());
      if (!stale) {
        EXPECT_EQ(quiet.err, "");
        continue;
      }
      const std::string record = line_head("OLD.ZIP", 10, "01/01/90") + changed_text("06/01/95", -1, false, false);
      EXPECT_EQ(without_summaries(quiet.err), "\nArea:   1    Subject:   1\n" + record + "\n") << quiet.err;
      EXPECT_NE(quiet.err.find("\nSummary\n"), std::string::npos) << quiet.err;
      EXPECT_NE(loud.err.find("Building directory list."), std::string::npos);  // what quiet leaves out
    }
  }
}

// Each start-up error keeps its message and adds the host path tried with
// the system's reason (or the V_DRIVES entry that does not parse); the log,
// once open, gets the message and the exit code.
TEST(E2eSysop, ErrorsNameThePathAndTheCause) {
  struct Case {
    const char* what;
    void (*arrange)(Bbs&, std::vector<std::pair<std::string, std::string>>& env);
    int code;
    std::vector<std::string> lines;  // %T stands for the BBS's directory
    bool logged;
  };
  const Case cases[] = {
      {"wrong drive map",
       [](Bbs& b, auto& env) { env.push_back({"V_DRIVES", "C=" + b.tmp / "nowhere"}); }, 2,
       {"\n\nCan't open ZANBBS.CNF.  \nZANCHK must be run from the ZAN default directory.\n",
        "%T/nowhere/ZAN/MAIN/ZANBBS.CNF: No such file or directory\n"},
       true},
      {"V_DRIVES entry that does not parse",
       [](Bbs& b, auto& env) { env.push_back({"V_DRIVES", "C:" + b.drive_c()}); }, 2,
       {"\n\nCan't open ZANBBS.CNF.  \n", "Drive C: is not mapped (V_DRIVES)\nV_DRIVES entry 'C:%T/c' does not read as L=/host/dir\n"},
       true},
      {"missing FORUM.DAT",
       [](Bbs& b, auto&) { std::filesystem::remove(b.main_dir() + "/FORUM.DAT"); }, 2,
       {"\n\nCan't open FORUM.DAT.  Aborting...\n\n%T/c/ZAN/MAIN/FORUM.DAT: No such file or directory\n"}, true},
      {"log file a directory",
       [](Bbs& b, auto& env) {
         make_dirs(b.tmp / "logdir");
         env.push_back({"V_LOG", b.tmp / "logdir"});
       },
       99, {"\n\nCan't open log file.  Aborting...\n%T/logdir: Is a directory\n"}, false},
      {"filebase unreadable",
       [](Bbs& b, auto&) {
         std::filesystem::remove(b.main_dir() + "/FILEKEY.IDX");
         make_dirs(b.main_dir() + "/FILEKEY.IDX");
       },
       1, {"\nCan't open filebase. Error code = ", "Path to ZAN MAIN = C:\\ZAN\\MAIN\\FILES\n%T/c/ZAN/MAIN/FILEKEY.IDX: Is a directory\n"},
       true},
      {"temporary directory",
       [](Bbs& b, auto& env) { env.push_back({"V_DIR", b.tmp / "none/deeper/TMP"}); }, 1,
       {"\n\nCan't create temporary directory %T/none/deeper/TMP. Aborting...\n%T/none/deeper/TMP: No such file or "
        "directory\nV_DIR=%T/none/deeper/TMP\n"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    small_area(bbs, false);
    std::vector<std::pair<std::string, std::string>> env;
    c.arrange(bbs, env);
    RunResult r = bbs.run(kSwitches, env);
    EXPECT_EQ(r.exit_code, c.code) << r.err;
    for (std::string line : c.lines) {
      for (size_t at; (at = line.find("%T")) != std::string::npos;) line.replace(at, 2, bbs.tmp.path);
      EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n---\n" << r.err;
      // The log has the message (without its leading newlines) when it was open.
      size_t text = line.find_first_not_of('\n');
      std::string logged = line.substr(text, line.find_last_not_of('\n') - text + 1);
      EXPECT_EQ(bbs.whole_log().find(logged) != std::string::npos, c.logged) << logged << "\n---\n" << bbs.whole_log();
    }
    if (c.logged) {
      const std::string end = "  ended early with exit code " + std::to_string(c.code) + "\n";
      const std::string log = bbs.whole_log();
      EXPECT_EQ(log.substr(log.size() - end.size()), end) << log;
    }
    EXPECT_FALSE(path_exists(bbs.tmp / "work/ZUDIVA.$$$"));
  }
}

// A console whose reader goes away (zanchk ... 2>&1 | head -1) is taken as
// an interrupt: before the walk the run ends at once, during the walk the
// record in progress is finished and written; either way the temporary
// directory is removed, the filebase stays sound, the log says why, and the
// exit code is 99.
TEST(E2eSysop, ClosedConsoleEndsTheRunLikeAnInterrupt) {
  for (bool in_walk : {false, true}) {
    SCOPED_TRACE(in_walk ? "closed during the walk" : "closed before anything was read");
    Bbs bbs;
    bbs.add_file("P1.ZIP", 1, 1, "1990-01-01", "C:\\FILES\\A", 10);
    bbs.disk_file("FILES/A/P1.ZIP", 10, utc(1995, 6, 1));
    bbs.add_file("P2.ZIP", 1, 1, "1990-01-01", "C:\\FILES\\B", 10);
    bbs.disk_file("FILES/B/P2.ZIP", 10, utc(1995, 6, 1));
    bbs.create();
    // /N1000: each directory scan waits a second, long enough for the
    // reader to be gone before the first record ends.
    std::vector<std::string> argv = bbs.run_argv({"/VZ", "/A1", "/S1", "/N1000", "/D", "/Z", "/O", "/w", "/h",
                                                  "/y", "/e", "/x", "/t", "/k", "/l", "/f"});
    auto [code, seen] = run_into_closed_pipe(argv, bbs.run_env(), bbs.tmp / "work", in_walk ? "Subject:   1\n" : "");
    EXPECT_EQ(code, 99) << seen;
    EXPECT_FALSE(path_exists(bbs.tmp / "work/ZUDIVA.$$$"));
    EXPECT_EQ(bbs.check(), "");
    const std::string log = bbs.whole_log();
    EXPECT_NE(log.find("The console was closed (broken pipe).\n==== "), std::string::npos) << log;
    EXPECT_NE(log.find("  ended early with exit code 99\n"), std::string::npos) << log;
    auto files = bbs.files();
    EXPECT_EQ(files["1/P1.ZIP"]["upload_date"], in_walk ? "1995-06-01" : "1990-01-01");
    EXPECT_EQ(files["1/P2.ZIP"]["upload_date"], "1990-01-01");
    if (in_walk) {
      EXPECT_NE(log.find(line_head("P1.ZIP", 10, "01/01/90") + changed_text("06/01/95", -1, false, false)),
                std::string::npos);
      EXPECT_EQ(lines_of(log).back().rfind("  Elapsed time", 0), 0u) << log;
    }
  }
}
