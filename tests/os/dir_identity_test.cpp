// Directory identity: device and inode of a directory named by a DOS path,
// and whether links take it outside its drive's root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "os/dir_identity.h"
#include "os/dos_path.h"
#include "tests/test_support.h"

namespace {

class DirIdentityTest : public ::testing::Test {
 protected:
  TempDir tmp;
  void SetUp() override {
    make_dirs(tmp / "disk/files/sub");
    write_file(tmp / "disk/files/game.zip", "x");
    make_dirs(tmp / "outside/secret");
    symlink((tmp / "outside").c_str(), (tmp / "disk/files/out").c_str());
    symlink("..", (tmp / "disk/files/sub/back").c_str());
    symlink((tmp / "disk").c_str(), (tmp / "alias").c_str());
    // Drive E is a link to the same disk: its real root is the disk.
    setenv("V_DRIVES", ("C=" + (tmp / "disk") + ";E=" + (tmp / "alias")).c_str(), 1);
    os_reload_drive_map();
  }
  void TearDown() override {
    unsetenv("V_DRIVES");
    os_reload_drive_map();
  }
};

TEST_F(DirIdentityTest, IdentityAndPlaceInsideTheDrive) {
  struct stat files;
  ASSERT_EQ(stat((tmp / "disk/files").c_str(), &files), 0);
  struct Case {
    const char* path;
    bool is_dir;
    bool inside;
    bool same_as_files;
  } cases[] = {
      {"C:\\", true, true, false},
      {"C:\\FILES\\", true, true, true},
      {"c:\\files", true, true, true},
      {"C:\\FILES\\SUB\\BACK\\", true, true, true},  // a link that stays on the drive
      {"E:\\FILES\\SUB\\BACK\\", true, true, true},  // drive root reached through a link
      {"C:\\FILES\\OUT\\", true, false, false},      // a link to a host directory
      {"C:\\FILES\\OUT\\SECRET\\", true, false, false},
      {"C:\\FILES\\GAME.ZIP", false, false, false},
      {"C:\\FILES\\NONE\\", false, false, false},
      {"D:\\", false, false, false},  // unmapped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    DirIdentity id{};
    ASSERT_EQ(os_directory_identity(c.path, id), c.is_dir);
    if (!c.is_dir) continue;
    EXPECT_EQ(id.inside_drive, c.inside);
    EXPECT_EQ(id.device == (unsigned long long)files.st_dev && id.inode == (unsigned long long)files.st_ino,
              c.same_as_files);
  }
}

}  // namespace
