#include "os/host_dir.h"

#include <dirent.h>
#include <sys/stat.h>

namespace {

char fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

}  // namespace

bool host_name_equal_nocase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

bool host_dir_lookup(const std::string& dir, const std::string& name, std::string& found) {
  std::string full = dir.back() == '/' ? dir + name : dir + "/" + name;
  struct stat st;
  if (lstat(full.c_str(), &st) == 0) {
    found = name;
    return true;
  }
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  bool ok = false;
  while (struct dirent* e = readdir(d)) {
    if (host_name_equal_nocase(e->d_name, name)) {
      found = e->d_name;
      ok = true;
      break;
    }
  }
  closedir(d);
  return ok;
}
