// A drive or directory that is not there never makes records OFFLINE or
// deleted: not when the drive goes away in the middle of a run, not when it
// is mapped to an empty mount point, and not when a record's own directory
// is missing or emptied (unless --remove-missing-dirs asks for that).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

#include "tests/e2e/bbs.h"
#include "tests/e2e/timed_run.h"

namespace {

const std::string kArea1Subject1 = "\nArea:   1    Subject:   1\n";

// The count the end-of-run summary of text gives for a label; -1 when absent.
long summary_count(const std::string& text, const std::string& label) {
  size_t start = text.rfind("\nSummary");
  if (start == std::string::npos) return -1;
  std::istringstream in(text.substr(start));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("  " + label + " ", 0) != 0) continue;
    std::istringstream n(line.substr(label.size() + 2));
    long count = -1;
    n >> count;
    return count;
  }
  return -1;
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A file of `size` bytes at a host path with the given modification time.
void host_file(const std::string& path, long size, long long mtime) {
  write_file(path, std::string((size_t)size, 'x'));
  set_mtime(path, mtime);
}

// Switches that change nothing but what a missing file does.
const std::vector<std::string> kQuiet = {"/A1", "/S1", "/D", "/Z", "/w", "/h", "/y", "/e", "/x", "/t", "/k", "/l", "/f"};

}  // namespace

// The files drive D goes away (its root renamed) while a slow /o run is at
// work: the records the run reaches afterwards are left alone, none is
// deleted, and the summary counts them.
TEST(E2eAvailability, DriveRootRenamedAwayDuringARunDeletesNothing) {
  Bbs bbs;
  bbs.param_lines({});
  const std::string d = bbs.tmp / "d";
  // A0.ZIP has an old date, so its CHANGED line on the console shows that the
  // run has started; each later record lives in its own directory, which the
  // nice delay makes the run wait before scanning.
  bbs.add_file("A0.ZIP", 1, 1, "1990-01-01", "D:\\A", 10);
  host_file(d + "/A/A0.ZIP", 10, utc(1995, 6, 1));
  const int later = 10;
  for (int i = 1; i <= later; i++) {
    char name[24], dir[24];
    std::snprintf(name, sizeof name, "B%02d.ZIP", i);
    std::snprintf(dir, sizeof dir, "B%02d", i);
    bbs.add_file(name, 1, 1, "1995-06-01", std::string("D:\\") + dir, 10);
    host_file(d + "/" + dir + "/" + name, 10, utc(1995, 6, 1));
  }
  bbs.create();

  std::vector<std::string> argv = bbs.run_argv(with(kQuiet, {"/o", "/N400"}));
  auto env = bbs.run_env();
  env.push_back({"V_DRIVES", "C=" + bbs.drive_c() + ";D=" + d});
  const std::string err_path = bbs.tmp / "stderr.txt";
  pid_t pid = bbs.start_run(argv, env, err_path);
  using namespace std::chrono;
  const auto start = steady_clock::now();
  const std::string first = line_head("A0.ZIP", 10, "01/01/90") + "CHANGED";
  while (read_file(err_path).find(first) == std::string::npos &&
         steady_clock::now() - start < seconds(kRunLimitSeconds))
    std::this_thread::sleep_for(milliseconds(10));
  ASSERT_EQ(std::rename(d.c_str(), (d + ".gone").c_str()), 0);
  int status = 0;
  if (!wait_or_kill(pid, start + seconds(kRunLimitSeconds), status)) FAIL() << "the run hung\n" << read_file(err_path);
  const std::string err = read_file(err_path);
  ASSERT_TRUE(WIFEXITED(status)) << err;
  ASSERT_EQ(WEXITSTATUS(status), 0) << err;

  const std::string log = bbs.whole_log();
  EXPECT_NE(log.find(first), std::string::npos) << log;
  EXPECT_EQ(log.find("FILE DELETED"), std::string::npos) << log;
  EXPECT_EQ(summary_count(log, "Deleted"), 0) << log;
  // The rename came while the first of the later records waited for its scan.
  EXPECT_GE(summary_count(log, "Left alone, drive unavailable"), 1) << log;
  EXPECT_EQ(occurrences(log, "Drive D: is not available"), 1u) << log;
  auto files = bbs.files();
  EXPECT_EQ(files.size(), (size_t)later + 1);
  for (const auto& [key, f] : files) EXPECT_EQ(f["location"].get<std::string>().rfind("D:\\", 0), 0u) << key;
  EXPECT_EQ(bbs.check(), "");
}

