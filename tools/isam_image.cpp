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

bool image_header(const FileImage& img, uint64_t pos, IsamHeader& h) {
  if (!image_has(img, pos, 64)) return false;
  const unsigned char* p = img.bytes.data() + pos;
  h.magic = image_u16(img, pos + 0);
  h.node_size = image_u16(img, pos + 2);
  h.record_length = image_u16(img, pos + 4);
  h.extension_size = image_u16(img, pos + 6);
  h.file_mode = image_u16(img, pos + 8);
  h.file_type = (int16_t)image_u16(img, pos + 10);
  h.update_flag = p[16];
  h.key_type = p[17];
  h.duplicates = p[18];
  h.active_records = image_u32(img, pos + 20);
  h.free_head = image_u32(img, pos + 24);
  h.logical_end = image_u32(img, pos + 28);
  h.physical_end = image_u32(img, pos + 32);
  h.serial_number = image_u32(img, pos + 36);
  h.root = image_u32(img, pos + 40);
  h.leaf_max_bytes = image_u16(img, pos + 50);
  h.branch_max_bytes = image_u16(img, pos + 52);
  h.leaf_high_slot = image_u16(img, pos + 54);
  h.branch_high_slot = image_u16(img, pos + 56);
  h.key_length = image_u16(img, pos + 58);
  h.member_count = image_u16(img, pos + 60);
  h.member_number = image_u16(img, pos + 62);
  return true;
}
