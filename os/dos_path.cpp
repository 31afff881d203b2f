#include "os/dos_path.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "os/host_dir.h"
#include "os/ascii.h"

namespace {

// The drive map read from V_DRIVES once per process (os_reload_drive_map
// reads it again): every path the run resolves goes through it, from every
// layer, so it is a process-wide cache, not state of one caller.
// Host directory of each drive letter A..Z ("" = not mapped).
std::string g_drive_root[26];
bool g_drive_map_loaded = false;
// Entries of V_DRIVES that do not read as "L=/host/dir".
std::vector<std::string> g_bad_entries;

void ensure_drive_map() {
  if (!g_drive_map_loaded) os_reload_drive_map();
}

int drive_index(char letter) {
  letter = ascii_upper(letter);
  return letter >= 'A' && letter <= 'Z' ? letter - 'A' : -1;
}

std::string trim_blanks(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) b++;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) e--;
  return s.substr(b, e - b);
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

std::vector<std::string> split_components(const std::string& s) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : s) {
    if (is_separator(c)) {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

std::string join(const std::string& base, const std::string& name) {
  if (base.empty()) return name;
  if (base.back() == '/') return base + name;
  return base + "/" + name;
}

}  // namespace

void os_reload_drive_map() {
  for (auto& r : g_drive_root) r.clear();
  g_bad_entries.clear();
  g_drive_map_loaded = true;
  const char* env = std::getenv("V_DRIVES");
  if (!env) return;
  std::string map(env);
  size_t start = 0;
  while (start <= map.size()) {
    size_t end = map.find(';', start);
    if (end == std::string::npos) end = map.size();
    std::string entry = trim_blanks(map.substr(start, end - start));
    start = end + 1;
    // "L=/host/dir"; anything else maps nothing and is kept to be named.
    if (entry.empty()) continue;
    int idx = entry.size() >= 3 && entry[1] == '=' ? drive_index(entry[0]) : -1;
    std::string root = idx < 0 ? std::string() : trim_blanks(entry.substr(2));
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (root.empty()) {
      g_bad_entries.push_back(entry);
      continue;
    }
    g_drive_root[idx] = root;
  }
}

std::vector<std::string> os_drive_map_bad_entries() {
  ensure_drive_map();
  return g_bad_entries;
}

bool os_drive_mapped(char letter) { return !os_drive_root(letter).empty(); }

std::string os_drive_root(char letter) {
  ensure_drive_map();
  int idx = drive_index(letter);
  return idx < 0 ? std::string() : g_drive_root[idx];
}

bool os_has_drive(const std::string& path) {
  return path.size() >= 2 && drive_index(path[0]) >= 0 && path[1] == ':';
}

bool os_has_drive(const char* path) { return drive_index(path[0]) >= 0 && path[1] == ':'; }

bool os_resolve(const std::string& path, std::string& host_path) {
  std::string base;  // the part ".." never climbs above
  std::string rest;
  if (os_has_drive(path)) {
    base = os_drive_root(path[0]);
    if (base.empty()) return false;
    rest = path.substr(2);  // "C:X" is taken relative to the drive root
  } else if (!path.empty() && is_separator(path[0])) {
    base = "/";
    rest = path;
  } else {
    rest = path;  // relative to the current directory
  }

  std::vector<std::string> parts;  // resolved components below base
  bool missing = false;            // a component did not exist: keep the rest as written
  for (const std::string& comp : split_components(rest)) {
    if (comp == ".") continue;
    if (comp == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (base.empty()) {
        parts.push_back("..");  // a relative host path may climb out of the current directory
      }
      // otherwise: already at the drive or host root; stay there
      continue;
    }
    if (missing) {
      parts.push_back(comp);
      continue;
    }
    std::string dir = base;
    for (const std::string& p : parts) dir = join(dir, p);
    std::string found;
    if (host_dir_lookup(dir.empty() ? "." : dir, comp, found)) {
      parts.push_back(found);
    } else {
      missing = true;
      parts.push_back(comp);
    }
  }

  std::string out = base;
  for (const std::string& p : parts) out = join(out, p);
  if (out.empty()) out = ".";
  host_path = out;
  return true;
}

void os_split_path(const std::string& path, std::string& drive, std::string& dir,
                   std::string& name, std::string& ext) {
  drive.clear();
  dir.clear();
  name.clear();
  ext.clear();
  size_t pos = 0;
  if (os_has_drive(path)) {
    drive = path.substr(0, 2);
    pos = 2;
  }
  size_t last_sep = std::string::npos;
  for (size_t i = pos; i < path.size(); i++)
    if (is_separator(path[i])) last_sep = i;
  size_t name_start = pos;
  if (last_sep != std::string::npos) {
    dir = path.substr(pos, last_sep + 1 - pos);
    name_start = last_sep + 1;
  }
  std::string file = path.substr(name_start);
  // "." and ".." are names, not a name with an extension.
  if (file == "." || file == "..") {
    name = file;
    return;
  }
  size_t dot = file.rfind('.');
  if (dot == std::string::npos) {
    name = file;
  } else {
    name = file.substr(0, dot);
    ext = file.substr(dot);
  }
}
