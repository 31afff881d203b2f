/*
 * Resolves each DOS or host path through os_resolve and passes the host path to one os_disk call,
 * so a path on an unmapped drive fails before the disk is touched. A process-wide counter, bumped
 * through os_count_sync, holds the sync figure.
 */
#include "os/file_ops.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/dos_path.h"
#include "os/disk_ops.h"

namespace {

bool resolve(const std::string& path, std::string& host) { return os_resolve(path, host); }

// Syncs made so far, process-wide (a figure the benchmarks print).
long syncs = 0;

// Creates path for reading and writing, O_CREAT with the extra open flags
// given, into f; true with f open, false with f closed (fd -1).
bool create_for_writing(BinFile& f, const std::string& path, int flags) {
  // The handle is reset before resolving, so a failed create leaves f closed and clean rather than
  // holding a previous file's state.
  f.fd = -1;
  f.read_only = false;
  f.dirty = false;
  std::string host;
  if (!resolve(path, host)) return false;
  int fd = os_disk.create(host.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | flags);
  if (fd < 0) return false;
  f.fd = fd;
  return true;
}

}  // namespace

long os_sync_count() { return syncs; }

void os_count_sync() { syncs++; }

bool os_bin_create(BinFile& f, const std::string& path) { return create_for_writing(f, path, O_TRUNC); }

bool os_bin_create_new(BinFile& f, const std::string& path) {
  // O_EXCL with O_NOFOLLOW makes creation fail when any entry, even a dangling link, already has
  // the name.
  return create_for_writing(f, path, O_EXCL | O_NOFOLLOW);
}

OsEntryKind os_entry_kind(const std::string& path) {
  std::string host;
  struct stat st;
  // lstat, not stat, so a link is reported as a link and not as its target; an unmapped drive or
  // absent name gives none.
  if (!resolve(path, host) || lstat(host.c_str(), &st) != 0) return OsEntryKind::none;
  if (S_ISLNK(st.st_mode)) return OsEntryKind::link;
  return S_ISREG(st.st_mode) ? OsEntryKind::regular : OsEntryKind::other;
}

bool os_bin_sync(BinFile& f) {
  if (f.fd < 0) return false;
  return os_disk.sync(f.fd);
}

bool os_rename_file(const std::string& from, const std::string& to) {
  std::string a, b;
  // Both paths are resolved before renaming; an unmapped drive in either fails without a disk
  // call.
  if (!resolve(from, a) || !resolve(to, b)) return false;
  return os_disk.rename(a.c_str(), b.c_str());
}

bool os_remove_file(const std::string& path) {
  std::string host;
  if (!resolve(path, host)) return false;
  return os_disk.remove(host.c_str());
}

bool os_sync_dir(const std::string& dir) {
  std::string host;
  if (!resolve(dir, host)) return false;
  return os_disk.sync_dir(host.c_str());
}
