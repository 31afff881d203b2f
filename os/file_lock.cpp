#include "os/file_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "os/dos_path.h"

namespace {

std::string read_holder(int fd) {
  char buf[256];
  ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
  if (n <= 0) return "another program";
  std::string s(buf, (size_t)n);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  for (char& c : s)
    if ((unsigned char)c < 0x20 || c == 0x7F) c = '?';
  return s.empty() ? "another program" : s;
}

}  // namespace

OsLockResult os_lock_take(OsLock& lock, const std::string& dir, const std::string& who,
                          std::string& holder) {
  os_lock_release(lock);
  std::string host_dir;
  if (!os_resolve(dir, host_dir)) return OsLockResult::cannot_create;
  if (!host_dir.empty() && host_dir.back() != '/') host_dir += '/';
  std::string path = host_dir + OS_LOCK_FILE_NAME;
  // The holder removes the file at release; a taker that locked a file
  // already removed (or replaced) tries again on the file now there.
  for (int attempt = 0; attempt < 10; attempt++) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return OsLockResult::cannot_create;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int err = errno;
      if (err == EWOULDBLOCK) holder = read_holder(fd);
      close(fd);
      return err == EWOULDBLOCK ? OsLockResult::held_elsewhere : OsLockResult::cannot_create;
    }
    struct stat held, now;
    if (fstat(fd, &held) != 0 || stat(path.c_str(), &now) != 0 || held.st_ino != now.st_ino ||
        held.st_dev != now.st_dev) {
      close(fd);
      continue;
    }
    char when[32];
    time_t t = time(nullptr);
    struct tm tmv;
    localtime_r(&t, &tmv);
    strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tmv);
    std::string text = who + " (pid " + std::to_string((long)getpid()) + ", since " + when + ")\n";
    if (ftruncate(fd, 0) != 0 || pwrite(fd, text.data(), text.size(), 0) != (ssize_t)text.size()) {
      // The lock holds without its description; a rival then names "another program".
    }
    lock.fd = fd;
    lock.host_path = path;
    return OsLockResult::taken;
  }
  return OsLockResult::cannot_create;
}

void os_lock_release(OsLock& lock) {
  if (lock.fd < 0) return;
  unlink(lock.host_path.c_str());
  close(lock.fd);
  lock.fd = -1;
  lock.host_path.clear();
}
