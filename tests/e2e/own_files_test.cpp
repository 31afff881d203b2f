// zanchk's own files (the log, ZANCHK.DIR, ZANCHK.XCL, ZANCHK.LST, the
// report) in hostile places: a full file system, a file-size limit, a
// symbolic link or a directory where the file goes, and a report named
// after one of the run's own files. Each failure is an error naming the
// file and the cause, with that file's exit code; the file before it stays
// as it was, and the next nightly run still finds a moved file.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/bbs.h"

namespace fs = std::filesystem;

namespace {

// Every question settled for a real run of area 1 but /R and /r, /X and
// /x, /T and /t, which each case gives (a later /F makes it safe).
const std::vector<std::string> kRun = {"/A1", "/VZ", "/D", "/Z", "/o", "/w", "/h", "/y", "/e", "/f"};
// A nightly run that writes none of the own files but the log.
const std::vector<std::string> kNightly = {"/r", "/x", "/t"};

// WOLF3D.ZIP has moved from C:\FILES\ARCADE to C:\FILES\NEW; KEEN.ZIP has
// a new date; STRAY.TXT belongs to no record. The parameter file names
// both directories.
void moved_file(Bbs& bbs) {
  bbs.param_lines({"C:\\FILES\\ARCADE", "C:\\FILES\\NEW"});
  bbs.add_file("KEEN.ZIP", 1, 1, "1990-01-01", "C:\\FILES\\ARCADE", 50, 1);
  bbs.disk_file("FILES/ARCADE/KEEN.ZIP", 50, utc(1995, 7, 4));
  bbs.add_file("WOLF3D.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\ARCADE", 100, 2);
  bbs.disk_file("FILES/NEW/WOLF3D.ZIP", 100, utc(1995, 6, 1));
  bbs.disk_file("FILES/ARCADE/STRAY.TXT", 5, utc(1995, 6, 1));
  bbs.create();
}

// The directory list an earlier run saved in dir, newer than the
// parameter file.
void saved_list(const Bbs& bbs, const std::string& dir) {
  set_mtime(bbs.home() + "/DIRS.TXT", utc(2020, 1, 1));
  write_file(dir + "/ZANCHK.DIR", "C:\\FILES\\ARCADE\\\nC:\\FILES\\NEW\\\n");
  set_mtime(dir + "/ZANCHK.DIR", utc(2021, 1, 1));
}

// Lines "X0000.ZIP 9 9 P\n" (16 bytes each) up to size bytes; the last
// line is cut to fit when size is not a multiple of 16.
std::string exclude_lines(size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; i++) {
    char line[32];
    std::snprintf(line, sizeof line, "X%04d.ZIP 9 9 P\n", i % 10000);
    text += line;
  }
  text.resize(size);
  if (!text.empty()) text.back() = '\n';
  return text;
}

// The record of WOLF3D.ZIP after a nightly run: it has been found in its
// new directory, never deleted or marked OFFLINE.
void expect_found_by_next_run(Bbs& bbs, const std::vector<std::pair<std::string, std::string>>& env) {
  RunResult next = bbs.run(with(kRun, kNightly), env);
  EXPECT_EQ(next.exit_code, 0) << next.err;
  auto files = bbs.files();
  ASSERT_EQ(files.count("1/WOLF3D.ZIP"), 1u) << "deleted: " << next.err;
  EXPECT_EQ(files["1/WOLF3D.ZIP"]["location"], "C:\\FILES\\NEW");
}

}  // namespace

