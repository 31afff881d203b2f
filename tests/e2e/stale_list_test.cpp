// A reused directory list never makes a file look missing: a list that was
// not written whole is built anew at start-up, and one saved before a
// directory it lacks was made is rebuilt before any record is marked
// OFFLINE or deleted.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "tests/e2e/bbs.h"

namespace {

const std::string kArea1Subject1 = "\nArea:   1    Subject:   1\n";
const char kRebuilt[] = "is out of date";

// Everything settled; /r reuses the saved list.
const std::vector<std::string> kNight = {"/V", "/A1", "/S1", "/D", "/Z", "/w", "/h", "/y", "/e", "/x", "/t", "/k", "/f",
                                         "/r"};

std::string list_path(const Bbs& bbs) { return bbs.home() + "/ZANCHK.DIR"; }

// WOLF3D.ZIP and KEEN.ZIP in C:\FILES\ARCADE with their records, the parameter file naming
// drive C, and a first run that saves the directory list.
void saved_list(Bbs& bbs) {
  bbs.param_lines({"C"});
  bbs.add_file("WOLF3D.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\ARCADE", 100, 1);
  bbs.disk_file("FILES/ARCADE/WOLF3D.ZIP", 100, utc(1995, 6, 1));
  bbs.add_file("KEEN.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\ARCADE", 10, 2);  // the directory keeps a file
  bbs.disk_file("FILES/ARCADE/KEEN.ZIP", 10, utc(1995, 6, 1));
  bbs.create();
  RunResult first = bbs.run(with(kNight, {"/O", "/R"}));
  ASSERT_EQ(first.exit_code, 0) << first.err;
  ASSERT_EQ(read_file(list_path(bbs)).find("C:\\FILES\\NEW\\"), std::string::npos);
}

// The file moves into a directory made after the list was saved.
void move_to_new_directory(Bbs& bbs) {
  make_dirs(bbs.on_c("FILES/NEW"));
  std::filesystem::rename(bbs.on_c("FILES/ARCADE/WOLF3D.ZIP"), bbs.on_c("FILES/NEW/WOLF3D.ZIP"));
}

const std::string kRelocated =
    kArea1Subject1 + line_head("WOLF3D.ZIP", 100, "06/01/95") + changed_text("", -1, true, false) + " -> C:\\FILES\\NEW\n";

}  // namespace

// A list saved before the directory was made: the first record about to be
// marked OFFLINE or deleted has the list rebuilt, and is found. A file that
// is simply gone costs no rebuild, although the run itself changes the ZAN
// directory (its lock) that the list holds; nor does a list that claims to
// be newer than every directory it names (the record goes OFFLINE, as it
// always did), nor a night on which no file is missing, however old the list.
TEST(E2eStaleList, FileMovedIntoADirectoryMadeAfterTheListIsRelocated) {
  const long long now = (long long)std::time(nullptr);
  enum Disk { moved, gone, kept };
  struct Case {
    const char* what;
    std::vector<std::string> switches;
    long long list_time;  // ZANCHK.DIR's modification time, 0 for as saved
    Disk disk;
    bool rebuilt;
  } cases[] = {
      {"OFFLINE", {"/O"}, 0, moved, true},
      {"delete", {"/o"}, 0, moved, true},
      {"pre-loaded", {"/O", "/L"}, 0, moved, true},
      {"saved a minute ago", {"/o"}, now - 60, moved, true},
      {"file gone", {"/O"}, now - 60, gone, false},
      {"list newer than every directory", {"/O"}, now + 3600, moved, false},
      {"nothing missing", {"/o"}, now - 60, kept, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    saved_list(bbs);
    if (c.disk == moved) move_to_new_directory(bbs);
    if (c.disk == gone) std::filesystem::remove(bbs.on_c("FILES/ARCADE/WOLF3D.ZIP"));
    if (c.list_time) {
      set_mtime(bbs.home() + "/DIRS.TXT", c.list_time - 60);  // not newer than the list at start-up
      set_mtime(list_path(bbs), c.list_time);
    }
    const auto saved_time = std::filesystem::last_write_time(list_path(bbs));
    const std::string log_before = bbs.whole_log();

    RunResult r = bbs.run(with(kNight, c.switches));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string log = without_summaries(bbs.whole_log().substr(log_before.size()));
    auto files = bbs.files();
    if (c.rebuilt) {
      const std::string note = "The directory list " + list_path(bbs) +
                               " is out of date (C:\\FILES\\NEW\\ is not in it): rebuilt before any file was "
                               "taken as missing.\n";
      EXPECT_EQ(log, kArea1Subject1 + note + kRelocated.substr(kArea1Subject1.size()));
      EXPECT_NE(r.err.find(kRebuilt), std::string::npos) << r.err;
      EXPECT_NE(read_file(list_path(bbs)).find("C:\\FILES\\NEW\\\n"), std::string::npos);
      EXPECT_EQ(files.at("1/WOLF3D.ZIP")["location"], "C:\\FILES\\NEW");
    } else {
      EXPECT_EQ(r.err.find(kRebuilt), std::string::npos) << r.err;
      EXPECT_TRUE(std::filesystem::last_write_time(list_path(bbs)) == saved_time);  // not written again
      const bool offline = c.disk != kept;
      EXPECT_EQ(log, kArea1Subject1 + (offline ? line_head("WOLF3D.ZIP", 100, "06/01/95") + "FILE OFFLINE\n" : ""));
      EXPECT_EQ(files.at("1/WOLF3D.ZIP")["location"], offline ? "OFFLINE" : "C:\\FILES\\ARCADE");
    }
    EXPECT_EQ(bbs.check(), "");
  }
}

// A saved list that is empty (a write that failed on a full disk), cut
// short inside a line, or damaged with NULs counts as missing: it is built
// anew at start-up, saying so, and the moved file is found.
TEST(E2eStaleList, ListNotWrittenWholeIsBuiltAnew) {
  struct Case {
    const char* what;
    std::string content;
  } cases[] = {
      {"emptied", ""},
      {"cut short", "C:\\\nC:\\FILES\\\nC:\\FIL"},
      {"NULs", std::string("C:\\\n\0\0\0\0\n", 9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    saved_list(bbs);
    move_to_new_directory(bbs);
    write_file(list_path(bbs), c.content);
    set_mtime(bbs.home() + "/DIRS.TXT", utc(1990, 1, 1));  // the list is newer: reused unless damaged
    const std::string log_before = bbs.whole_log();

    RunResult r = bbs.run(with(kNight, {"/o", "--quiet"}));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string said =
        "The directory list " + list_path(bbs) + " is empty or was not written whole; building it anew.\n";
    EXPECT_EQ(r.err.rfind("\n" + said, 0), 0u) << r.err;
    EXPECT_EQ(without_summaries(bbs.whole_log().substr(log_before.size())), said + kRelocated);
    EXPECT_NE(read_file(list_path(bbs)).find("C:\\FILES\\NEW\\\n"), std::string::npos);
    EXPECT_EQ(bbs.files().at("1/WOLF3D.ZIP")["location"], "C:\\FILES\\NEW");
  }
}
