/*
 * Tests the DOS-style find over a host tree mapped as drive C through V_DRIVES: wildcard matching
 * on 8.3 names, attribute bits against the search mask, probes without wildcards, sizes, date and
 * time words, and the existence and directory services. SetUp builds files whose names DOS cannot
 * hold, dot-named hidden entries, a read-only file, and a followed and a dangling link. It forces
 * TZ to UTC so the date words match the UTC times used here; TearDown restores TZ and the drive
 * map. The search helper walks os_find_first and os_find_next into a map keyed by name.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "os/dos_find.h"
#include "os/dos_path.h"
#include "tests/test_support.h"

namespace {

// These are the bits that widen a search. Read-only and archive are left out because they change
// nothing, as the mask test below shows.
constexpr unsigned kAll = ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY;

class DosFindTest : public ::testing::Test {
 protected:
  TempDir bbs;
  std::string old_tz;
  // Recording whether TZ was set lets TearDown tell an unset TZ from an empty one and restore it
  // exactly.
  bool had_tz = false;

  void SetUp() override {
    write_file(bbs / "files/game.zip", "12345");
    write_file(bbs / "files/Game1.ZIP", "1");
    write_file(bbs / "files/gome.zip", "");
    write_file(bbs / "files/game.arj", "");
    write_file(bbs / "files/readme", "");
    write_file(bbs / "files/.secret.zip", "");
    write_file(bbs / "files/longfilename.zip", "");  // name over 8
    write_file(bbs / "files/game.zipx", "");         // extension over 3
    write_file(bbs / "files/a.b.c", "");             // second dot
    write_file(bbs / "files/has space.zip", "");     // blank
    write_file(bbs / "files/plus+.zip", "");         // forbidden character
    write_file(bbs / "files/trail.", "");            // empty extension
    make_dirs(bbs / "files/Sub");
    make_dirs(bbs / "files/.git");
    write_file(bbs / "files/ro.txt", "");
    chmod((bbs / "files/ro.txt").c_str(), 0444);
    write_file(bbs / "elsewhere/real.zip", "abc");
    // The link to a real file outside `files` is listed with its target's size. The link to a path
    // that does not exist is never reported.
    symlink((bbs / "elsewhere/real.zip").c_str(), (bbs / "files/link.zip").c_str());
    symlink((bbs / "nowhere/none.zip").c_str(), (bbs / "files/dangle.zip").c_str());

    const char* tz = getenv("TZ");
    had_tz = tz != nullptr;
    if (tz) old_tz = tz;
    setenv("TZ", "UTC", 1);
    // tzset makes the C time functions read TZ again, so the change takes effect at once.
    tzset();
    setenv("V_DRIVES", ("C=" + bbs.path).c_str(), 1);
    os_reload_drive_map();
  }
  void TearDown() override {
    if (had_tz)
      setenv("TZ", old_tz.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
    unsetenv("V_DRIVES");
    os_reload_drive_map();
  }

  // All entries of a search, by name; a name reported twice fails the test.
  std::map<std::string, FindData> search(const std::string& pattern, unsigned mask) {
    std::map<std::string, FindData> found;
    FindData fd;
    FindState* s = os_find_first(pattern, mask, fd);
    // A null state means nothing matched, and the loop body never runs. Otherwise the first entry
    // is already in fd.
    for (bool more = s != nullptr; more; more = os_find_next(s, fd))
      EXPECT_TRUE(found.emplace(fd.name, fd).second) << "twice: " << fd.name;
    return found;
  }
  std::vector<std::string> names(const std::string& pattern, unsigned mask) {
    std::vector<std::string> out;
    for (auto& [n, fd] : search(pattern, mask)) out.push_back(n);
    return out;
  }
};

using Names = std::vector<std::string>;

TEST_F(DosFindTest, WildcardsMatchLikeDos) {
  struct Case {
    const char* pattern;
    Names expected;  // sorted
  } cases[] = {
      {"C:\\FILES\\*.*", {"GAME.ARJ", "GAME.ZIP", "GAME1.ZIP", "GOME.ZIP", "LINK.ZIP", "README", "RO.TXT"}},
      {"C:\\FILES\\*", {"README"}},  // no extension only
      {"C:\\FILES\\*.ZIP", {"GAME.ZIP", "GAME1.ZIP", "GOME.ZIP", "LINK.ZIP"}},
      {"c:/files/game.*", {"GAME.ARJ", "GAME.ZIP"}},
      {"C:\\FILES\\G?ME.ZIP", {"GAME.ZIP", "GOME.ZIP"}},
      {"C:\\FILES\\GAME?.ZIP", {"GAME.ZIP", "GAME1.ZIP"}},  // ? also matches nothing at the end
      {"C:\\FILES\\G*.Z??", {"GAME.ZIP", "GAME1.ZIP", "GOME.ZIP"}},
      {"C:\\FILES\\*.Z", {}},
      {"C:\\FILES\\GAME.ZIP", {"GAME.ZIP"}},  // no wildcard: a probe
      {"C:\\FILES\\game.zip", {"GAME.ZIP"}},
      {"C:\\FILES\\MISSING.ZIP", {}},
      {"C:\\FILES\\LONGFILENAME.ZIP", {}},
      {"C:\\NODIR\\*.*", {}},
      {"C:\\FILES\\", {}},
      {"D:\\FILES\\*.*", {}},  // unmapped drive
  };
  for (const Case& c : cases) EXPECT_EQ(names(c.pattern, 0), c.expected) << c.pattern;
}

TEST_F(DosFindTest, AttributesAndMask) {
  auto all = search("C:\\FILES\\*.*", kAll);
  Names got;
  for (auto& [n, fd] : all) got.push_back(n);
  // With every bit set, .secret.zip appears as SECRET.ZIP and .git as GIT. The leading dot is
  // dropped and the entry is marked hidden.
  EXPECT_EQ(got, (Names{"GAME.ARJ", "GAME.ZIP", "GAME1.ZIP", "GIT", "GOME.ZIP", "LINK.ZIP", "README",
                        "RO.TXT", "SECRET.ZIP", "SUB"}));
  // A plain file carries the archive bit. Mode 0444 adds read-only on top of it.
  EXPECT_EQ(all["GAME.ZIP"].attrib, ATTR_ARCHIVE);
  EXPECT_EQ(all["GAME.ZIP"].size, 5u);
  EXPECT_EQ(all["RO.TXT"].attrib, ATTR_ARCHIVE | ATTR_READONLY);
  EXPECT_EQ(all["SECRET.ZIP"].attrib, ATTR_ARCHIVE | ATTR_HIDDEN);
  EXPECT_EQ(all["SUB"].attrib, ATTR_DIRECTORY);
  EXPECT_EQ(all["SUB"].size, 0u);
  EXPECT_EQ(all["GIT"].attrib, ATTR_DIRECTORY | ATTR_HIDDEN);
  EXPECT_EQ(all["LINK.ZIP"].size, 3u);  // the link is followed

  // Directories without hidden ones, as a directory walk asks.
  EXPECT_EQ(names("C:\\FILES\\*.*", ATTR_DIRECTORY),
            (Names{"GAME.ARJ", "GAME.ZIP", "GAME1.ZIP", "GOME.ZIP", "LINK.ZIP", "README", "RO.TXT", "SUB"}));
  EXPECT_EQ(names("C:\\FILES\\*.ZIP", ATTR_HIDDEN),
            (Names{"GAME.ZIP", "GAME1.ZIP", "GOME.ZIP", "LINK.ZIP", "SECRET.ZIP"}));
  // Read-only and archive bits in the mask change nothing.
  EXPECT_EQ(names("C:\\FILES\\*.*", ATTR_READONLY | ATTR_ARCHIVE), names("C:\\FILES\\*.*", 0));
  // A directory probe needs the directory bit; a hidden file probe the hidden bit.
  EXPECT_EQ(names("C:\\FILES\\SUB", 0), Names{});
  EXPECT_EQ(names("C:\\FILES\\SUB", ATTR_DIRECTORY), Names{"SUB"});
  EXPECT_EQ(names("C:\\FILES\\SECRET.ZIP", 0), Names{});
  EXPECT_EQ(names("C:\\FILES\\SECRET.ZIP", ATTR_HIDDEN), Names{"SECRET.ZIP"});
}

TEST_F(DosFindTest, ProbePrefersTheExactHostName) {
  write_file(bbs / "mix/Game.zip", "1");
  // Three host spellings of one DOS name, told apart by their sizes 1, 2 and 3.
  write_file(bbs / "mix/GAME.ZIP", "22");
  write_file(bbs / "mix/game.zip", "333");
  struct Case {
    const char* pattern;
    uint32_t size;
  } cases[] = {{"C:\\MIX\\Game.zip", 1}, {"C:\\MIX\\GAME.ZIP", 2}, {"C:\\MIX\\game.zip", 3}};
  for (const Case& c : cases) {
    FindData fd;
    FindState* s = os_find_first(c.pattern, 0, fd);
    ASSERT_NE(s, nullptr) << c.pattern;
    EXPECT_STREQ(fd.name, "GAME.ZIP");
    // The probe picks the spelling that equals the pattern exactly, yet the reported name is
    // always the DOS form.
    EXPECT_EQ(fd.size, c.size) << c.pattern;
    EXPECT_FALSE(os_find_next(s, fd));  // a probe reports one entry
  }
  // A wildcard search reports every host spelling.
  int count = 0;
  FindData fd;
  FindState* s = os_find_first("C:\\MIX\\*.*", 0, fd);
  // This loop counts directly instead of using `search`, which would flag the repeated GAME.ZIP as
  // a duplicate.
  for (bool more = s != nullptr; more; more = os_find_next(s, fd)) count++;
  EXPECT_EQ(count, 3);
}

// A file beyond the 32 bits of a DOS size is still a file: searches and
// probes report it with its whole size (a sparse file takes no room).
TEST_F(DosFindTest, FileOver4GiBIsReportedWithItsWholeSize) {
  // 5e9 bytes is over 2^32 (4294967296), so the size cannot fit in 32 bits. truncate makes the
  // file sparse.
  const unsigned long long big = 5000000000ull;
  write_file(bbs / "iso/big.iso", "");
  ASSERT_EQ(truncate((bbs / "iso/big.iso").c_str(), (off_t)big), 0);
  for (const char* pattern : {"C:\\ISO\\*.*", "C:\\ISO\\BIG.ISO"}) {
    auto found = search(pattern, 0);
    ASSERT_EQ(found.count("BIG.ISO"), 1u) << pattern;
    EXPECT_EQ(found["BIG.ISO"].size, big) << pattern;
  }
}

TEST_F(DosFindTest, EarlyCloseAndNullClose) {
  FindData fd;
  FindState* s = os_find_first("C:\\FILES\\*.*", 0, fd);
  ASSERT_NE(s, nullptr);
  // The test passes if closing a search before its end, and closing a null state, both return
  // without crashing.
  os_find_close(s);
  os_find_close(nullptr);
}

TEST_F(DosFindTest, DateAndTimeWordsFromModificationTime) {
  set_mtime(bbs / "files/game.zip", 1614834368);  // 2021-03-04 05:06:08 UTC
  // The date word holds years since 1980 in bits 9-15 (2021 − 1980 = 41), the month in bits 5-8
  // and the day in bits 0-4.
  const uint16_t want_date = (41 << 9) | (3 << 5) | 4;
  // The time word holds the hour in bits 11-15, the minute in bits 5-10 and seconds halved in bits
  // 0-4, so 8 s becomes 4.
  const uint16_t want_time = (5 << 11) | (6 << 5) | 4;

  uint16_t date = 0, time = 0;
  ASSERT_TRUE(os_file_date_time("C:\\FILES\\GAME.ZIP", date, time));
  EXPECT_EQ(date, want_date);
  EXPECT_EQ(time, want_time);
  auto found = search("C:\\FILES\\GAME.ZIP", 0);
  ASSERT_EQ(found.count("GAME.ZIP"), 1u);
  EXPECT_EQ(found["GAME.ZIP"].date, want_date);
  EXPECT_EQ(found["GAME.ZIP"].time, want_time);
  EXPECT_FALSE(os_file_date_time("C:\\FILES\\MISSING.ZIP", date, time));
  // An unmapped drive fails just as a missing file does.
  EXPECT_FALSE(os_file_date_time("D:\\FILES\\GAME.ZIP", date, time));
}

TEST_F(DosFindTest, TimeToDosClampsToTheWordsRange) {
  struct Case {
    long long t;
    uint16_t date, time;
  } cases[] = {
      {0, (0 << 9) | (1 << 5) | 1, 0},                   // before 1980
      {315532800, (0 << 9) | (1 << 5) | 1, 0},           // 1980-01-01 00:00:00
      {347155200, (1 << 9) | (1 << 5) | 1, 0},                 // 1981-01-01 00:00:00
      {4354819198, (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},
      {4354819200, (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},  // past 2107
  };
  for (const Case& c : cases) {
    // Both words start at 1, so a case expecting 0 shows that the function really wrote them.
    uint16_t date = 1, time = 1;
    os_time_to_dos(c.t, date, time);
    EXPECT_EQ(date, c.date) << c.t;
    EXPECT_EQ(time, c.time) << c.t;
  }
}

TEST_F(DosFindTest, ExistenceAndDirectoryServices) {
  EXPECT_TRUE(os_exists("C:\\FILES\\GAME.ZIP"));
  EXPECT_TRUE(os_exists("C:\\FILES\\SUB"));
  // A dangling link counts as not existing.
  EXPECT_FALSE(os_exists("C:\\FILES\\DANGLE.ZIP"));
  EXPECT_FALSE(os_exists("D:\\FILES"));
  EXPECT_TRUE(os_is_directory("C:\\FILES\\sub"));
  EXPECT_TRUE(os_is_directory("C:\\"));
  EXPECT_FALSE(os_is_directory("C:\\FILES\\GAME.ZIP"));

  // `$` is allowed in a DOS name. The host directory is created under the upper-case spelling.
  ASSERT_TRUE(os_make_dir("C:\\FILES\\TMP1.$$$"));
  EXPECT_TRUE(path_exists(bbs / "files/TMP1.$$$"));
  EXPECT_FALSE(os_make_dir("C:\\FILES\\TMP1.$$$"));  // exists already
  write_file(bbs / "files/TMP1.$$$/x", "");
  EXPECT_FALSE(os_remove_dir("C:\\FILES\\TMP1.$$$"));  // not empty
  EXPECT_FALSE(os_delete_file("C:\\FILES\\TMP1.$$$"));  // a directory is no file
  // The lower-case DOS path still finds the upper-case directory and the host file x.
  ASSERT_TRUE(os_delete_file("C:\\files\\tmp1.$$$\\X"));
  EXPECT_TRUE(os_remove_dir("c:\\files\\tmp1.$$$"));
  EXPECT_FALSE(path_exists(bbs / "files/TMP1.$$$"));
  EXPECT_FALSE(os_delete_file("C:\\FILES\\MISSING.ZIP"));
  // No directory can be made on an unmapped drive.
  EXPECT_FALSE(os_make_dir("D:\\NEW"));
}

}  // namespace
