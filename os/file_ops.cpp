#include "os/file_ops.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/dos_path.h"
#include "os/fault.h"

namespace {

bool resolve(const std::string& path, std::string& host) { return os_resolve(path, host); }

long syncs = 0;

bool sync_fd(int fd, bool data_only) {
  syncs++;
  int rc;
  do {
    rc = data_only ? fdatasync(fd) : fsync(fd);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

// Creates path for reading and writing, O_CREAT with the extra open flags
// given, into f; true with f open, false with f closed (fd -1).
bool create_for_writing(BinFile& f, const std::string& path, int flags) {
  f.fd = -1;
  f.read_only = false;
  f.dirty = false;
  std::string host;
  if (!resolve(path, host)) return false;
  if (os_fault_gate(0) < 0) return false;
  int fd;
  do {
    fd = open(host.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | flags, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  f.fd = fd;
  return true;
}

}  // namespace

long os_sync_count() { return syncs; }

void os_count_sync() { syncs++; }

bool os_bin_create(BinFile& f, const std::string& path) { return create_for_writing(f, path, O_TRUNC); }

bool os_bin_create_new(BinFile& f, const std::string& path) {
  return create_for_writing(f, path, O_EXCL | O_NOFOLLOW);
}

OsEntryKind os_entry_kind(const std::string& path) {
  std::string host;
  struct stat st;
  if (!resolve(path, host) || lstat(host.c_str(), &st) != 0) return OsEntryKind::none;
  if (S_ISLNK(st.st_mode)) return OsEntryKind::link;
  return S_ISREG(st.st_mode) ? OsEntryKind::regular : OsEntryKind::other;
}

bool os_bin_sync(BinFile& f) {
  if (f.fd < 0) return false;
  if (os_fault_gate(0) < 0) return false;
  return sync_fd(f.fd, true);
}

bool os_rename_file(const std::string& from, const std::string& to) {
  std::string a, b;
  if (!resolve(from, a) || !resolve(to, b)) return false;
  if (os_fault_gate(0) < 0) return false;
  return rename(a.c_str(), b.c_str()) == 0;
}

bool os_remove_file(const std::string& path) {
  std::string host;
  if (!resolve(path, host)) return false;
  if (os_fault_gate(0) < 0) return false;
  return unlink(host.c_str()) == 0 || errno == ENOENT;
}

bool os_sync_dir(const std::string& dir) {
  std::string host;
  if (!resolve(dir, host)) return false;
  if (os_fault_gate(0) < 0) return false;
  int fd = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = sync_fd(fd, false);
  close(fd);
  return ok;
}
