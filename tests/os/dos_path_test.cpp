/*
 * Checks how DOS-style paths become host paths: V_DRIVES maps drive letters to host directories,
 * and os_resolve walks each component against the real directory entries, ignoring case. The
 * fixture builds a temporary tree with mixed-case names, points drive C at it and reloads the map,
 * and each change to V_DRIVES in these tests is followed by os_reload_drive_map. TearDown clears
 * the variable and reloads, so no mapping carries over into other tests. os_split_path is checked
 * on its own, with no drive map involved.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "os/dos_path.h"
#include "tests/test_support.h"

namespace {

class DosPathTest : public ::testing::Test {
 protected:
  TempDir bbs;
  void SetUp() override {
    make_dirs(bbs / "files/Games");
    write_file(bbs / "files/Games/game.zip", "x");
    setenv("V_DRIVES", ("c=" + bbs.path).c_str(), 1);
    os_reload_drive_map();
  }
  void TearDown() override {
    unsetenv("V_DRIVES");
    os_reload_drive_map();
  }
  // Wraps os_resolve so a failure is reported along with the input, while the test still goes on
  // with whatever was written to out.
  std::string resolve(const std::string& p) {
    std::string out;
    EXPECT_TRUE(os_resolve(p, out)) << p;
    return out;
  }
};

TEST_F(DosPathTest, DriveMapParsing) {
  // Entries are split on semicolons and trimmed. "bogus" has no equals sign, "E=" has no
  // directory, "1" is not a letter and "F:/y" uses a colon, so E, F and 1 stay unmapped. "g=/"
  // keeps its lone slash.
  setenv("V_DRIVES", " C=/srv/bbs/c/ ; d=/mnt/cdrom;bogus;E=;1=/x;F:/y;g=/ ", 1);
  os_reload_drive_map();
  EXPECT_EQ(os_drive_root('C'), "/srv/bbs/c");  // trailing slash and blanks dropped
  EXPECT_EQ(os_drive_root('c'), "/srv/bbs/c");
  EXPECT_EQ(os_drive_root('D'), "/mnt/cdrom");
  EXPECT_EQ(os_drive_root('G'), "/");
  for (char l : {'E', 'F', 'Z', '1'}) {
    EXPECT_FALSE(os_drive_mapped(l)) << l;
    EXPECT_EQ(os_drive_root(l), "") << l;
  }
  unsetenv("V_DRIVES");
  os_reload_drive_map();
  // Clearing the variable removes even the entry the fixture installed.
  EXPECT_FALSE(os_drive_mapped('C'));
}

TEST_F(DosPathTest, UnmappedDriveDoesNotResolve) {
  std::string out = "unchanged";
  EXPECT_FALSE(os_resolve("D:\\FILES\\GAME.ZIP", out));
  EXPECT_FALSE(os_resolve("q:", out));
  // A failed resolve leaves the output string as it was.
  EXPECT_EQ(out, "unchanged");
}

TEST_F(DosPathTest, HasDrive) {
  EXPECT_TRUE(os_has_drive("C:"));
  EXPECT_TRUE(os_has_drive("z:\\x"));
  EXPECT_FALSE(os_has_drive("C"));
  // The colon counts only as the second character, after a letter at the start.
  EXPECT_FALSE(os_has_drive("/tmp/c:"));
  EXPECT_FALSE(os_has_drive("1:\\"));
}

TEST_F(DosPathTest, ResolvesComponentsIgnoringCase) {
  const std::string r = bbs.path;
  struct Case {
    std::string dos;
    std::string host;
  } cases[] = {
      {"C:\\FILES\\GAMES\\GAME.ZIP", r + "/files/Games/game.zip"},
      {"c:/files/games/Game.Zip", r + "/files/Games/game.zip"},
      {"C:\\\\FILES\\.\\GAMES\\", r + "/files/Games"},
      {"C:\\FILES\\GAMES\\..\\GAMES\\GAME.ZIP", r + "/files/Games/game.zip"},
      {"C:\\..\\..\\FILES", r + "/files"},  // ".." stops at the drive root
      {"C:", r},
      {"C:\\", r},
      {"C:FILES", r + "/files"},
      // Missing components are kept as written, as is everything after them.
      {"C:\\FILES\\GAMES\\NEW.ZIP", r + "/files/Games/NEW.ZIP"},
      {"C:\\FILES\\NEWDIR\\GAMES\\GAME.ZIP", r + "/files/NEWDIR/GAMES/GAME.ZIP"},
      // Host paths get the same treatment for the parts that exist.
      {r + "/FILES/games/GAME.ZIP", r + "/files/Games/game.zip"},
  };
  // Backslashes and slashes both separate components, and doubled separators and "." vanish. ".."
  // drops the previous component. "C:", "C:\\" and "C:FILES" all start at the drive root, with no
  // trailing slash.
  for (const Case& c : cases) EXPECT_EQ(resolve(c.dos), c.host) << c.dos;
}

TEST_F(DosPathTest, ExactNameWinsOverOtherSpellings) {
  write_file(bbs / "mix/Game.zip", "1");
  write_file(bbs / "mix/GAME.ZIP", "2");
  write_file(bbs / "mix/game.zip", "3");
  // When several entries differ only in case, the exact spelling is taken before any
  // case-insensitive match.
  EXPECT_EQ(resolve("C:\\MIX\\GAME.ZIP"), bbs / "mix/GAME.ZIP");
  EXPECT_EQ(resolve("C:\\MIX\\game.zip"), bbs / "mix/game.zip");
  EXPECT_EQ(resolve("C:\\MIX\\Game.zip"), bbs / "mix/Game.zip");
  // A spelling that matches none exactly still finds one of them.
  std::string any = resolve("C:\\MIX\\gAmE.ZiP");
  EXPECT_TRUE(any == bbs / "mix/Game.zip" || any == bbs / "mix/GAME.ZIP" || any == bbs / "mix/game.zip")
      << any;
}

TEST_F(DosPathTest, RelativeHostPathsStartAtTheCurrentDirectory) {
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  // Relative inputs resolve against the working directory and stay relative. The old directory is
  // restored before any expectation is checked.
  ASSERT_EQ(chdir((bbs / "files").c_str()), 0);
  std::string a = resolve("GAMES\\GAME.ZIP");
  std::string b = resolve("../FILES/games");
  std::string c = resolve("");
  ASSERT_EQ(chdir(old), 0);
  EXPECT_EQ(a, "Games/game.zip");
  // ".." is kept as written in a relative result, yet "FILES" and "games" still take their on-disk
  // spelling from the parent directory.
  EXPECT_EQ(b, "../files/Games");
  // An empty path resolves to the current directory.
  EXPECT_EQ(c, ".");
}

// The extension starts at the last dot of the final component only. ".profile" is all extension,
// ".." is a name, and "1:" is not a drive, so it stays in the directory part.
TEST(DosSplitPath, SplitsLikeFnsplit) {
  struct Case {
    const char* path;
    const char* drive;
    const char* dir;
    const char* name;
    const char* ext;
  } cases[] = {
      {"C:\\FILES\\UTIL\\TOOLS.ZIP", "C:", "\\FILES\\UTIL\\", "TOOLS", ".ZIP"},
      {"c:TOOLS.ZIP", "c:", "", "TOOLS", ".ZIP"},
      {"\\FILES\\", "", "\\FILES\\", "", ""},
      {"TOOLS", "", "", "TOOLS", ""},
      {"A.B\\FILE", "", "A.B\\", "FILE", ""},  // a dot in the directory is not the extension
      {"dir/sub/arc.tar.gz", "", "dir/sub/", "arc.tar", ".gz"},
      {"NAME.", "", "", "NAME", "."},
      {".profile", "", "", "", ".profile"},
      {"C:\\FILES\\..", "C:", "\\FILES\\", "..", ""},
      {"1:\\X", "", "1:\\", "X", ""},  // not a drive letter
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    // Each output starts as "?", so an empty expected field proves that os_split_path cleared it.
    std::string drive = "?", dir = "?", name = "?", ext = "?";
    os_split_path(c.path, drive, dir, name, ext);
    EXPECT_EQ(drive, c.drive) << c.path;
    EXPECT_EQ(dir, c.dir) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
    EXPECT_EQ(ext, c.ext) << c.path;
  }
}

}  // namespace
