// Why a path could not be opened or made, and the V_DRIVES entries that map
// nothing.
#include <gtest/gtest.h>

#include <errno.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "os/dos_path.h"
#include "os/path_failure.h"
#include "tests/test_support.h"

namespace {

// Maps drive C to tmp/c, which holds one directory ZAN with one file in it, so failures can be
// provoked below a known tree.
class PathFailureTest : public ::testing::Test {
 protected:
  TempDir tmp;
  void SetUp() override {
    make_dirs(tmp / "c/ZAN");
    write_file(tmp / "c/ZAN/FILE.DAT", "x");
    setenv("V_DRIVES", ("C=" + tmp.path + "/c").c_str(), 1);
    os_reload_drive_map();
  }
  void TearDown() override {
    unsetenv("V_DRIVES");
    os_reload_drive_map();
  }
};

}  // namespace

// Each case resolves the DOS path and reports the errno that opening it would hit, or 0 when the
// open would succeed. The host path uses the on-disk spelling, so "c:\\zan" becomes "/c/ZAN".
TEST_F(PathFailureTest, OpenNamesTheHostPathAndTheReason) {
  struct Case {
    const char* path;
    const char* mode;
    const char* host;  // below tmp; "" = the drive is not mapped
    int error;
  } cases[] = {
      {"C:\\ZAN\\MISSING.DAT", "rb", "/c/ZAN/MISSING.DAT", ENOENT},
      {"c:\\zan", "r", "/c/ZAN", EISDIR},                    // a directory where a file is expected
      {"C:\\ZAN", "a", "/c/ZAN", EISDIR},
      {"C:\\NODIR\\X.LOG", "a", "/c/NODIR/X.LOG", ENOENT},  // its directory is missing
      {"C:\\ZAN\\FILE.DAT\\X.LOG", "a", "/c/ZAN/FILE.DAT/X.LOG", ENOTDIR},
      {"C:\\ZAN\\NEW.LOG", "a", "/c/ZAN/NEW.LOG", 0},       // would open: no failure found
      {"C:\\ZAN\\file.dat", "r+b", "/c/ZAN/FILE.DAT", 0},
      {"Q:\\ZAN\\X.DAT", "rb", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    PathFailure f = os_open_failure(c.path, c.mode);
    // Expected host paths are relative to tmp, and an empty one means the drive is unmapped.
    EXPECT_EQ(f.host_path, *c.host ? tmp.path + c.host : std::string());
    EXPECT_EQ(f.error, c.error) << os_error_text(f.error);
  }
  EXPECT_FALSE(path_exists(tmp / "c/ZAN/NEW.LOG"));  // looking made nothing
  EXPECT_EQ(read_file(tmp / "c/ZAN/FILE.DAT"), "x");
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory");
}

TEST_F(PathFailureTest, MakeDirNamesWhatIsInTheWay) {
  // A file already at that name gives EEXIST.
  EXPECT_EQ(os_make_dir_failure("C:\\ZAN\\FILE.DAT").error, EEXIST);
  PathFailure deep = os_make_dir_failure("C:\\NONE\\DEEPER\\TMP");
  // The missing components stay as written, and the first missing parent gives ENOENT.
  EXPECT_EQ(deep.host_path, tmp / "c/NONE/DEEPER/TMP");
  EXPECT_EQ(deep.error, ENOENT);
  EXPECT_EQ(os_make_dir_failure("C:\\ZAN\\FILE.DAT\\TMP").error, ENOTDIR);
  EXPECT_EQ(os_make_dir_failure("C:\\ZAN\\NEWDIR").error, 0);
  // An unmapped drive gives no host path.
  EXPECT_EQ(os_make_dir_failure("R:\\TMP").host_path, "");
}

// Entries that map nothing are collected in order and trimmed, while valid entries still map.
// Empty entries are skipped, and a bare "C" does not undo the earlier C mapping.
TEST(DriveMap, EntriesThatMapNothingAreKept) {
  struct Case {
    const char* map;
    std::vector<std::string> bad;
    bool c_mapped;
  } cases[] = {
      {"C=/srv/c;D=/mnt/cdrom", {}, true},
      {"C=/srv/c;;  ;", {}, true},                            // empty entries are no entries
      {"C:/srv/c", {"C:/srv/c"}, false},                      // a colon for the equals sign
      {"C=/srv/c; D:/mnt ;E=;1=/x;C", {"D:/mnt", "E=", "1=/x", "C"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map);
    setenv("V_DRIVES", c.map, 1);
    os_reload_drive_map();
    EXPECT_EQ(os_drive_map_bad_entries(), c.bad);
    EXPECT_EQ(os_drive_mapped('C'), c.c_mapped);
  }
  unsetenv("V_DRIVES");
  os_reload_drive_map();
  // Without the variable, the list is empty.
  EXPECT_TRUE(os_drive_map_bad_entries().empty());
}
