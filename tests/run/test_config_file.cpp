// Reading a configuration file's lines, and the words its settings stand for.
#include <gtest/gtest.h>

#include <cstring>

#include "run/config_file.h"
#include "run/settings_sources.h"

TEST(ConfigFile, LinesCommentsAndBlanks) {
  ConfigFile c;
  ConfigFault f = parse_config_text("# comment\n\n  update-dates=yes  \n\treport = /a b=c#d\r\nsubjects =\n   # indented\n", c);
  EXPECT_EQ(f.why, "");
  ASSERT_EQ(c.lines.size(), 3u);
  EXPECT_EQ(c.lines[0].key, "update-dates");
  EXPECT_EQ(c.lines[0].value, "yes");
  EXPECT_EQ(c.lines[0].line, 3);
  EXPECT_EQ(c.lines[1].value, "/a b=c#d");  // the value runs to the end of the line
  // An empty value still makes a line.
  EXPECT_EQ(c.lines[2].value, "");
  EXPECT_EQ(c.lines[2].line, 5);
}

// A duplicate key is reported at the line of the repeat, and the message names the line of its
// first use.
TEST(ConfigFile, FaultsNameTheirLine) {
  const struct {
    const char* text;
    int line;
    const char* why;
  } cases[] = {
      {"a = 1\nb\n", 2, "expected key = value"},
      {"=1\n", 1, "no key before \"=\""},
      {"a = 1\n\nb = 2\na = 3\n", 4, "duplicate key \"a\" (first on line 1)"},
      {"a = 1\nb = x\0y\n", 2, "a NUL byte: this is no text file"},
  };
  for (const auto& k : cases) {
    ConfigFile c;
    // The NUL case needs the length given.
    std::string text(k.text, k.line == 2 && std::string(k.why).find("NUL") != std::string::npos ? 14 : std::strlen(k.text));
    ConfigFault f = parse_config_text(text, c);
    EXPECT_EQ(f.line, k.line) << k.text;
    EXPECT_EQ(f.why, k.why) << k.text;
  }
}

// The directory and a trailing ".conf" are stripped, but a name that is only ".conf" stays whole,
// and a path ending in a slash gives "".
TEST(ConfigFile, NameFromThePath) {
  EXPECT_EQ(config_name("/etc/zanchk/mybbs.conf"), "mybbs");
  EXPECT_EQ(config_name("mybbs.conf"), "mybbs");
  EXPECT_EQ(config_name("/etc/zanchk/night"), "night");
  EXPECT_EQ(config_name("/etc/zanchk/.conf"), ".conf");
  EXPECT_EQ(config_name("/etc/zanchk/"), "");
}

TEST(ConfigFile, SettingsStandForTheirSwitchWords) {
  ConfigFile c;
  c.path = "x.conf";
  ASSERT_EQ(parse_config_text("update-dates = no\nquiet = yes\nmissing = delete\nareas = 1,2\ndrives = C=/srv\n"
                              "switches = /D  /S3\nreport = a b.jsonl\n",
                              c)
                .why,
            "");
  std::vector<std::string> words;
  // Yes and no settings become --key and --no-key, and the others become --key=value. Each word of
  // switches becomes a word of its own, drives yields none, and every word keeps its source line.
  for (const SwitchWord& w : config_switch_words(c)) {
    EXPECT_EQ(w.source, WordSource::config_file);
    words.push_back(w.text + "@" + std::to_string(w.line));
  }
  EXPECT_EQ(words, (std::vector<std::string>{"--no-update-dates@1", "--quiet@2", "--missing=delete@3", "--areas=1,2@4",
                                             "/D@6", "/S3@6", "--report=a b.jsonl@7"}));
  // Every line accepted above also has no fault of its own.
  for (const ConfigLine& l : c.lines) EXPECT_EQ(config_line_fault(l), "") << l.key;
}

// Values a line takes that no classic letter does, and those it refuses.
TEST(ConfigFile, LineFaults) {
  const struct {
    const char* key;
    const char* value;
    const char* why;  // "" when taken
  } cases[] = {
      {"areas", "all", ""},
      {"areas", "1,2", ""},
      {"areas", "al", "bad value \"al\" for areas: "},
      {"exclude-volumes", "", ""},
      {"missing", "offline", ""},
      {"missing", "yes", "it is offline or delete"},
      {"all-areas", "no", "it is yes"},
      {"hostnames", "UTF8", ""},
      {"drives", "C=/srv/c; d = /mnt", "does not read as L=/host/dir"},
      {"drives", "C=/srv/c; D=/mnt;", ""},
      {"zan", "", "the zan setting needs the ZAN default path"},
      {"temp", "/var/tmp", ""},
      {"switches", "/A1 --report x", ""},
      {"switches", "--config=x", "belongs on the command line"},
      {"show-settings", "yes", "unknown key \"show-settings\""},
      {"help", "yes", "unknown key \"help\""},
  };
  for (const auto& k : cases) {
    // Faults are matched as substrings because a message may go on past the given start. An empty
    // expectation means the line is accepted.
    std::string why = config_line_fault({k.key, k.value, 1});
    if (std::string(k.why).empty()) {
      EXPECT_EQ(why, "") << k.key << " = " << k.value;
    } else {
      EXPECT_NE(why.find(k.why), std::string::npos) << k.key << " = " << k.value << ": " << why;
    }
  }
}
