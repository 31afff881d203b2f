#include "os/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "os/dos_path.h"

namespace {

// open(2) flags of a C mode ("t" and "b" ignored); false for a mode fopen
// would refuse.
bool open_flags(const std::string& mode, int& flags) {
  if (mode.empty()) return false;
  bool plus = mode.find('+') != std::string::npos;
  switch (mode[0]) {
    case 'r': flags = plus ? O_RDWR : O_RDONLY; break;
    case 'w': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
    case 'a': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
    default: return false;
  }
  return true;
}

}  // namespace

FILE* os_text_open(const std::string& path, const char* mode, bool* not_regular) {
  if (not_regular) *not_regular = false;
  if (!mode) return nullptr;
  std::string host;
  if (!os_resolve(path, host)) return nullptr;
  std::string m;
  for (const char* p = mode; *p; p++)
    if (*p != 't') m += *p;
  int flags = 0;
  if (!open_flags(m, flags)) return nullptr;
  bool reading = m[0] == 'r';
  struct stat st;
  if (reading && stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return nullptr;
  // Never blocking: a FIFO opens at once (for writing only while a reader
  // is there) and is then told apart by fstat; spawned commands do not
  // inherit our streams.
  int fd = ::open(host.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  // The path may have changed between the two looks.
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  // A file that is read must be a regular file: a FIFO would wait for a
  // writer and a device (such as /dev/zero) would never end.
  if (reading && !S_ISREG(st.st_mode)) {
    ::close(fd);
    if (not_regular) *not_regular = true;
    errno = EINVAL;
    return nullptr;
  }
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  FILE* f = fdopen(fd, m.c_str());
  if (!f) ::close(fd);
  return f;
}

char* os_text_gets(char* buf, int size, FILE* f) {
  if (!buf || size <= 0 || !f) return nullptr;
  int n = 0;
  bool at_end = false;
  while (n < size - 1) {
    int c = std::getc(f);
    if (c == EOF) {
      at_end = true;
      break;
    }
    if (c == 0x1A) {
      // End of the text: push the mark back so every later read stops here too.
      std::ungetc(c, f);
      at_end = true;
      break;
    }
    if (c == '\r') {
      int next = std::getc(f);
      if (next == '\n') {
        c = '\n';
      } else if (next != EOF) {
        std::ungetc(next, f);
      }
    }
    buf[n++] = (char)c;
    if (c == '\n') break;
  }
  buf[n] = '\0';
  if (n == 0 && size > 1 && at_end) return nullptr;
  return buf;
}