// A drive whose mapped root is there but empty (an unmounted share or
// disc), or is not a directory at all, is unavailable: its records are left
// exactly as they are, with one warning, and counted in the summary.
TEST(E2eAvailability, DriveMappedToAnEmptyOrUnreadableRootLeavesRecordsAlone) {
  struct Case {
    const char* what;
    void (*make_root)(const std::string& path);
  };
  const Case cases[] = {
      {"empty mount point", [](const std::string& p) { make_dirs(p); }},
      {"a file, not a directory", [](const std::string& p) { write_file(p, "not a directory"); }},
  };
  for (const Case& c : cases) {
    for (const char* missing : {"/o", "/O"}) {
      SCOPED_TRACE(std::string(c.what) + " " + missing);
      Bbs bbs;
      bbs.param_lines({"D:\\FILES", "C:\\FILES\\A"});
      bbs.add_file("D1.ZIP", 1, 1, "1990-01-01", "D:\\FILES", 10);
      bbs.add_file("D2.ZIP", 1, 1, "1990-01-01", "D:\\FILES\\SUB", 10);
      bbs.add_file("KEEP.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\A", 10);
      bbs.disk_file("FILES/A/KEEP.ZIP", 10, utc(1995, 6, 1));
      bbs.create();
      const std::string root = bbs.tmp / "mnt";
      c.make_root(root);
      const std::string before = bbs.filebase_bytes();
      RunResult r = bbs.run(with(kQuiet, {missing}), {{"V_DRIVES", "C=" + bbs.drive_c() + ";D=" + root}});
      ASSERT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(bbs.filebase_bytes(), before);
      const std::string log = bbs.whole_log();
      EXPECT_EQ(bbs.log(), kArea1Subject1 + "Drive D: is not available; its records are left unchanged.\n");
      EXPECT_EQ(summary_count(log, "Left alone, drive unavailable"), 2) << log;
      EXPECT_EQ(summary_count(log, "Deleted"), 0) << log;
      EXPECT_EQ(summary_count(log, "Marked offline"), 0) << log;
      EXPECT_EQ(occurrences(r.err, "Drive D: is not available"), 1u) << r.err;
    }
  }
}

