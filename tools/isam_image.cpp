#include "tools/isam_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/byte_order.h"

bool image_load(const std::string& path, FileImage& img, std::string& why) {
  img.path = path;
  img.bytes.clear();
  // Without blocking: a pipe in place of the file must not hang the tool.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = "not a regular file";
    close(fd);
    return false;
  }
  img.bytes.resize((size_t)st.st_size);
  size_t got = 0;
  while (got < img.bytes.size()) {
    ssize_t n = read(fd, img.bytes.data() + got, img.bytes.size() - got);
    if (n <= 0) {
      why = n < 0 ? strerror(errno) : "file shrank while reading";
      close(fd);
      return false;
    }
    got += (size_t)n;
  }
  close(fd);
  return true;
}

bool image_has(const FileImage& img, uint64_t pos, uint64_t len) {
  return pos <= img.bytes.size() && len <= img.bytes.size() - pos;
}

uint16_t image_u16(const FileImage& img, uint64_t pos) {
  if (!image_has(img, pos, 2)) return 0;
  return le16(img.bytes.data() + pos);
}

uint32_t image_u32(const FileImage& img, uint64_t pos) {
  if (!image_has(img, pos, 4)) return 0;
  return le32(img.bytes.data() + pos);
}

bool image_header(const FileImage& img, uint64_t pos, FileHeader& h) {
  if (!image_has(img, pos, ISAM_HEADER_SIZE)) return false;
  header_decode(img.bytes.data() + pos, h);
  return true;
}
