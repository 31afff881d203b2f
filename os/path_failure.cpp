#include "os/path_failure.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "os/dos_path.h"

namespace {

// Directory part of a host path ("." for a bare name).
std::string parent_of(const std::string& host) {
  size_t slash = host.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return host.substr(0, slash);
}

// errno of opening host with flags (non-blocking, so a FIFO cannot hold
// the look); 0 when it opens.
int open_error(const std::string& host, int flags) {
  int fd;
  do {
    fd = open(host.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  close(fd);
  return 0;
}

// errno of a missing entry's directory: missing, not a directory, or not
// writable; 0 when it would take a new entry.
int parent_error(const std::string& host) {
  std::string parent = parent_of(host);
  struct stat st;
  if (stat(parent.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  if (access(parent.c_str(), W_OK | X_OK) != 0) return errno;
  return 0;
}

}  // namespace

PathFailure os_open_failure(const std::string& path, const char* mode) {
  PathFailure out;
  if (!os_resolve(path, out.host_path)) {
    out.host_path.clear();
    return out;
  }
  bool reads = mode && mode[0] == 'r';
  bool writes = !mode || mode[0] != 'r' || std::strchr(mode, '+');
  struct stat st;
  if (stat(out.host_path.c_str(), &st) != 0) {
    int err = errno;
    // A file to be written may be missing as long as its directory takes it.
    out.error = (!reads && err == ENOENT) ? parent_error(out.host_path) : err;
    return out;
  }
  if (S_ISDIR(st.st_mode)) {
    out.error = EISDIR;
    return out;
  }
  out.error = open_error(out.host_path, writes ? (reads ? O_RDWR : O_WRONLY) : O_RDONLY);
  return out;
}

PathFailure os_make_dir_failure(const std::string& path) {
  PathFailure out;
  if (!os_resolve(path, out.host_path)) {
    out.host_path.clear();
    return out;
  }
  struct stat st;
  if (lstat(out.host_path.c_str(), &st) == 0) {
    out.error = EEXIST;
    return out;
  }
  out.error = parent_error(out.host_path);
  return out;
}

std::string os_error_text(int error) { return std::strerror(error); }
