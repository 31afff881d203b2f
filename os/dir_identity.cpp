/*
 * Identifies the host places behind DOS paths. os_directory_identity resolves a path, stats it for
 * device and inode, and compares realpath results to tell whether it stays within its drive's
 * root. os_same_file_place compares inodes, falling back to the parent directory's inode plus the
 * name.
 */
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
  // The separator check keeps a root of /srv/c from counting /srv/cd as below it; a root of "/"
  // holds everything.
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

// Splits a host path into its directory ("." for a bare name) and name.
void split_host(const std::string& host, std::string& dir, std::string& name) {
  size_t slash = host.find_last_of('/');
  // "x" splits to "." and "x", "/x" to "/" and "x", and "a/" gives an empty name.
  dir = slash == std::string::npos ? "." : slash == 0 ? "/" : host.substr(0, slash);
  name = slash == std::string::npos ? host : host.substr(slash + 1);
}

bool same_inode(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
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
  // False when either real path cannot be had.
  id.inside_drive = !real.empty() && !root.empty() && is_below(real, root);
  return true;
}

bool os_same_file_place(const std::string& a, const std::string& b) {
  std::string ha, hb;
  if (!os_resolve(a, ha) || !os_resolve(b, hb)) return false;
  if (same_inode(ha, hb)) return true;
  std::string dir_a, name_a, dir_b, name_b;
  split_host(ha, dir_a, name_a);
  split_host(hb, dir_b, name_b);
  // An empty name, which comes from a trailing slash, never matches, so this fallback does not
  // take two directories for one file.
  return !name_a.empty() && name_a == name_b && same_inode(dir_a, dir_b);
}