// V_HOME on a full file system: a directory list, an exclude line, a
// lost-file list or a log that cannot be written ends the run with the
// file's exit code and "No space left on device"; the old file is as it was
// (nothing is left beside it), and a later /r run still finds the moved file.
TEST(E2eOwnFiles, FullFileSystem) {
  struct Case {
    const char* what;
    std::vector<std::string> switches;  // after the default path, /P and /R
    bool log_there;                     // the log is on the full file system too
    int code;
    const char* message;
    const char* file;
  };
  const Case cases[] = {
      {"directory list rebuilt", {"/x", "/t"}, false, 4, "\nCan't write directory file (", "ZANCHK.DI$"},
      {"exclude line added", {"/r", "/X", "/t"}, false, 1, "\n\nCan't write exclude file (", "ZANCHK.XCL"},
      {"lost-file list", {"/r", "/x", "/T"}, false, 1, "lost file list (", "ZANCHK.LS$"},
      {"log", {"/r", "/x", "/t"}, true, 99, "\n\nCan't write log file.  Aborting...\n", "ZANCHK.LOG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    moved_file(bbs);
    SmallFileSystem full(bbs.tmp / "own");
    if (!full.mounted) GTEST_SKIP() << full.why << " (the file-size limit and directory tests cover the failures)";
    saved_list(bbs, full.dir);
    write_file(full.dir + "/ZANCHK.XCL", exclude_lines(4096));  // fills its pages exactly
    write_file(full.dir + "/ZANCHK.LST", "\nC:\\FILES\\OLD\\LOST.ZIP");
    if (c.log_there) write_file(full.dir + "/ZANCHK.LOG", std::string(4095, '=') + "\n");
    full.fill();
    const auto own_before = files_below(full.dir);
    const std::string filebase_before = bbs.filebase_bytes();
    std::vector<std::pair<std::string, std::string>> env = {{"V_HOME", full.dir}};
    if (!c.log_there) env.push_back({"V_LOG", bbs.home() + "/ZANCHK.LOG"});

    RunResult r = bbs.run(with(kRun, c.switches), env);
    EXPECT_EQ(r.exit_code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(full.dir + "/" + c.file + ": No space left on device\n"), std::string::npos) << r.err;
    EXPECT_EQ(files_below(full.dir), own_before);
    // Only the lost-file list comes after the walk, whose work stands.
    if (std::string(c.file) != "ZANCHK.LS$") {
      EXPECT_EQ(bbs.filebase_bytes(), filebase_before);
    }
    expect_found_by_next_run(bbs, {{"V_HOME", full.dir}, {"V_LOG", bbs.home() + "/ZANCHK.LOG"}});
  }
}

// Past a file-size limit (ulimit -f) the same: the log, the exclude file and
// the lost-file list are never cut short with exit code 0.
TEST(E2eOwnFiles, PastTheFileSizeLimit) {
  const unsigned long kLimit = 64 * 1024;
  struct Case {
    const char* what;
    const char* file;
    std::string old_text;
    std::vector<std::string> switches;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {"log", "ZANCHK.LOG", std::string(kLimit - 1, '=') + "\n", kNightly, 99,
       "\n\nCan't write log file.  Aborting...\n"},
      {"exclude file", "ZANCHK.XCL", exclude_lines(kLimit - 8), {"/r", "/X", "/t"}, 1,
       "\n\nCan't write exclude file ("},
      {"lost-file list", "ZANCHK.LST", std::string(kLimit - 10, 'L'), {"/r", "/x", "/T"}, 1,
       "\n\nCan't write lost file list ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    moved_file(bbs);
    saved_list(bbs, bbs.home());
    write_file(bbs.home() + "/" + c.file, c.old_text);
    const auto own_before = files_below(bbs.home());
    const std::string filebase_before = bbs.filebase_bytes();
    RunResult r = run_with_file_limit(bbs, with(kRun, c.switches), kLimit);
    EXPECT_EQ(r.exit_code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(": File too large\n"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(bbs.home() + "/" + c.file), c.old_text);
    if (std::string(c.file) != "ZANCHK.LOG") {
      // The log tells how the run ended.
      EXPECT_NE(bbs.whole_log().find("ended early with exit code " + std::to_string(c.code)), std::string::npos);
    } else {
      EXPECT_EQ(files_below(bbs.home()), own_before);
      EXPECT_EQ(bbs.filebase_bytes(), filebase_before);
    }
    EXPECT_FALSE(path_exists(bbs.home() + "/ZANCHK.LS$"));
  }
}

// A report on a full file system: the run ends with the report's exit code
// and the cause, the report of the night before is left as it was, and no
// unfinished report stays beside it.
TEST(E2eOwnFiles, ReportOnAFullFileSystem) {
  Bbs bbs;
  moved_file(bbs);
  SmallFileSystem full(bbs.tmp / "reports");
  if (!full.mounted) GTEST_SKIP() << full.why;
  saved_list(bbs, bbs.home());
  const std::string report = full.dir + "/last.jsonl";
  write_file(report, "{\"the night before\":true}\n");
  full.fill();
  RunResult r = bbs.run(with(with(kRun, kNightly), {"--report", report}));
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("\n\nCan't write report file " + report + ": No space left on device.  Aborting...\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(read_file(report), "{\"the night before\":true}\n");
  EXPECT_FALSE(path_exists(report + ".tmp"));
}

// A log that fills up during the walk: the record in progress is finished
// and committed, and the run ends there with exit code 99 and a message.
TEST(E2eOwnFiles, LogThatFillsDuringTheWalkStopsTheRun) {
  const unsigned long kLimit = 64 * 1024;
  Bbs bbs;
  moved_file(bbs);
  saved_list(bbs, bbs.home());
  // The header line of this run is as long as that of the same run in safe
  // mode (/F for /f): measured first, so that it still fits and the first
  // record's lines do not.
  ASSERT_EQ(bbs.run(with(with(kRun, kNightly), {"/F"})).exit_code, 0);  // /f then /F: as long
  const std::string header = bbs.whole_log().substr(0, bbs.whole_log().find('\n') + 1);
  write_file(bbs.home() + "/ZANCHK.LOG", std::string(kLimit - header.size() - 10, '=') + "\n");
  RunResult r = run_with_file_limit(bbs, with(with(kRun, kNightly), {"/f"}), kLimit);  // /f then /f
  EXPECT_EQ(r.exit_code, 99) << r.err;
  EXPECT_NE(r.err.find("\n\nCan't write log file.  Aborting...\n" + bbs.home() + "/ZANCHK.LOG: File too large\n"),
            std::string::npos)
      << r.err;
  auto files = bbs.files();
  EXPECT_EQ(files["1/KEEN.ZIP"]["upload_date"], "1995-07-04");       // the record in progress: committed
  EXPECT_EQ(files["1/WOLF3D.ZIP"]["location"], "C:\\FILES\\ARCADE");  // not reached
  EXPECT_EQ(bbs.check(), "");
}

// A symbolic link where an own file goes is refused, naming it; the file it
// leads to is never written, and nothing of the filebase either.
TEST(E2eOwnFiles, LinksAreRefused) {
  struct Case {
    const char* file;
    std::vector<std::string> switches;
    int code;
    bool dangling;  // a link to nothing: nothing is made where it leads
  };
  const Case cases[] = {
      {"ZANCHK.DIR", {"/x", "/t"}, 4, false},       // /R rebuilds it
      {"ZANCHK.XCL", {"/r", "/X", "/t"}, 1, false},
      {"ZANCHK.LST", {"/r", "/x", "/T"}, 1, false},
      {"ZANCHK.LOG", kNightly, 99, false},
      {"ZANCHK.LOG", kNightly, 99, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.dangling ? " (dangling)" : ""));
    Bbs bbs;
    moved_file(bbs);
    saved_list(bbs, bbs.home());
    const std::string target = bbs.tmp / "precious.txt";
    if (!c.dangling) write_file(target, "precious\n");
    const std::string link = bbs.home() + "/" + c.file;
    fs::remove(link);
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    const std::string filebase_before = bbs.filebase_bytes();
    RunResult r = bbs.run(with(kRun, c.switches));
    EXPECT_EQ(r.exit_code, c.code) << r.err;
    EXPECT_NE(r.err.find(link + ": is a symbolic link"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(target), c.dangling ? "" : "precious\n");
    EXPECT_EQ(path_exists(target), !c.dangling);
    EXPECT_EQ(bbs.filebase_bytes(), filebase_before);
  }
}

// A directory where an own file goes: the same error and exit code as any
// file that cannot be written, before the filebase is touched; a directory
// list that cannot be made keeps every later run from going on, so no
// record is deleted for want of it.
TEST(E2eOwnFiles, DirectoryInPlaceOfTheFile) {
  struct Case {
    const char* file;
    std::vector<std::string> switches;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {"ZANCHK.DIR", {"/x", "/t"}, 4, "\nCan't open directory file for output ("},
      {"ZANCHK.XCL", {"/r", "/X", "/t"}, 1, "\nCan't open exclude file. Aborting...\n"},
      {"ZANCHK.LST", {"/r", "/x", "/T"}, 1, "\n\nCan't open output for lost file list ("},
      {"ZANCHK.LOG", kNightly, 99, "\n\nCan't open log file.  Aborting...\n"},
      {"report.jsonl", {"/r", "/x", "/t", "--report", "REPORT"}, 1, "Can't create report file "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Bbs bbs;
    moved_file(bbs);
    saved_list(bbs, bbs.home());
    const std::string place = bbs.home() + "/" + c.file;
    fs::remove(place);
    make_dirs(place);
    std::vector<std::string> switches = with(kRun, c.switches);
    for (std::string& s : switches)
      if (s == "REPORT") s = place;
    const std::string filebase_before = bbs.filebase_bytes();
    RunResult r = bbs.run(switches);
    EXPECT_EQ(r.exit_code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(place + ": Is a directory"), std::string::npos) << r.err;
    EXPECT_EQ(bbs.filebase_bytes(), filebase_before);
    EXPECT_TRUE(fs::is_directory(place));
  }
  // /R cannot replace the list, and a later /r run cannot read it either:
  // it stops too, and WOLF3D.ZIP is neither deleted nor marked OFFLINE.
  Bbs bbs;
  moved_file(bbs);
  make_dirs(bbs.home() + "/ZANCHK.DIR");
  const std::string before = bbs.filebase_bytes();
  EXPECT_EQ(bbs.run(with(kRun, {"/x", "/t"})).exit_code, 4);
  EXPECT_EQ(bbs.run(with(kRun, kNightly)).exit_code, 4);
  EXPECT_EQ(bbs.filebase_bytes(), before);
}

// --report naming one of the run's own files, the same file by another
// path, or a file not made yet in its place: refused with exit code 2 before
// anything is read or written; every file of the BBS stays byte for byte.
TEST(E2eOwnFiles, ReportOverTheRunsOwnFilesIsRefused) {
  Bbs bbs;
  moved_file(bbs);
  saved_list(bbs, bbs.home());
  write_file(bbs.home() + "/ZANCHK.XCL", "OLD.ZIP\n");
  write_file(bbs.home() + "/ZANCHK.LST", "\nC:\\FILES\\OLD.ZIP");
  write_file(bbs.home() + "/ZANCHK.LOG", "old log\n");
  write_file(bbs.home() + "/KEYWORDS.XCL", "the\n");
  ASSERT_EQ(link((bbs.main_dir() + "/FILES.DAT").c_str(), (bbs.tmp / "hardlink.dat").c_str()), 0);
  const std::string main = bbs.main_dir() + "/";
  const std::vector<std::string> reports = {
      main + "FILES.DAT",      main + "FILES.IDX",   main + "FILEKEY.DAT",       main + "FILEKEY.IDX",
      main + "ZANBBS.CNF",     main + "FORUM.DAT",   main + "FILEBASE.LCK",      main + "FILEBASE.JNL",
      bbs.home() + "/DIRS.TXT", bbs.home() + "/ZANCHK.LOG", bbs.home() + "/ZANCHK.DIR", bbs.home() + "/ZANCHK.XCL",
      bbs.home() + "/ZANCHK.LST", bbs.home() + "/KEYWORDS.XCL",
      main + "../MAIN/FILES.DAT",    // another spelling of the same file
      bbs.tmp / "hardlink.dat",      // the same file under another name
  };
  const auto before = files_below(bbs.tmp.path);
  for (const std::string& report : reports) {
    SCOPED_TRACE(report);
    RunResult r = bbs.run(with(with(kRun, kNightly), {"--report", report}));
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find(": the report \"" + report + "\" would replace "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(", one of the run's own files: name another file\n"), std::string::npos) << r.err;
    EXPECT_EQ(files_below(bbs.tmp.path), before);
  }
  // In V_PARMS too.
  RunResult r = bbs.run(with(kRun, kNightly), {{"V_PARMS", "--report=" + main + "FILES.IDX"}});
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_EQ(files_below(bbs.tmp.path), before);
  // Another name is written as always.
  r = bbs.run(with(with(kRun, kNightly), {"--report", bbs.tmp / "report.jsonl"}));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(path_exists(bbs.tmp / "report.jsonl"));
}
