/*
 * Finds the host directory entry for a name DOS gave. It tries the exact name, then the UTF-8
 * spelling of a name with high bytes, then a directory scan. The scan matches ignoring ASCII case
 * or, for high-byte names, by the DOS names os_dos_names reads from each entry. The first match
 * ends the scan, so directory order decides among several.
 */
#include "os/host_dir.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

#include "os/ascii.h"
#include "os/cp437.h"
#include "os/host_names.h"

namespace {

// Only A-Z fold; bytes from 0x80 up compare exactly, so CP437 letters match through DOS names
// instead.
char fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool has_high_bytes(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return true;
  return false;
}

bool exists(const std::string& dir, const std::string& name) {
  // Adds a slash only when dir lacks one; dir must not be empty.
  std::string full = dir.back() == '/' ? dir + name : dir + "/" + name;
  struct stat st;
  // lstat, so a dangling link still counts as present.
  return lstat(full.c_str(), &st) == 0;
}

// True when a DOS name of the host entry is the CP437 name (a-z in any case).
bool dos_name_is(const char* host, const std::string& cp437_upper) {
  DosNames names;
  // Dot-prefixed host entries never match, and neither does an entry with no DOS name.
  if (!os_dos_names(host, names) || names.hidden) return false;
  return cp437_upper == names.name || cp437_upper == names.alt;
}

}  // namespace

bool host_name_equal_nocase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

bool host_dir_lookup(const std::string& dir, const std::string& name, std::string& found) {
  if (exists(dir, name)) {
    found = name;
    return true;
  }
  // A name with CP437 letters may be on the host in its UTF-8 spelling.
  const bool cp437 = has_high_bytes(name);
  if (cp437 && os_host_name_form() != HostNameForm::cp437) {
    std::string utf8 = cp437_to_utf8(name);
    if (exists(dir, utf8)) {
      found = utf8;
      return true;
    }
  }
  std::string upper = name;
  // Upper-cased for comparing with DOS names, which os_dos_names gives in upper case.
  ascii_upper_in_place(upper);
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  bool ok = false;
  while (struct dirent* e = readdir(d)) {
    if (host_name_equal_nocase(e->d_name, name) || (cp437 && dos_name_is(e->d_name, upper))) {
      found = e->d_name;
      ok = true;
      break;
    }
  }
  closedir(d);
  return ok;
}
