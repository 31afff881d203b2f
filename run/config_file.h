// A configuration file: "key = value" lines, "#" comment lines, blank
// lines; one setting a line, each key at most once.
#pragma once
#include <string>
#include <vector>

struct ConfigLine {
  std::string key;
  std::string value;  // blanks around it removed; may be empty
  int line = 0;       // 1-based line number in the file
};

struct ConfigFile {
  std::string path;  // as it was named (--config, ZANCHK_CONFIG)
  std::string name;  // the file's name without directory and ".conf": mybbs
  std::vector<ConfigLine> lines;
};

// Why a configuration line cannot be taken, with its line number (0: the
// file as a whole).
struct ConfigFault {
  int line = 0;
  std::string why;  // "" when there is no fault
};

// Splits text into config.lines: blank lines and lines whose first
// non-blank character is "#" are skipped; every other line is key = value
// (blanks and tabs around both removed; a value may hold "=", "#" and
// blanks). A line without "=", with no key, or a key given twice is a
// fault; the first fault is returned and reading stops there.
ConfigFault parse_config_text(const std::string& text, ConfigFile& config);

// The configuration's name from its path: the last part, without a
// ".conf" ending (/etc/zanchk/mybbs.conf gives mybbs).
std::string config_name(const std::string& path);
