/*
 * Splits configuration text into trimmed key and value lines and stops at the first fault,
 * returning it with its 1-based line number. config_name derives a short name from a path.
 */
#include "run/config_file.h"

#include <string>
#include <vector>

namespace {

// Carriage returns count as blanks, so lines ending in CR LF trim like lines ending in LF.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string trimmed(const std::string& s) {
  size_t begin = 0, end = s.size();
  while (begin < end && is_blank(s[begin])) begin++;
  while (end > begin && is_blank(s[end - 1])) end--;
  return s.substr(begin, end - begin);
}

}  // namespace

ConfigFault parse_config_text(const std::string& text, ConfigFile& config) {
  config.lines.clear();
  size_t at = 0;
  int number = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = trimmed(text.substr(at, end - at));
    // The last line without a newline sets end to text.size(), so at moves past the size and the
    // loop ends. A final newline adds no empty line.
    at = end + 1;
    number++;
    if (line.empty() || line[0] == '#') continue;
    if (line.find('\0') != std::string::npos) return {number, "a NUL byte: this is no text file"};
    size_t equals = line.find('=');
    if (equals == std::string::npos) return {number, "expected key = value"};
    ConfigLine entry{trimmed(line.substr(0, equals)), trimmed(line.substr(equals + 1)), number};
    if (entry.key.empty()) return {number, "no key before \"=\""};
    // Each new key is compared with every key accepted so far. The fault names the line where the
    // key first appeared.
    for (const ConfigLine& earlier : config.lines)
      if (earlier.key == entry.key)
        return {number, "duplicate key \"" + entry.key + "\" (first on line " + std::to_string(earlier.line) + ")"};
    config.lines.push_back(entry);
  }
  return {};
}

std::string config_name(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string ending = ".conf";
  // The name must be longer than the ending, so a file named just ".conf" keeps its whole name.
  // Slash and backslash both end a directory part.
  if (name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
    name.resize(name.size() - ending.size());
  return name;
}
