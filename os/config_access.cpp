/*
 * Host helpers for configuration. os_read_config_file checks the file with stat before opening it
 * and reading it whole. os_make_dir_path builds missing parents by recursion, and
 * os_make_unique_dir hands a template to mkdtemp.
 */
#include "os/config_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

std::string os_read_config_file(const std::string& path, std::string& text) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  // Only under root does writability by group or others refuse the file; the message names the
  // chmod that clears it.
  if (os_running_as_root() && (st.st_mode & (S_IWGRP | S_IWOTH)))
    return "group or others may write it, and zanchk runs as root (chmod go-w)";
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  text.clear();
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved before close, which may change it.
      int error = errno;
      close(fd);
      return std::strerror(error);
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return "";
}

bool os_running_as_root() { return geteuid() == 0; }

bool os_setenv(const char* name, const std::string& value) { return setenv(name, value.c_str(), 1) == 0; }

bool os_make_dir_path(const std::string& path) {
  struct stat st;
  if (path.empty()) return false;
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  // The search starts before the last byte so that a trailing slash is skipped: for "/a/b/" the
  // parent is "/a". A slash at index 0 means the root, which is not recursed into.
  size_t slash = path.find_last_of('/', path.size() > 1 ? path.size() - 2 : 0);
  if (slash != std::string::npos && slash > 0) os_make_dir_path(path.substr(0, slash));
  if (mkdir(path.c_str(), 0755) == 0) return true;
  // A failed mkdir still counts as success when a directory is there now, such as one made
  // meanwhile.
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool os_make_unique_dir(const std::string& parent, const std::string& prefix, std::string& made) {
  std::string name = parent;
  if (!name.empty() && name.back() != '/') name += '/';
  name += prefix + "XXXXXX";
  std::vector<char> buf(name.begin(), name.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) return false;
  made = buf.data();
  return true;
}
