// Lost-file list: unmatched entries of the loaded directories.
#include "location/lost_files.h"
#include "location_fixture.h"

namespace {

class LostFilesTest : public LocationTest {
 protected:
  std::string lst_path() const { return tmp / "ZANCHK.LST"; }
  // A new list or one appended to.
  bool append = true;
  unsigned long listed = 0;  // what the last run_list counted

  void run_list() {
    testing::internal::CaptureStderr();
    listed = list_lost_files({lst_path(), append, {}, {}});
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
    move_current_directory_to_front();
  }
  testing::internal::GetCapturedStderr();

  append = false;
  run_list();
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

using LostFilesDeathTest = LostFilesTest;

// A list that cannot be opened ends the run with status 1, naming it and
// the cause, before the search.
TEST_F(LostFilesDeathTest, ListThatCannotBeOpenedEndsTheRun) {
  make_dirs(lst_path());
  testing::internal::CaptureStderr();
  load_directory("C:\\", lookup);
  testing::internal::GetCapturedStderr();
  EXPECT_EXIT(list_lost_files({lst_path(), append, {}, {}}), testing::ExitedWithCode(EXIT_LOST_LIST_FAILED),
              "^\n\nCan't open output for lost file list \\(.*/ZANCHK\\.LST\\)\\.\n.*/ZANCHK\\.LST: Is a directory\n$");
}

}  // namespace
