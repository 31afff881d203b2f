#include "os/own_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "os/ascii.h"
#include "os/dos_path.h"

namespace {

const char kLinkRefused[] =
    "is a symbolic link; zanchk writes its own files only as regular files (place them with V_HOME and V_LOG)";
const char kNotRegular[] = "is not a regular file (a device or a pipe)";

bool refuse(OwnFile& f, const std::string& where, const char* why) {
  f.where = where;
  f.why = why;
  return false;
}

bool fail(OwnFile& f, const std::string& where, int error) {
  if (f.error == 0 && f.why.empty()) {
    f.error = error ? error : EIO;
    f.where = where;
  }
  return false;
}

// The path written beside host: its last character replaced by "$" (one
// more "$" when it already ends in one).
std::string beside(const std::string& host) {
  if (host.empty() || host.back() == '$') return host + "$";
  std::string temp = host;
  temp.back() = '$';
  return temp;
}

// Writes all len bytes to fd; false with errno set when they do not all go.
bool write_all(int fd, const char* bytes, size_t len) {
  size_t done = 0;
  while (done < len) {
    ssize_t n = write(fd, bytes + done, len - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += (size_t)n;
  }
  return true;
}

// Copies the file at host into fd. False with the cause in f.
bool copy_into(OwnFile& f, const std::string& host, int fd) {
  int in = open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return errno == ENOENT || fail(f, host, errno);
  char block[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = read(in, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = fail(f, host, errno);
      break;
    }
    if (n == 0) break;
    if (!write_all(fd, block, (size_t)n)) {
      ok = fail(f, f.temp, errno);
      break;
    }
  }
  close(in);
  return ok;
}

// The file itself, opened for appending without following a link.
int open_for_append(OwnFile& f) {
  int fd = open(f.host.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == ELOOP) refuse(f, f.host, kLinkRefused);
    else fail(f, f.host, errno);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    refuse(f, f.host, kNotRegular);
    return -1;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// A new file beside the file, with the file's permissions and, for
// copy_append, its contents.
int open_beside(OwnFile& f) {
  f.temp = beside(f.host);
  struct stat st;
  if (lstat(f.temp.c_str(), &st) == 0) {
    // A regular file is one an earlier run could not finish; anything else
    // is not ours to remove.
    if (!S_ISREG(st.st_mode)) {
      refuse(f, f.temp, "is in the way (not a regular file)");
      f.temp.clear();
      return -1;
    }
    unlink(f.temp.c_str());
  }
  int fd = open(f.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    fail(f, f.host, errno);  // its directory refuses the file as it would the file itself
    f.temp.clear();
    return -1;
  }
  if (stat(f.host.c_str(), &st) == 0) fchmod(fd, st.st_mode & 07777);
  if (f.mode == OwnFileMode::copy_append && !copy_into(f, f.host, fd)) {
    close(fd);
    unlink(f.temp.c_str());
    f.temp.clear();
    return -1;
  }
  return fd;
}

}  // namespace

bool own_file_place_ok(const std::string& path, OwnFile& f) {
  f.path = path;
  if (!os_resolve(path, f.host)) {
    f.host.clear();
    std::string drive = os_has_drive(path) ? std::string("Drive ") + ascii_upper(path[0]) + ":" : path;
    return refuse(f, drive, "is not mapped (V_DRIVES)");
  }
  struct stat st;
  if (lstat(f.host.c_str(), &st) != 0) return errno == ENOENT || fail(f, f.host, errno);
  if (S_ISLNK(st.st_mode)) return refuse(f, f.host, kLinkRefused);
  if (S_ISDIR(st.st_mode)) return fail(f, f.host, EISDIR);
  if (!S_ISREG(st.st_mode)) return refuse(f, f.host, kNotRegular);
  return true;
}

bool own_file_open(OwnFile& f, const std::string& path, OwnFileMode mode) {
  f = OwnFile();
  f.mode = mode;
  if (!own_file_place_ok(path, f)) return false;
  int fd = mode == OwnFileMode::append ? open_for_append(f) : open_beside(f);
  if (fd < 0) return false;
  f.stream = fdopen(fd, mode == OwnFileMode::append ? "a" : "w");
  if (!f.stream) {
    fail(f, f.temp.empty() ? f.host : f.temp, errno);
    close(fd);
    if (!f.temp.empty()) unlink(f.temp.c_str());
    f.temp.clear();
    return false;
  }
  return true;
}

bool own_file_printf(OwnFile& f, const char* fmt, ...) {
  if (!f.stream || f.error) return false;
  va_list ap;
  va_start(ap, fmt);
  errno = 0;
  int n = std::vfprintf(f.stream, fmt, ap);
  va_end(ap);
  if (n < 0) return fail(f, f.temp.empty() ? f.host : f.temp, errno);
  return true;
}

bool own_file_flush(OwnFile& f) {
  if (!f.stream || f.error) return false;
  errno = 0;
  if (std::fflush(f.stream) != 0) return fail(f, f.temp.empty() ? f.host : f.temp, errno);
  return true;
}

bool own_file_close(OwnFile& f) {
  if (!f.stream) return false;
  const std::string& written = f.temp.empty() ? f.host : f.temp;
  bool ok = f.error == 0;
  errno = 0;
  if (ok && std::fflush(f.stream) != 0) ok = fail(f, written, errno);
  // A file that replaces another reaches the disk before its name does.
  if (ok && !f.temp.empty() && fsync(fileno(f.stream)) != 0) ok = fail(f, written, errno);
  if (std::fclose(f.stream) != 0 && ok) ok = fail(f, written, errno);
  f.stream = nullptr;
  if (f.temp.empty()) return ok;
  if (ok && rename(f.temp.c_str(), f.host.c_str()) != 0) ok = fail(f, f.host, errno);
  if (!ok) unlink(f.temp.c_str());
  f.temp.clear();
  return ok;
}

void own_file_discard(OwnFile& f) {
  if (f.stream) std::fclose(f.stream);
  f.stream = nullptr;
  if (!f.temp.empty()) unlink(f.temp.c_str());
  f.temp.clear();
}

std::string own_file_cause(const OwnFile& f) {
  std::string out = f.where + ": " + (f.why.empty() ? std::strerror(f.error ? f.error : EIO) : f.why) + "\n";
  if (f.host.empty())
    for (const std::string& entry : os_drive_map_bad_entries())
      out += "V_DRIVES entry '" + entry + "' does not read as L=/host/dir\n";
  return out;
}

bool own_file_append_whole(FILE* stream, const char* text, size_t len, int& error) {
  error = 0;
  errno = 0;
  if (std::fflush(stream) != 0) {
    error = errno ? errno : EIO;
    return false;
  }
  int fd = fileno(stream);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    error = errno;
    return false;
  }
  if (write_all(fd, text, len)) return true;
  error = errno ? errno : EIO;
  // What went in of the text goes again.
  int cut = ftruncate(fd, st.st_size);
  (void)cut;
  return false;
}
