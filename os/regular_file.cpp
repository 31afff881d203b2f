/*
 * Resolves a DOS or host path, accepts it only when stat, following links, finds a regular file,
 * and makes a relative host path absolute with the working directory.
 */
#include "os/regular_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include "os/dos_path.h"

bool os_regular_file_path(const std::string& path, std::string& host_path) {
  std::string host;
  if (!os_resolve(path, host)) return false;
  struct stat st;
  if (stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (host.empty() || host[0] != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return false;
    host = std::string(cwd) + "/" + host;
  }
  host_path = host;
  return true;
}
