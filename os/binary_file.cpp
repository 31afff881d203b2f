#include "os/binary_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "os/dos_path.h"
#include "os/disk_ops.h"
#include "os/file_ops.h"

namespace {

// Descriptors written since the last os_flush_all; a close removes its own,
// so a flush never touches a descriptor that was closed (or reused).
std::vector<int>& dirty_fds() {
  // Never destroyed: the exit handler closes files after static objects
  // made during the run are gone.
  static std::vector<int>* fds = new std::vector<int>;
  return *fds;
}

void mark_dirty(int fd) {
  auto& fds = dirty_fds();
  if (std::find(fds.begin(), fds.end(), fd) == fds.end()) fds.push_back(fd);
}

void forget_dirty(int fd) {
  auto& fds = dirty_fds();
  fds.erase(std::remove(fds.begin(), fds.end(), fd), fds.end());
}

}  // namespace

namespace {

// Opens host only when it is a regular file: without blocking on a pipe or
// a device (O_NONBLOCK, dropped once the file is known to be regular), and
// without following a final link when no_follow.
bool open_regular(BinFile& f, const std::string& path, bool read_only, bool no_follow) {
  f.fd = -1;
  f.read_only = read_only;
  f.dirty = false;
  std::string host;
  if (!os_resolve(path, host)) return false;
  int fd;
  do {
    fd = open(host.c_str(), (read_only ? O_RDONLY : O_RDWR) | O_NONBLOCK | O_CLOEXEC | (no_follow ? O_NOFOLLOW : 0));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat st;
  int flags = fcntl(fd, F_GETFL);
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return false;
  }
  f.fd = fd;
  return true;
}

}  // namespace

bool os_bin_open(BinFile& f, const std::string& path, bool read_only) {
  return open_regular(f, path, read_only, false);
}

bool os_bin_open_entry(BinFile& f, const std::string& path, bool read_only) {
  return open_regular(f, path, read_only, true);
}

bool os_bin_identity(BinFile& f, uint64_t& inode, uint64_t& device) {
  struct stat st;
  if (f.fd < 0 || fstat(f.fd, &st) != 0) return false;
  inode = (uint64_t)st.st_ino;
  device = (uint64_t)st.st_dev;
  return true;
}

bool os_bin_close(BinFile& f) {
  if (f.fd < 0) return false;
  forget_dirty(f.fd);
  // No retry on EINTR: the descriptor is released either way on Linux.
  int rc = close(f.fd);
  f.fd = -1;
  f.dirty = false;
  return rc == 0;
}

bool os_bin_seek(BinFile& f, uint32_t pos) {
  if (f.fd < 0) return false;
  return lseek(f.fd, (off_t)pos, SEEK_SET) == (off_t)pos;
}

namespace {

// Reads up to len bytes at pos (-1: the current position), retrying after
// signals; the count read (short at the end of the file), -1 on error.
long read_at(BinFile& f, off_t pos, void* buf, size_t len) {
  if (f.fd < 0) return -1;
  size_t done = 0;
  while (done < len) {
    char* at = (char*)buf + done;
    ssize_t n = pos < 0 ? read(f.fd, at, len - done) : pread(f.fd, at, len - done, pos + (off_t)done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;  // end of file
    done += (size_t)n;
  }
  return (long)done;
}

// Writes len bytes at pos (-1: the current position) as one disk write;
// len, or -1 when any of it was refused (an error, or a device that takes
// nothing: disk full).
long write_at(BinFile& f, off_t pos, const void* buf, size_t len) {
  if (f.fd < 0 || f.read_only) return -1;
  long done = os_disk.write(f.fd, pos, buf, len);
  if (done > 0) {
    f.dirty = true;
    mark_dirty(f.fd);
  }
  return done == (long)len ? done : -1;
}

}  // namespace

long os_bin_read(BinFile& f, void* buf, size_t len) { return read_at(f, -1, buf, len); }

long os_bin_write(BinFile& f, const void* buf, size_t len) { return write_at(f, -1, buf, len); }

long os_bin_pread(BinFile& f, uint32_t pos, void* buf, size_t len) { return read_at(f, (off_t)pos, buf, len); }

long os_bin_pwrite(BinFile& f, uint32_t pos, const void* buf, size_t len) {
  return write_at(f, (off_t)pos, buf, len);
}

long long os_bin_size(BinFile& f) {
  struct stat st;
  if (f.fd < 0 || fstat(f.fd, &st) != 0) return -1;
  return (long long)st.st_size;
}

bool os_flush_all() {
  bool ok = true;
  for (int fd : dirty_fds()) {
    if (!os_disk.sync(fd)) ok = false;
  }
  dirty_fds().clear();
  return ok;
}