// A subject whose files are all gone while its directory stays (emptied),
// and a directory removed outright: their records are left alone, warned
// about once per directory, unless --remove-missing-dirs (on the command
// line or in V_PARMS) asks for them to be removed. A file moved out of the
// removed directory is still found and re-located either way, and a file
// missing from a directory that still holds files is removed as ever.
TEST(E2eAvailability, MissingOrEmptiedDirectoryLeavesRecordsAloneUnlessAskedToRemove) {
  struct Case {
    const char* missing;   // /o deletes, /O marks OFFLINE
    bool option_on_line;   // --remove-missing-dirs on the command line
    bool option_in_parms;  // --remove-missing-dirs in V_PARMS
  };
  const Case cases[] = {
      {"/o", false, false}, {"/O", false, false}, {"/o", true, false}, {"/O", true, false}, {"/o", false, true},
  };
  for (const Case& c : cases) {
    const bool remove = c.option_on_line || c.option_in_parms;
    SCOPED_TRACE(std::string(c.missing) + (c.option_on_line ? " option" : "") + (c.option_in_parms ? " V_PARMS" : ""));
    Bbs bbs;
    bbs.param_lines({"C:\\FILES\\A", "C:\\FILES\\B"});
    bbs.add_file("EMPTY1.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\S", 10, 1)["description"] = "first";
    bbs.add_keyword(1, 1, 1, "FIRST");
    bbs.add_file("EMPTY2.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\S", 10, 2);
    make_dirs(bbs.on_c("FILES/S/OLD"));  // a subdirectory is no file
    bbs.add_file("GONE.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\A", 10, 3);
    bbs.add_file("KEEP.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\A", 10, 4);
    bbs.disk_file("FILES/A/KEEP.ZIP", 10, utc(1995, 6, 1));
    bbs.add_file("LOST.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\R", 10, 5);
    bbs.add_file("MOVED.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\R", 10, 6);
    bbs.disk_file("FILES/B/MOVED.ZIP", 10, utc(1995, 6, 1));
    bbs.create();
    const auto before = bbs.files();

    std::vector<std::string> switches = with(kQuiet, {c.missing});
    if (c.option_on_line) switches.push_back("--remove-missing-dirs");
    std::vector<std::pair<std::string, std::string>> env;
    if (c.option_in_parms) env.push_back({"V_PARMS", "/w --remove-missing-dirs"});
    RunResult r = bbs.run(switches, env);
    ASSERT_EQ(r.exit_code, 0) << r.err;

    const bool offline = std::string(c.missing) == "/O";
    const std::string verdict = offline ? "FILE OFFLINE\n" : "FILE DELETED\n";
    // Each record held back is named; each directory's warning, after the
    // walk, says how many it held back.
    const std::string held = remove ? verdict : "NOT CHANGED - DIRECTORY UNAVAILABLE\n";
    const std::string warn_r =
        "Directory C:\\FILES\\R\\ is missing or holds no file: 1 record left alone, directory unavailable.\n";
    const std::string warn_s =
        "Directory C:\\FILES\\S\\ is missing or holds no file: 2 records left alone, directory unavailable.\n";
    const std::string empty1 = line_head("EMPTY1.ZIP", 10, "06/01/95") + held;
    std::string expected = kArea1Subject1 + empty1 + line_head("EMPTY2.ZIP", 10, "06/01/95") + held +
                           line_head("GONE.ZIP", 10, "06/01/95") + verdict + line_head("LOST.ZIP", 10, "06/01/95") +
                           held + line_head("MOVED.ZIP", 10, "06/01/95") + changed_text("", -1, true, false) +
                           " -> C:\\FILES\\B\n";
    if (!remove) expected += warn_r + warn_s;
    EXPECT_EQ(bbs.log(), expected);
    EXPECT_NE(r.err.find("\n" + empty1), std::string::npos) << r.err;  // on the quiet console too

    const std::string log = bbs.whole_log();
    EXPECT_EQ(summary_count(log, "Left alone, directory unavailable"), remove ? 0 : 3) << log;
    EXPECT_EQ(summary_count(log, offline ? "Marked offline" : "Deleted"), remove ? 4 : 1) << log;
    EXPECT_EQ(summary_count(log, "Left alone, drive unavailable"), 0) << log;
    EXPECT_EQ(occurrences(r.err, "Directory C:\\FILES\\S\\ is missing"), remove ? 0u : 1u) << r.err;
    if (!remove) {
      EXPECT_NE(r.err.find("--remove-missing-dirs removes them"), std::string::npos) << r.err;
    }

    auto files = bbs.files();
    EXPECT_EQ(files.at("1/MOVED.ZIP")["location"], "C:\\FILES\\B");
    for (const char* name : {"EMPTY1.ZIP", "EMPTY2.ZIP", "LOST.ZIP", "GONE.ZIP"}) {
      SCOPED_TRACE(name);
      const std::string key = std::string("1/") + name;
      const bool removed = remove || std::string(name) == "GONE.ZIP";
      if (!removed) {
        ASSERT_EQ(files.count(key), 1u);
        EXPECT_EQ(files.at(key), before.at(key));
      } else if (offline) {
        ASSERT_EQ(files.count(key), 1u);
        EXPECT_EQ(files.at(key)["location"], "OFFLINE");
      } else {
        EXPECT_EQ(files.count(key), 0u);
      }
    }
    EXPECT_EQ(bbs.keywords_of(1).size(), remove && !offline ? 0u : 1u);
    EXPECT_EQ(bbs.check(), "");
  }
}
