// Runs that must not go ahead, or must not write what they were not asked
// to: a mistyped command line, a file to read that is a pipe or a device, a
// safe run with the exclude file, a file-size limit; and the summary that
// counts only what was committed.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "tests/e2e/bbs.h"

namespace {

// Every question settled for a real run (not safe mode) of area 1.
const std::vector<std::string> kReal = {"/A1", "/VZ", "/D", "/Z", "/o", "/w", "/h", "/y", "/e", "/x", "/t", "/f"};


std::string program_name() { return std::filesystem::path(zanchk_binary()).filename(); }

// The count after a summary label, or -1 when the label is not there.
long summary_count(const std::string& log, const std::string& label) {
  std::smatch m;
  if (!std::regex_search(log, m, std::regex("\n  " + label + " +([0-9]+)"))) return -1;
  return std::stol(m[1]);
}

}  // namespace

// A word that is not a valid switch stops the run before anything is read
// or written: one line naming the word and why, the hint, exit code 2, the
// filebase byte for byte as it was and no log.
TEST(E2eRefusal, BadCommandLineStopsBeforeAnything) {
  struct Case {
    std::vector<std::string> words;  // after the default path, /P and /R
    const char* v_parms;             // "" = unset
    std::string why;
    std::vector<std::string> after = {};  // words after the real run's switches
  };
  const std::string too_long = "/P" + std::string(1100, 'x');
  const Case cases[] = {
      {{"/Q"}, "", "unknown switch \"/Q\""},
      {{"/0"}, "", "unknown switch \"/0\""},
      {{"--verbose"}, "", "unknown switch \"--verbose\""},
      {{"/DX"}, "", "unknown switch \"/DX\" (/D takes no value)"},
      {{"/"}, "", "incomplete switch \"/\""},
      {{"/A"}, "", "bad value in \"/A\": the area is a number from 0 to 32767"},
      {{"/A", "1"}, "", "bad value in \"/A\": the area is a number from 0 to 32767"},  // /A 1 with a blank
      {{"/Ax"}, "", "bad value in \"/Ax\": the area is a number from 0 to 32767"},
      {{"/A1,1"}, "", "bad value in \"/A1,1\": area 1 is named twice"},
      {{"/A2,01,1"}, "", "bad value in \"/A2,01,1\": area 1 is named twice"},
      {{"/A1,"}, "", "bad value in \"/A1,\": areas are numbers from 0 to 32767 separated by commas"},
      {{"/A,1"}, "", "bad value in \"/A,1\": areas are numbers from 0 to 32767 separated by commas"},
      {{"/A1", "--all-areas"}, "", "\"/A1\" and \"--all-areas\" together: name the areas or ask for all of them"},
      {{"--all-areas"}, "", "\"/A1\" and \"--all-areas\" together: name the areas or ask for all of them"},
      {{}, "--all-areas /A2", "\"/A2\" and \"--all-areas\" together in V_PARMS: name the areas or ask for all of them"},
      {{}, "", "\"/S3\" with \"/A1,2\": subjects can be named for one area only", {"/A1,2", "/S3"}},
      {{}, "/S3", "\"/S3\" in V_PARMS with \"/A2,1\": subjects can be named for one area only", {"/A2,1"}},
      {{"/A32768"}, "", "bad value in \"/A32768\": the area is a number from 0 to 32767"},
      {{"/N-5"}, "", "bad value in \"/N-5\": the delay is a number of milliseconds from 0 to 32767"},
      {{"/S1,,2"}, "", "bad value in \"/S1,,2\": subjects are numbers from 1 to 32767 separated by commas"},
      {{"/S0"}, "", "bad value in \"/S0\": subjects are numbers from 1 to 32767 separated by commas"},
      {{"/S2,"}, "", "bad value in \"/S2,\": subjects are numbers from 1 to 32767 separated by commas"},
      {{"/YPx"}, "", "bad value in \"/YPx\": /Y stands alone or as /YP<n> with n from 0 to 32767"},
      {{"/Y5"}, "", "bad value in \"/Y5\": /Y stands alone or as /YP<n> with n from 0 to 32767"},
      {{"/V1"}, "", "bad value in \"/V1\": the volumes are up to 26 drive letters"},
      {{"/P"}, "", "bad value in \"/P\": the parameter file's name follows /P"},
      {{"junk"}, "", "unexpected argument \"junk\" (the ZAN default path comes first, and only once)"},
      {{too_long}, "", "the switches are longer than 1023 characters"},
      {{}, "/Q", "unknown switch \"/Q\" in V_PARMS"},
      {{}, "/D junk", "unexpected word \"junk\" in V_PARMS (only switches belong there)"},
  };
  Bbs bbs;
  changing_area(bbs);
  const std::string before = bbs.filebase_bytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The bad word stands before the switches of a real run, so that a
    // reading that stopped at it would run.
    RunResult r = bbs.run(with(with(c.words, kReal), c.after), {{"V_PARMS", c.v_parms}});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    const std::string name = program_name();
    EXPECT_EQ(r.err, name + ": " + c.why + "\nTry \"" + name + " --help\".\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(bbs.filebase_bytes(), before);
    EXPECT_FALSE(path_exists(bbs.home() + "/ZANCHK.LOG"));
    EXPECT_FALSE(path_exists(bbs.home() + "/ZANCHK.XCL"));
  }
  // A help word before the mistake still answers.
  RunResult help = bbs.run({"--help", "/Q"});
  EXPECT_EQ(help.exit_code, 0) << help.err;
  EXPECT_NE(help.out.find("USAGE: "), std::string::npos) << help.out;
}

