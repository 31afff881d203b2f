/*
 * Holds the real disk operations as the table that os_disk starts out as. Each entry wraps one
 * system call, retrying after signals where needed. os_disk_real keeps the untouched table for
 * restoring or wrapping.
 */
#include "os/disk_ops.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "os/file_ops.h"

namespace {

long real_write(int fd, long long pos, const void* buf, size_t len) {
  size_t done = 0;
  while (done < len) {
    const char* at = (const char*)buf + done;
    ssize_t n = pos < 0 ? write(fd, at, len - done) : pwrite(fd, at, len - done, (off_t)pos + (off_t)done);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write also ends the loop, so a full disk returns the short count instead of
    // spinning.
    if (n <= 0) break;
    done += (size_t)n;
  }
  return (long)done;
}

bool sync_fd(int fd, bool data_only) {
  // Counted once per call, before any retries.
  os_count_sync();
  int rc;
  do {
    rc = data_only ? fdatasync(fd) : fsync(fd);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

bool real_sync(int fd) { return sync_fd(fd, true); }

bool real_sync_dir(const char* host_dir) {
  int fd = open(host_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = sync_fd(fd, false);
  close(fd);
  return ok;
}

int real_create(const char* host_path, int flags) {
  int fd;
  do {
    fd = open(host_path, flags, 0644);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool real_rename(const char* from, const char* to) { return rename(from, to) == 0; }

// A name that is already gone counts as removed.
bool real_remove(const char* host_path) { return unlink(host_path) == 0 || errno == ENOENT; }

constexpr OsDiskOps kReal = {real_write, real_sync, real_sync_dir, real_create, real_rename, real_remove};

}  // namespace

// The disk operations in use: the real ones, or the test builds' fault gate.
OsDiskOps os_disk = kReal;

const OsDiskOps& os_disk_real() { return kReal; }
