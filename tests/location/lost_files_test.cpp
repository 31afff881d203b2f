// Lost-file list: unmatched entries of the loaded directories.
#include "location/lost_files.h"

#include <regex>

#include "location_fixture.h"

namespace {

// Runs list_lost_files against ZANCHK.LST in the temporary directory and keeps its result, its
// count and its stderr output for the expectations.
class LostFilesTest : public LocationTest {
 protected:
  std::string lst_path() const { return tmp / "ZANCHK.LST"; }
  // A new list or one appended to.
  bool append = true;
  unsigned long listed = 0;  // what the last run_list counted
  bool written = false;      // whether the last run_list wrote its list

  void run_list() {
    testing::internal::CaptureStderr();
    // The options hold the list's path and the append flag; the last two fields are left empty.
    written = list_lost_files({lst_path(), append, {}, {}}, listed);
    console = testing::internal::GetCapturedStderr();
  }

  std::string console;
};

TEST_F(LostFilesTest, UnmatchedFilesOfLoadedDirectoriesInListOrder) {
  write_file(on_c("USED/B.ZIP"), "b");
  write_file(on_c("USED/A.ZIP"), "a");
  write_file(on_c("USED/SAME.ZIP"), "s");
  write_file(on_c("PRE/SAME.ZIP"), "s");
  write_file(on_c("PRE/Z.ZIP"), "z");
  write_file(on_c("UNTOUCHED/U.ZIP"), "u");
  char* slot = static_cast<char*>(vm_array_add(&directory_path_array, DIR_PATH_SIZE, nullptr, nullptr));
  std::strcpy(slot, "C:\\PRE\\");
  lookup.preloaded = true;
  testing::internal::CaptureStderr();
  preload_directories(&directory_list, &directory_path_array, &file_entry_array, lookup);
  for (const char* name : {"SAME.ZIP", "B.ZIP"}) {
    FileFound found;
    auto record = make_record(name, "C:\\USED");
    ASSERT_EQ(locate_file(record.data(), 0, &found, lookup), LocateOutcome::in_place);
    // Moving the directory where each file was found to the front is what puts USED ahead of PRE
    // in the written list.
    move_current_directory_to_front();
  }
  // The preload's and the lookups' output is thrown away, so `console` holds only what run_list
  // prints.
  testing::internal::GetCapturedStderr();

  append = false;
  run_list();
  // USED is at the front, so its one unmatched file, A.ZIP, comes first. Both PRE files stay
  // unmatched, because the lookup matched SAME.ZIP in USED and not in PRE. A new list starts with
  // a newline.
  EXPECT_EQ(read_file(lst_path()), "\nC:\\USED\\A.ZIP\nC:\\PRE\\SAME.ZIP\nC:\\PRE\\Z.ZIP");
  EXPECT_EQ(listed, 3u);
  EXPECT_NE(console.find("\nLooking for lost files   "), std::string::npos);
}

TEST_F(LostFilesTest, AppendsOrStartsANewList) {
  write_file(on_c("DIR/X.ZIP"), "x");
  testing::internal::CaptureStderr();
  load_directory("C:\\DIR\\", lookup);
  testing::internal::GetCapturedStderr();
  struct Case {
    int16_t append;
    const char* expected;
  } cases[] = {{1, "OLD\nC:\\DIR\\X.ZIP"}, {0, "\nC:\\DIR\\X.ZIP"}};
  for (const Case& c : cases) {
    write_file(lst_path(), "OLD");
    append = c.append != 0;
    run_list();
    EXPECT_EQ(read_file(lst_path()), c.expected) << c.append;
  }
}

// A list that cannot be opened, or whose place cannot take it, fails with
// its message naming it and the cause, before the search; the run ends on it.
TEST_F(LostFilesTest, ListThatCannotBeOpenedFailsWithItsMessage) {
  // A directory sitting at the list's path makes opening it as a file fail.
  make_dirs(lst_path());
  write_file(on_c("FILES/LOST.ZIP"), "x");
  testing::internal::CaptureStderr();
  load_directory("C:\\FILES\\", lookup);
  testing::internal::GetCapturedStderr();
  for (bool place_only : {true, false}) {
    SCOPED_TRACE(place_only ? "start-up check of the place" : "the list itself");
    testing::internal::CaptureStderr();
    bool ok = place_only ? check_lost_list_place({lst_path(), append, {}, {}})
                         : list_lost_files({lst_path(), append, {}, {}}, listed);
    console = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok);
    // The count stays at zero whichever call runs, since the failure comes before any file is
    // counted.
    EXPECT_EQ(listed, 0u);
    EXPECT_TRUE(std::regex_match(
        console, std::regex("\n\nCan't open output for lost file list \\(.*/ZANCHK\\.LST\\)\\.\n.*/ZANCHK\\.LST: .*\n")))
        << console;
    // The failure comes before the search, so the progress heading never appears.
    EXPECT_EQ(console.find("Looking for lost files"), std::string::npos);
  }
}

}  // namespace
