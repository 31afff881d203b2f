// Drive and directory availability: what counts as a drive that is there,
// when the answer is looked at again, and the check before a removal.
#include <cstdio>

#include "location/availability.h"
#include "location_fixture.h"
#include "os/dos_find.h"

namespace {

class AvailabilityTest : public LocationTest {
 protected:
  void TearDown() override {
    set_drive_recheck_interval_ms(1000);
    LocationTest::TearDown();
  }
};

// A mapped root counts only when it is a directory holding something.
TEST_F(AvailabilityTest, DriveRootMustBeANonEmptyDirectory) {
  struct Case {
    const char* what;
    void (*make)(const std::string& root);
    bool available;
  };
  const Case cases[] = {
      {"missing", [](const std::string&) {}, false},
      {"empty directory", [](const std::string& root) { make_dirs(root); }, false},
      {"a file", [](const std::string& root) { write_file(root, "x"); }, false},
      {"only a subdirectory", [](const std::string& root) { make_dirs(root + "/SUB"); }, true},
      {"only a hidden file", [](const std::string& root) { write_file(root + "/.mark", "x"); }, true},
      {"a file in it", [](const std::string& root) { write_file(root + "/A.ZIP", "x"); }, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string root = tmp / ("root" + std::to_string(n++));
    c.make(root);
    map_drives("C=" + on_c("") + ";D=" + root);
    EXPECT_EQ(drive_available('D'), c.available);
    EXPECT_EQ(drive_available('d'), c.available);
  }
  map_drives("C=" + on_c(""));
  EXPECT_FALSE(drive_available('D'));  // not mapped at all
}

// With a long re-check interval the answer stands until a directory search
// fails; then the root is looked at again at once.
TEST_F(AvailabilityTest, AFailedSearchMakesTheDriveLookAgainAtOnce) {
  set_drive_recheck_interval_ms(3600 * 1000);
  const std::string root = tmp / "d";
  write_file(root + "/FILES/A.ZIP", "x");
  map_drives("C=" + on_c("") + ";D=" + root);
  ASSERT_TRUE(drive_available('D'));
  ASSERT_EQ(std::rename(root.c_str(), (root + ".gone").c_str()), 0);
  EXPECT_TRUE(drive_available('D')) << "the answer is trusted within the interval";

  // A search that finds nothing in a readable directory is no failure.
  FindData fd;
  EXPECT_EQ(os_find_first(on_c("") + "/NOSUCH.*", 0, fd), nullptr);
  EXPECT_TRUE(drive_available('D'));

  // A search whose directory cannot be read is.
  EXPECT_EQ(os_find_first("D:\\FILES\\*.*", 0, fd), nullptr);
  EXPECT_FALSE(drive_available('D'));

  // Back again: found at the next look, here forced by an interval of 0.
  ASSERT_EQ(std::rename((root + ".gone").c_str(), root.c_str()), 0);
  set_drive_recheck_interval_ms(0);
  EXPECT_TRUE(drive_available('D'));
}

// The check right before a record is marked OFFLINE or deleted.
TEST_F(AvailabilityTest, CheckBeforeRemoval) {
  set_drive_recheck_interval_ms(3600 * 1000);
  write_file(on_c("FULL/A.ZIP"), "x");
  make_dirs(on_c("EMPTY/SUB"));  // a subdirectory is no file
  write_file(on_c("HIDDEN/.A"), "x");  // nor is a hidden one
  struct Case {
    const char* dir;
    RemovalCheck without_option;
    RemovalCheck with_option;
  };
  const Case cases[] = {
      {"C:\\FULL\\", RemovalCheck::allowed, RemovalCheck::allowed},
      {"C:\\EMPTY\\", RemovalCheck::directory_unavailable, RemovalCheck::allowed},
      {"C:\\HIDDEN\\", RemovalCheck::directory_unavailable, RemovalCheck::allowed},
      {"C:\\GONE\\", RemovalCheck::directory_unavailable, RemovalCheck::allowed},
      {"E:\\FULL\\", RemovalCheck::drive_unavailable, RemovalCheck::drive_unavailable},
      {"\\FULL\\", RemovalCheck::drive_unavailable, RemovalCheck::drive_unavailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    EXPECT_EQ(check_before_removal(c.dir, false), c.without_option);
    EXPECT_EQ(check_before_removal(c.dir, true), c.with_option);
  }

  // The drive goes away after its last look: the failed look at the
  // directory makes the drive's answer new, so it is the drive that is
  // reported, and the option does not overrule it.
  ASSERT_TRUE(drive_available('C'));
  const std::string root = tmp / "c";
  ASSERT_EQ(std::rename(root.c_str(), (root + ".gone").c_str()), 0);
  EXPECT_EQ(check_before_removal("C:\\FULL\\", false), RemovalCheck::drive_unavailable);
  EXPECT_EQ(check_before_removal("C:\\FULL\\", true), RemovalCheck::drive_unavailable);
  ASSERT_EQ(std::rename((root + ".gone").c_str(), root.c_str()), 0);
}

}  // namespace
