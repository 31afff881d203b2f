#include "os/dir_identity.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "os/dos_path.h"

namespace {

// The real host path (every link followed); "" when it cannot be had.
std::string real_path(const std::string& host) {
  char* real = realpath(host.c_str(), nullptr);
  if (!real) return std::string();
  std::string out(real);
  std::free(real);
  return out;
}

bool is_below(const std::string& path, const std::string& root) {
  if (root == "/") return true;
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

}  // namespace

bool os_directory_identity(const std::string& dos_path, DirIdentity& id) {
  if (!os_has_drive(dos_path)) return false;
  std::string host;
  struct stat st;
  if (!os_resolve(dos_path, host) || stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  id.device = (unsigned long long)st.st_dev;
  id.inode = (unsigned long long)st.st_ino;
  std::string real = real_path(host);
  std::string root = real_path(os_drive_root(dos_path[0]));
  id.inside_drive = !real.empty() && !root.empty() && is_below(real, root);
  return true;
}
