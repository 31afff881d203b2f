/*
 * Wraps getcwd, access and chdir for host directories.
 */
#include "os/workdir.h"

#include <limits.h>
#include <unistd.h>

std::string os_current_dir() {
  char buf[PATH_MAX];
  if (!getcwd(buf, sizeof buf)) return "";
  std::string dir = buf;
  // A trailing slash lets a file name be appended directly, so /srv comes back as /srv/.
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

bool os_dir_writable(const std::string& dir) {
  return !dir.empty() && access(dir.c_str(), W_OK | X_OK) == 0;
}

bool os_change_dir(const std::string& dir) { return chdir(dir.c_str()) == 0; }
