#include "os/file_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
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

bool lock_path(const std::string& dir, std::string& path) {
  std::string host_dir;
  if (!os_resolve(dir, host_dir)) return false;
  if (!host_dir.empty() && host_dir.back() != '/') host_dir += '/';
  path = host_dir + OS_LOCK_FILE_NAME;
  return true;
}

// Opens an existing lock file without following a link and without
// blocking on a pipe; -1 with why set when it is not a regular file.
int open_existing(const std::string& path, int mode, struct stat& st, std::string& why) {
  int fd;
  do {
    fd = open(path.c_str(), mode | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && errno == EACCES && mode != O_RDONLY) {
    // one we may not write: still see whether it is held
    return open_existing(path, O_RDONLY, st, why);
  }
  if (fd < 0) {
    if (errno == ELOOP)
      why = path + " is a symbolic link";
    else if (errno == EISDIR)
      why = path + " is a directory";
    else if (errno != ENOENT)
      why = path + ": " + strerror(errno);
    return -1;
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = path + " is not a regular file";
    close(fd);
    return -1;
  }
  return fd;
}

// The entry at path is still the file open as fd (not removed or replaced).
bool still_there(int fd, const std::string& path) {
  struct stat held, now;
  return fstat(fd, &held) == 0 && lstat(path.c_str(), &now) == 0 && held.st_ino == now.st_ino &&
         held.st_dev == now.st_dev;
}

}  // namespace

OsLockResult os_lock_take(OsLock& lock, const std::string& dir, const std::string& who,
                          std::string& detail) {
  os_lock_release(lock);
  std::string path;
  if (!lock_path(dir, path)) {
    detail = dir + " cannot be found";
    return OsLockResult::cannot_create;
  }
  // The holder removes the file at release; a taker that locked a file
  // already removed (or replaced) tries again on the file now there.
  for (int attempt = 0; attempt < 10; attempt++) {
    struct stat st;
    std::string why;
    int fd = open_existing(path, O_RDWR, st, why);
    if (fd < 0 && why.empty()) {
      // none there: make our own, never through a link put there meanwhile
      do {
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      } while (fd < 0 && errno == EINTR);
      if (fd < 0 && errno == EEXIST) continue;
      if (fd < 0) {
        detail = path + " cannot be created: " + strerror(errno);
        return OsLockResult::cannot_create;
      }
      if (fstat(fd, &st) != 0) {
        close(fd);
        detail = path + " cannot be created";
        return OsLockResult::cannot_create;
      }
    }
    if (fd < 0) {
      detail = why;
      return OsLockResult::cannot_create;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int err = errno;
      if (err == EWOULDBLOCK) detail = read_holder(fd);
      else detail = path + " cannot be locked: " + strerror(err);
      close(fd);
      return err == EWOULDBLOCK ? OsLockResult::held_elsewhere : OsLockResult::cannot_create;
    }
    if (!still_there(fd, path)) {
      close(fd);
      continue;
    }
    if (st.st_uid != geteuid()) {
      // a stale lock left by another user: not ours to empty or remove
      close(fd);
      detail = path + " belongs to another user";
      return OsLockResult::cannot_create;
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
    lock.owner = true;
    return OsLockResult::taken;
  }
  detail = path + " keeps changing";
  return OsLockResult::cannot_create;
}

OsLockResult os_lock_share(OsLock& lock, const std::string& dir, std::string& detail) {
  os_lock_release(lock);
  std::string path;
  if (!lock_path(dir, path)) return OsLockResult::taken;
  struct stat st;
  std::string why;
  int fd = open_existing(path, O_RDONLY, st, why);
  if (fd < 0) return OsLockResult::taken;  // none, or nothing a writer could hold
  if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      detail = read_holder(fd);
      close(fd);
      return OsLockResult::held_elsewhere;
    }
    close(fd);
    return OsLockResult::taken;
  }
  lock.fd = fd;
  lock.host_path = path;
  lock.owner = false;
  return OsLockResult::taken;
}

void os_lock_release(OsLock& lock) {
  if (lock.fd < 0) return;
  if (lock.owner) unlink(lock.host_path.c_str());
  close(lock.fd);
  lock.fd = -1;
  lock.host_path.clear();
  lock.owner = false;
}
