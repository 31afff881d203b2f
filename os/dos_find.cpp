#include "os/dos_find.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>

#include "os/ascii.h"
#include "os/cp437.h"
#include "os/dos_path.h"
#include "os/host_names.h"

struct FindState {
  DIR* dir = nullptr;
  std::string host_dir;
  char pattern[11];  // FCB form: 8 name + 3 extension bytes, blank-padded, '?' = any
  unsigned mask = 0;
  bool probe = false;  // a name without wildcards: report at most one entry
};

namespace {

// Searches that failed so far, process-wide: a drive's availability is
// looked at again once it grows.
unsigned long g_find_failures = 0;

// FCB form of a name or pattern: name up to the first dot into 8 bytes, the
// extension into 3, '*' fills the rest of its field with '?', blanks pad.
void to_fcb(const std::string& s, char fcb[11]) {
  std::memset(fcb, ' ', 11);
  size_t i = 0;
  for (int n = 0; i < s.size() && s[i] != '.'; i++) {
    if (s[i] == '*') {
      while (n < 8) fcb[n++] = '?';
    } else if (n < 8) {
      fcb[n++] = ascii_upper(s[i]);
    }
  }
  if (i < s.size() && s[i] == '.') i++;
  for (int n = 8; i < s.size() && s[i] != '.'; i++) {
    if (s[i] == '*') {
      while (n < 11) fcb[n++] = '?';
    } else if (n < 11) {
      fcb[n++] = ascii_upper(s[i]);
    }
  }
}

bool fcb_match(const char pattern[11], const char name[11]) {
  for (int i = 0; i < 11; i++)
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  return true;
}

std::string join(const std::string& dir, const char* name) {
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Fills out from the host entry name in state's directory when it is
// reportable and matches the pattern and the attribute mask.
bool entry_matches(const FindState& s, const char* host_name, FindData& out) {
  DosNames names;
  if (!os_dos_names(host_name, names)) return false;
  char fcb[11];
  to_fcb(names.name, fcb);
  bool matches = fcb_match(s.pattern, fcb);
  if (!matches && names.alt[0]) {
    to_fcb(names.alt, fcb);
    matches = fcb_match(s.pattern, fcb);
  }
  if (!matches) return false;
  const bool hidden = names.hidden;

  // Relative to the open directory while listing it: no path to build and
  // no walk of the whole path for each entry.
  struct stat st;
  int rc = s.dir ? fstatat(dirfd(s.dir), host_name, &st, 0) : stat(join(s.host_dir, host_name).c_str(), &st);
  if (rc != 0) return false;  // e.g. a dangling link
  uint8_t attrib = 0;
  if (S_ISDIR(st.st_mode)) {
    attrib |= ATTR_DIRECTORY;
  } else if (S_ISREG(st.st_mode)) {
    attrib |= ATTR_ARCHIVE;
  } else {
    return false;  // devices, pipes and sockets are not files to DOS
  }
  if (!(st.st_mode & S_IWUSR)) attrib |= ATTR_READONLY;
  if (hidden) attrib |= ATTR_HIDDEN;
  if (attrib & (ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY) & ~s.mask) return false;

  std::memcpy(out.name, names.name, sizeof out.name);
  std::memcpy(out.alt_name, names.alt, sizeof out.alt_name);
  out.attrib = attrib;
  out.size = S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0;
  os_time_to_dos((long long)st.st_mtime, out.date, out.time);
  return true;
}

bool next_from_dir(FindState& s, FindData& out) {
  while (struct dirent* e = readdir(s.dir))
    if (entry_matches(s, e->d_name, out)) return true;
  return false;
}

bool has_wildcards(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

}  // namespace

FindState* os_find_first(const std::string& pattern, unsigned attrib_mask, FindData& out) {
  size_t cut = pattern.find_last_of("\\/");
  if (cut == std::string::npos && os_has_drive(pattern)) cut = 1;  // "C:*.*"
  std::string dir_part = cut == std::string::npos ? "" : pattern.substr(0, cut + 1);
  std::string last = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
  if (last.empty()) return nullptr;

  FindState* s = new FindState;
  if (dir_part.empty()) {
    s->host_dir.assign(1, '.');  // the current directory
  } else if (!os_resolve(dir_part, s->host_dir)) {
    delete s;
    ++g_find_failures;
    return nullptr;
  }
  to_fcb(last, s->pattern);
  s->mask = attrib_mask;
  s->probe = !has_wildcards(last);

  // Existence probe: try the name as written first, so an exact host match
  // wins over other spellings of the same DOS name, then its UTF-8 spelling.
  if (s->probe && last.size() <= 12 && entry_matches(*s, last.c_str(), out)) return s;
  if (s->probe && last.size() <= 12 && os_host_name_form() != HostNameForm::cp437) {
    std::string utf8 = cp437_to_utf8(last);
    if (utf8 != last && entry_matches(*s, utf8.c_str(), out)) return s;
  }

  s->dir = opendir(s->host_dir.c_str());
  if (!s->dir) ++g_find_failures;
  if (s->dir && next_from_dir(*s, out)) return s;
  os_find_close(s);
  return nullptr;
}

unsigned long os_find_failures() { return g_find_failures; }

std::vector<std::string> os_find_non_dos_names(const std::string& dos_dir) {
  std::vector<std::string> names;
  std::string host;
  if (!os_resolve(dos_dir, host)) return names;
  DIR* dir = opendir(host.c_str());
  if (!dir) return names;
  while (struct dirent* e = readdir(dir)) {
    DosNames dos;
    if (e->d_name[0] == '.' || os_dos_names(e->d_name, dos)) continue;
    struct stat st;
    if (fstatat(dirfd(dir), e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode)) names.push_back(e->d_name);
  }
  closedir(dir);
  return names;
}

bool os_find_next(FindState* state, FindData& out) {
  if (!state) return false;
  if (!state->probe && state->dir && next_from_dir(*state, out)) return true;
  os_find_close(state);
  return false;
}

void os_find_close(FindState* state) {
  if (!state) return;
  if (state->dir) closedir(state->dir);
  delete state;
}

bool os_file_date_time(const std::string& path, uint16_t& date, uint16_t& time) {
  std::string host;
  struct stat st;
  if (!os_resolve(path, host) || stat(host.c_str(), &st) != 0) return false;
  os_time_to_dos((long long)st.st_mtime, date, time);
  return true;
}

bool os_exists(const std::string& path) {
  std::string host;
  struct stat st;
  return os_resolve(path, host) && stat(host.c_str(), &st) == 0;
}

bool os_is_directory(const std::string& path) {
  std::string host;
  struct stat st;
  return os_resolve(path, host) && stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

DirState os_dir_state(const std::string& path) {
  std::string host;
  struct stat st;
  if (!os_resolve(path, host) || stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    ++g_find_failures;
    return DirState::missing;
  }
  DIR* dir = opendir(host.c_str());
  if (!dir) {
    ++g_find_failures;
    return DirState::unreadable;
  }
  DirState state = DirState::empty;
  errno = 0;
  while (struct dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      state = DirState::has_entries;
      break;
    }
  }
  if (state == DirState::empty && errno != 0) {  // the listing broke off
    ++g_find_failures;
    state = DirState::unreadable;
  }
  closedir(dir);
  return state;
}

bool os_delete_file(const std::string& path) {
  std::string host;
  return os_resolve(path, host) && unlink(host.c_str()) == 0;
}

bool os_make_dir(const std::string& path) {
  std::string host;
  return os_resolve(path, host) && mkdir(host.c_str(), 0777) == 0;
}

bool os_remove_dir(const std::string& path) {
  std::string host;
  return os_resolve(path, host) && rmdir(host.c_str()) == 0;
}

void os_time_to_dos(long long epoch_seconds, uint16_t& date, uint16_t& time) {
  time_t t = (time_t)epoch_seconds;
  struct tm tm;
  if (!localtime_r(&t, &tm) || tm.tm_year < 80) {
    date = (1 << 5) | 1;  // 1 January 1980, 00:00:00
    time = 0;
    return;
  }
  if (tm.tm_year > 80 + 127) {  // past the last date the word can hold
    date = uint16_t((127 << 9) | (12 << 5) | 31);
    time = uint16_t((23 << 11) | (59 << 5) | 29);
    return;
  }
  date = uint16_t(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  time = uint16_t((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}
