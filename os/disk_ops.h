// The operations by which os/ changes what is on the disk, as a table of
// function pointers that starts out holding the real system calls. Every
// write, sync, creation, rename and removal that os/ makes for the filebase
// goes through it, each as one call, so that a test can put a wrapper
// around the real table (counting the calls, refusing one, or ending the
// process at one) without the programs carrying any of that.
#pragma once
#include <cstddef>

struct OsDiskOps {
  // Writes all len bytes at pos (pos < 0: at the file position), going on
  // after signals and short writes; returns the bytes that reached the file
  // (fewer than len when the system refused the rest), -1 when none could
  // be written (errno set).
  long (*write)(int fd, long long pos, const void* buf, size_t len);
  // Makes the file's data durable (fdatasync); false on failure.
  bool (*sync)(int fd);
  // Makes the directory's entries durable (fsync of the directory); false
  // when it cannot be opened or synced.
  bool (*sync_dir)(const char* host_dir);
  // Opens host_path with flags that include O_CREAT (mode 0644); the
  // descriptor, or -1 (errno set).
  int (*create)(const char* host_path, int flags);
  // Renames within a file system, replacing the target; false on failure.
  bool (*rename)(const char* from, const char* to);
  // Removes a name; true also when it was already gone.
  bool (*remove)(const char* host_path);
};

// The table os/ calls through; a test may replace its entries.
extern OsDiskOps os_disk;

// The real system calls, to restore the table or to wrap them.
const OsDiskOps& os_disk_real();