// The forms a saved batch line and the documented switches use are taken:
// /S alone, /YP with and without a number, -a for /A, /N0, several volumes.
TEST(E2eRefusal, ValidFormsStillRun) {
  const std::vector<std::vector<std::string>> cases = {
      {"/S"}, {"/S1,2"}, {"/YP9"}, {"/Yp12"}, {"-a1"}, {"/N0"}, {"/vcd"}, {"/A1", "/T", "/k"},
  };
  Bbs bbs;
  changing_area(bbs);
  for (const auto& words : cases) {
    SCOPED_TRACE(words[0]);
    RunResult r = bbs.run(with(with(kReal, {"/F"}), words));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("\nArea:   1    Subject:   1\n"), std::string::npos) << r.err;
  }
  // /YP alone (a maximum of 0 keywords) gets past the switches to the pre-load.
  RunResult r = bbs.run(with(with(kReal, {"/F"}), {"/YP"}));
  EXPECT_NE(r.err.find("Maximum number of keywords per file exceeded."), std::string::npos) << r.err;
}

// A pipe or a device where zanchk reads one of its files: a clear message
// naming it and the exit code that file's failure to open has; no hang.
TEST(E2eRefusal, FileToReadMustBeRegular) {
  struct Case {
    const char* what;
    std::string (*path)(const Bbs&);
    bool fifo;  // else a link to /dev/zero
    int code;
  };
  const Case cases[] = {
      {"ZANBBS.CNF", [](const Bbs& b) { return b.main_dir() + "/ZANBBS.CNF"; }, true, 2},
      {"FORUM.DAT", [](const Bbs& b) { return b.main_dir() + "/FORUM.DAT"; }, false, 2},
      {"parameter file", [](const Bbs& b) { return b.home() + "/DIRS.TXT"; }, true, 3},
      {"ZANCHK.DIR", [](const Bbs& b) { return b.home() + "/ZANCHK.DIR"; }, true, 4},
      {"ZANCHK.XCL fifo", [](const Bbs& b) { return b.home() + "/ZANCHK.XCL"; }, true, 1},
      {"ZANCHK.XCL /dev/zero", [](const Bbs& b) { return b.home() + "/ZANCHK.XCL"; }, false, 1},
      {"KEYWORDS.XCL", [](const Bbs& b) { return b.home() + "/KEYWORDS.XCL"; }, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    changing_area(bbs);
    const std::string before = bbs.filebase_bytes();
    const std::string path = c.path(bbs);
    std::filesystem::remove(path);
    if (c.fifo)
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    else
      ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
    // /r: the saved directory list is read, not made again.
    RunResult r = bbs.run(with(kReal, {"/r"}));
    EXPECT_EQ(r.exit_code, c.code) << r.err;
    EXPECT_NE(r.err.find(" is not a regular file (a device or a pipe).  Aborting...\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::filesystem::path(path).filename().string()), std::string::npos) << r.err;
    EXPECT_EQ(bbs.filebase_bytes(), before);
  }
}

// Safe mode shows and logs the exclude lines /X (or the dialogue's yes)
// would add, and leaves ZANCHK.XCL as it was, or absent.
TEST(E2eRefusal, SafeModeLeavesTheExcludeFile) {
  const std::string line = "Exclude line not written (safe mode): OLD.ZIP 1 1 P\n";
  for (bool existing : {false, true}) {
    for (bool asked : {false, true}) {
      SCOPED_TRACE(std::string(existing ? "existing" : "no") + " exclude file, " + (asked ? "asked" : "/X"));
      Bbs bbs;
      changing_area(bbs);
      const std::string xcl = bbs.home() + "/ZANCHK.XCL";
      if (existing) write_file(xcl, "OTHER.ZIP 1 1 P\n");
      std::vector<std::string> argv = bbs.run_argv({"/A1", "/VZ", "/D", "/Z", "/o", "/w", "/h", "/y", "/e", "/t", "/F"});
      if (!asked) argv.push_back("/X");
      // ENTER alone at the exclude-file question takes its yes.
      RunResult r = run_program_input(asked ? "\n" : "", argv, bbs.run_env(), bbs.tmp / "work");
      ASSERT_EQ(r.exit_code, 0) << r.err;
      EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
      EXPECT_NE(bbs.log().find(line), std::string::npos) << bbs.log();
      EXPECT_EQ(path_exists(xcl), existing);
      if (existing) {
        EXPECT_EQ(read_file(xcl), "OTHER.ZIP 1 1 P\n");
      }
    }
  }
  // The same real run writes the line.
  Bbs bbs;
  changing_area(bbs);
  ASSERT_EQ(bbs.run({"/A1", "/VZ", "/D", "/Z", "/o", "/w", "/h", "/y", "/e", "/t", "/f", "/X"}).exit_code, 0);
  EXPECT_NE(read_file(bbs.home() + "/ZANCHK.XCL").find("OLD.ZIP 1 1 P\n"), std::string::npos);
}

// /T keeps every subject's directories whatever /k says: the lost files of
// the first subject's directory are still listed after the second subject.
TEST(E2eRefusal, LostSearchKeepsDirectoriesDespiteLowerK) {
  std::string lists[2];
  for (int i = 0; i < 2; i++) {
    Bbs bbs;
    bbs.add_file("A1.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\A", 10);
    bbs.disk_file("FILES/A/A1.ZIP", 10, utc(1995, 6, 1));
    bbs.disk_file("FILES/A/LOSTA.TXT", 1, utc(1995, 6, 1));
    bbs.add_file("B1.ZIP", 1, 2, "1995-06-01", "C:\\FILES\\B", 10);
    bbs.disk_file("FILES/B/B1.ZIP", 10, utc(1995, 6, 1));
    bbs.disk_file("FILES/B/LOSTB.TXT", 1, utc(1995, 6, 1));
    bbs.create();
    RunResult r = bbs.run({"/A1", "/S1,2", "/VZ", "/d", "/z", "/o", "/w", "/h", "/y", "/e", "/x", "/T", "/f",
                           i == 0 ? "/k" : "/K"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    lists[i] = read_file(bbs.home() + "/ZANCHK.LST");
  }
  EXPECT_EQ(lists[0], "\nC:\\FILES\\B\\LOSTB.TXT\nC:\\FILES\\A\\LOSTA.TXT") << lists[0];
  EXPECT_EQ(lists[0], lists[1]);
}

// The summary counts what was committed: in a run where a write is refused
// (each write in turn), every record counted among the failed writes is
// missing from the changes the clean run counts, and none is counted twice.
TEST(E2eRefusal, SummaryCountsOnlyCommittedChanges) {
  Bbs bbs;
  bbs.add_file("A.ZIP", 1, 1, "1990-01-01", "C:\\FILES\\A", 10, 1)["short_description"] = "Chess engine";
  bbs.disk_file("FILES/A/A.ZIP", 20, utc(1995, 6, 1));
  bbs.add_file("B.ZIP", 1, 1, "1990-01-01", "C:\\FILES\\A", 10, 2)["short_description"] = "Board game";
  bbs.disk_file("FILES/A/B.ZIP", 30, utc(1995, 6, 1));
  bbs.add_file("C.ZIP", 1, 1, "1990-01-01", "C:\\FILES\\A", 10, 3)["short_description"] = "Gone game";
  bbs.add_keyword(1, 1, 3, "GONE");
  bbs.add_file("D.ZIP", 1, 1, "1990-01-01", "C:\\FILES\\A", 10, 4)["short_description"] = "Gone too";
  bbs.create();
  std::map<std::string, std::string> clean;
  for (const char* f : {"FILES.DAT", "FILES.IDX", "FILEKEY.DAT", "FILEKEY.IDX"})
    clean[f] = read_file(bbs.main_dir() + "/" + f);
  const std::vector<std::string> sw = {"/A1", "/VZ", "/D", "/Z", "/o", "/w", "/h", "/Y", "/e", "/x", "/t", "/f"};
  auto outcomes = [](const std::string& log) {
    return summary_count(log, "Changed") + summary_count(log, "Marked offline") + summary_count(log, "Deleted");
  };
  RunResult sound = bbs.run(sw);
  ASSERT_EQ(sound.exit_code, 0) << sound.err;
  const long all = outcomes(bbs.whole_log());
  ASSERT_EQ(all, 4) << bbs.whole_log();
  int partial_runs = 0;
  for (int k = 1; k <= 80; k++) {
    SCOPED_TRACE("write " + std::to_string(k) + " fails");
    for (const auto& [name, bytes] : clean) write_file(bbs.main_dir() + "/" + name, bytes);
    write_file(bbs.home() + "/ZANCHK.LOG", "");
    RunResult r = bbs.run(sw, {{"ZAN_TEST_FAULT", std::to_string(k) + ":fail"}});
    if (r.exit_code == 0) break;  // past the last write
    if (r.exit_code != 5) continue;  // a refused group commit stops the run before its summary
    const std::string log = bbs.whole_log();
    long failed = summary_count(log, "Records with failed writes");
    EXPECT_GE(failed, 1) << log;
    EXPECT_EQ(outcomes(log), all - failed) << log;
    partial_runs++;
  }
  EXPECT_GT(partial_runs, 3);
}

// A file-size limit (ulimit -f) refuses the writes instead of killing the
// run: a message, the cleanup, a nonzero exit code, the filebase sound.
TEST(E2eRefusal, FileSizeLimitIsAFailedWrite) {
  Bbs bbs;
  std::string long_text;
  for (int i = 0; i < 195; i++) long_text += (i ? " " : "") + std::string("ABCDEFGHI");
  bbs.add_file("BIG.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\A", 10, 1)["description"] = long_text;
  bbs.disk_file("FILES/A/BIG.ZIP", 10, utc(1995, 6, 1));
  bbs.create();
  const std::string before = bbs.filebase_bytes();
  // ulimit -f counts blocks of 512 bytes: no file may grow past 4 KB.
  std::vector<std::string> argv = {"/bin/sh", "-c", "ulimit -f 8 && exec \"$0\" \"$@\""};
  for (const std::string& a : bbs.run_argv({"/A1", "/VZ", "/D", "/Z", "/o", "/W", "/h", "/y", "/e", "/x", "/t", "/f"}))
    argv.push_back(a);
  RunResult r = run_program(argv, bbs.run_env(), bbs.tmp / "work");
  EXPECT_NE(r.exit_code, 0) << r.err;
  EXPECT_LT(r.exit_code, 128) << "killed by a signal: " << r.err;
  EXPECT_NE(r.err.find("Aborting"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Performing cleanup"), std::string::npos) << r.err;
  EXPECT_EQ(bbs.filebase_bytes(), before);
  EXPECT_EQ(bbs.check(), "");
}

namespace {

// The rows of the per-area summary lines in text (the last summary's):
// area, verified, changed, offline, deleted, left alone, failed writes.
std::map<long, std::vector<long>> area_rows(const std::string& text) {
  std::map<long, std::vector<long>> rows;
  size_t at = text.rfind("\n  Area    Verified");
  if (at == std::string::npos) return rows;
  std::istringstream in(text.substr(at + 1));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line) && std::regex_match(line, std::regex("  [0-9]+( +[0-9]+){6}"))) {
    std::istringstream numbers(line);
    std::vector<long> row;
    for (long n; numbers >> n;) row.push_back(n);
    rows[row[0]] = row;
  }
  return rows;
}

}  // namespace

// The filebase's drive is full: the group cannot be committed. The run ends
// with code 1 naming the cause, the filebase stays as it was, and the
// summary counts no change: the records of the lost group are failed writes.
TEST(E2eRefusal, FailedCommitOnAFullDriveCountsNoChange) {
  Bbs bbs;
  changing_area(bbs);  // OLD.ZIP gets a new date and size, GONE.ZIP is deleted
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(bbs.main_dir()))
    files[e.path().filename().string()] = read_file(e.path());
  // The ZAN main directory on a small file system with room for the lock file only.
  SmallFileSystem full(bbs.main_dir());
  if (!full.mounted) GTEST_SKIP() << full.why << " (FailedCommitCountsWhatTheFilebaseHolds refuses commits otherwise)";
  for (const auto& [name, bytes] : files) write_file(bbs.main_dir() + "/" + name, bytes);
  full.fill(4096);
  const std::string before = bbs.filebase_bytes();
  RunResult r = bbs.run(kReal);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("\n\nCan't write the filebase: cannot write the journal "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("/FILEBASE.JNL: No space left on device.\nThe updates since the last commit are not "
                       "written.  Aborting...\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(bbs.filebase_bytes(), before);
  EXPECT_FALSE(path_exists(bbs.main_dir() + "/FILEBASE.JNL"));
  for (const std::string& text : {bbs.whole_log(), r.err}) {
    EXPECT_EQ(summary_count(text, "Records verified"), 2) << text;
    EXPECT_EQ(summary_count(text, "Changed"), 0) << text;
    EXPECT_EQ(summary_count(text, "Deleted"), 0) << text;
    EXPECT_EQ(summary_count(text, "Records with failed writes"), 2) << text;
  }
}

// Groups of one record, the k-th write or sync refused for each k in turn:
// a run stopped by a commit that failed counts, in its totals and in each
// area's line, exactly the changes the filebase holds afterwards (a group
// whose journal was complete is completed from it by recovery).
TEST(E2eRefusal, FailedCommitCountsWhatTheFilebaseHolds) {
  Bbs bbs;
  bbs.add_file("A1.ZIP", 1, 1, "1990-01-01", "C:\\FILES\\A", 10, 1);
  bbs.disk_file("FILES/A/A1.ZIP", 10, utc(1995, 6, 1));
  bbs.add_file("A2.ZIP", 1, 1, "1990-01-01", "C:\\FILES\\A", 10, 2);
  bbs.add_keyword(1, 1, 2, "GONE");
  bbs.add_file("B1.ZIP", 2, 1, "1990-01-01", "C:\\FILES\\A", 10, 3);
  bbs.disk_file("FILES/A/B1.ZIP", 20, utc(1995, 6, 1));
  bbs.add_file("B2.ZIP", 2, 1, "1990-01-01", "C:\\FILES\\A", 10, 4);
  bbs.disk_file("FILES/A/B2.ZIP", 30, utc(1995, 6, 1));
  bbs.create();
  std::map<std::string, std::string> clean;
  for (const char* f : {"FILES.DAT", "FILES.IDX", "FILEKEY.DAT", "FILEKEY.IDX"})
    clean[f] = read_file(bbs.main_dir() + "/" + f);
  const auto clean_records = bbs.files();
  const std::vector<std::string> sw = {"/A1,2", "/VZ", "/D", "/Z", "/o", "/w", "/h", "/y", "/e", "/x", "/t", "/f"};
  int stopped_at_commit = 0;
  for (int k = 1; k <= 200; k++) {
    SCOPED_TRACE("write " + std::to_string(k) + " fails");
    for (const auto& [name, bytes] : clean) write_file(bbs.main_dir() + "/" + name, bytes);
    std::filesystem::remove(bbs.main_dir() + "/FILEBASE.JNL");
    write_file(bbs.home() + "/ZANCHK.LOG", "");
    RunResult r = bbs.run(sw, {{"ZAN_TEST_FAULT", std::to_string(k) + ":fail"}, {"ZAN_TEST_GROUP", "1"}});
    if (r.exit_code == 0) break;  // past the last write
    if (r.err.find("Can't write the filebase: ") == std::string::npos) continue;
    ASSERT_EQ(r.exit_code, 1) << r.err;
    // The message names the cause: a refused write is a full disk, a refused sync an I/O error.
    EXPECT_TRUE(std::regex_search(r.err, std::regex("Can't write the filebase: cannot [^\n]*: (No space left on "
                                                    "device|Input/output error)[.;]")))
        << r.err;
    if (path_exists(bbs.main_dir() + "/FILEBASE.JNL")) {
      RunResult rec = run_program({zanfb_binary(), "recover", bbs.main_dir()});
      ASSERT_EQ(rec.exit_code, 0) << rec.out << rec.err;
    }
    // What the filebase holds now, by area.
    std::map<long, long> changed_in_area;
    const auto now = bbs.files();
    for (const auto& [key, record] : clean_records) {
      auto it = now.find(key);
      if (it == now.end() || it->second != record) changed_in_area[record["area"].get<long>()]++;
    }
    const std::string log = bbs.whole_log();
    const long total = summary_count(log, "Changed") + summary_count(log, "Marked offline") +
                       summary_count(log, "Deleted");
    EXPECT_EQ(total, changed_in_area[1] + changed_in_area[2]) << log;
    EXPECT_LE(summary_count(log, "Records with failed writes"), 1) << log;  // one record per group
    auto rows = area_rows(log);
    for (long area : {1L, 2L}) {
      if (!rows.count(area)) continue;  // not begun when the run stopped
      EXPECT_EQ(rows[area][2] + rows[area][3] + rows[area][4], changed_in_area[area]) << "area " << area << log;
    }
    stopped_at_commit++;
  }
  EXPECT_GT(stopped_at_commit, 3);
}
