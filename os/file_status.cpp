/*
 * Resolves a DOS or host path and fills a FileStatus from stat, which follows links, with the
 * modification and change times as nanoseconds since the epoch.
 */
#include "os/file_status.h"

#include <sys/stat.h>

#include "os/dos_path.h"

bool os_file_status(const std::string& path, FileStatus& status) {
  std::string host;
  struct stat st;
  if (!os_resolve(path, host) || stat(host.c_str(), &st) != 0) return false;
  status.device = (unsigned long long)st.st_dev;
  status.inode = (unsigned long long)st.st_ino;
  // Example: 2 seconds and 500 nanoseconds give 2000000500.
  status.modified_ns = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
  status.changed_ns = (long long)st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
  status.directory = S_ISDIR(st.st_mode);
  return true;
}
