// Host names as DOS names: the CP437 table both ways, the two readings of a
// host name under each V_HOSTNAMES form, and path resolution through them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "os/cp437.h"
#include "os/dos_find.h"
#include "os/dos_path.h"
#include "os/host_names.h"
#include "tests/test_support.h"

namespace {

void use_form(const char* value) {
  if (value)
    setenv("V_HOSTNAMES", value, 1);
  else
    unsetenv("V_HOSTNAMES");
  os_reload_host_name_form();
}

class HostNamesTest : public testing::Test {
 protected:
  void TearDown() override { use_form(nullptr); }
};

TEST_F(HostNamesTest, EveryCp437ByteGoesToUnicodeAndBack) {
  for (int b = 0; b < 256; b++) {
    std::string byte(1, static_cast<char>(b));
    std::string back;
    ASSERT_TRUE(cp437_from_utf8(cp437_to_utf8(byte), back)) << b;
    EXPECT_EQ(back, byte) << b;
  }
  EXPECT_EQ(cp437_to_utf8("CAF\x90"), "CAF\xC3\x89");                  // É
  EXPECT_EQ(cp437_to_utf8("\xB0\xE1\xFE"), "\xE2\x96\x91\xC3\x9F\xE2\x96\xA0");  // ░ß■
}

TEST_F(HostNamesTest, TextsThatAreNotUtf8OrHaveNoCp437CharacterAreRefused) {
  const char* refused[] = {
      "CAF\x90",             // a CP437 byte, not UTF-8
      "\xC3",                // cut short
      "\xC0\x81",            // overlong
      "\xED\xA0\x80",        // surrogate
      "\xF4\x90\x80\x80",    // beyond U+10FFFF
      "\xE2\x82\xAC",        // the euro sign: not in CP437
      "e\xCC\x81",           // e and a combining accent: not in CP437
  };
  for (const char* text : refused) {
    std::string out;
    EXPECT_FALSE(cp437_from_utf8(text, out)) << text;
  }
}

TEST_F(HostNamesTest, DosNamesOfAHostNameUnderEachForm) {
  struct Case {
    const char* host;
    const char* form;
    const char* name;  // nullptr: no DOS name
    const char* alt;
  } cases[] = {
      {"game.zip", "both", "GAME.ZIP", ""},
      {"game.zip", "utf8", "GAME.ZIP", ""},
      {"game.zip", "cp437", "GAME.ZIP", ""},
      {"caf\xC3\xA9.zip", "both", "CAF\x82.ZIP", "CAF\xC3\xA9.ZIP"},  // é in UTF-8: its CP437 spelling, and its bytes
      {"CAF\xC3\x89.ZIP", "utf8", "CAF\x90.ZIP", ""},
      {"CAF\xC3\x89.ZIP", "cp437", "CAF\xC3\x89.ZIP", ""},
      {"CAF\x90.ZIP", "both", "CAF\x90.ZIP", ""},  // CP437 bytes
      {"CAF\x90.ZIP", "cp437", "CAF\x90.ZIP", ""},
      {"CAF\x90.ZIP", "utf8", nullptr, ""},
      {"\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89.ZIP", "both", "\x90\x90\x90\x90\x90.ZIP", ""},  // 10 bytes, 5 letters
      {"\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89.ZIP", "cp437", nullptr, ""},
      {"\xE2\x82\xAC.ZIP", "both", "\xE2\x82\xAC.ZIP", ""},  // no CP437 euro: its bytes only
      {"\xE2\x82\xAC.ZIP", "utf8", nullptr, ""},
      {"Long name.zip", "both", nullptr, ""},
      {"\xE2\x98\xBA.ZIP", "utf8", nullptr, ""},  // a smiley: CP437 has none in names
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.host) + " " + c.form);
    use_form(c.form);
    DosNames names;
    ASSERT_EQ(os_dos_names(c.host, names), c.name != nullptr);
    if (!c.name) continue;
    EXPECT_STREQ(names.name, c.name);
    EXPECT_STREQ(names.alt, c.alt);
  }
}

TEST_F(HostNamesTest, FormValues) {
  HostNameForm form;
  for (const char* good : {"cp437", "UTF8", "Both", ""}) EXPECT_TRUE(os_parse_host_name_form(good, form)) << good;
  for (const char* bad : {"utf-8", "latin1", "both "}) EXPECT_FALSE(os_parse_host_name_form(bad, form)) << bad;
}

// A directory and a file written in UTF-8 are reached through their CP437
// names, by a search and by path resolution, unless only cp437 counts.
TEST_F(HostNamesTest, Utf8NamesOnDiskAnswerToTheirCp437Names) {
  TempDir drive;
  write_file(drive / "CAF\xC3\x89/d\xC3\xA9j\xC3\xA0.zip", "abc");
  setenv("V_DRIVES", ("C=" + drive.path).c_str(), 1);
  os_reload_drive_map();
  for (const char* form : {"both", "utf8", "cp437"}) {
    SCOPED_TRACE(form);
    use_form(form);
    const bool reads_utf8 = std::string(form) != "cp437";
    FindData fd;
    FindState* s = os_find_first("C:\\CAF\x90\\D\x82J\x85.ZIP", 0, fd);
    EXPECT_EQ(s != nullptr, reads_utf8);
    if (s) {
      EXPECT_STREQ(fd.name, "D\x82J\x85.ZIP");
    }
    os_find_close(s);
    std::string host;
    ASSERT_TRUE(os_resolve("C:\\CAF\x90\\D\x82J\x85.ZIP", host));
    EXPECT_EQ(path_exists(host), reads_utf8) << host;
  }
  unsetenv("V_DRIVES");
  os_reload_drive_map();
}

// The files a search never returns, for the lost-file search to name.
TEST_F(HostNamesTest, HostFilesThatAreNoDosName) {
  TempDir drive;
  for (const char* name : {"ok.zip", "CAF\x90.ZIP", "Long name.zip", ".hidden name.zip"}) write_file(drive / name, "");
  make_dirs(drive / "Long directory");
  setenv("V_DRIVES", ("C=" + drive.path).c_str(), 1);
  os_reload_drive_map();
  struct Case {
    const char* form;
    std::vector<std::string> names;
  } cases[] = {{"both", {"Long name.zip"}}, {"utf8", {"CAF\x90.ZIP", "Long name.zip"}}};
  for (const Case& c : cases) {
    use_form(c.form);
    std::vector<std::string> names = os_find_non_dos_names("C:\\");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.names) << c.form;
  }
  unsetenv("V_DRIVES");
  os_reload_drive_map();
}

}  // namespace
