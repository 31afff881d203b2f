/*
 * Loads one ISAM data or index file whole into memory and reads fields from that copy with bounds
 * checks. Positions taken from a damaged file then give 0 or false instead of reading outside the
 * buffer. Headers are decoded by the engine's own header_decode, so the tool and the engine read
 * the same layout.
 */
#include "tools/isam_image.h"

#include "os/binary_file.h"
#include "os/file_ops.h"
#include "support/byte_order.h"

bool image_load(const std::string& path, FileImage& img, std::string& why) {
  img.path = path;
  img.bytes.clear();
  // os_bin_open refuses a pipe in place of the file without waiting on it
  BinFile f;
  if (!os_bin_open(f, path, true)) {
    // On failure, the path is classified to give the reason: it is absent, it is a regular file
    // that will not open, or it is some other kind of entry.
    OsEntryKind kind = os_entry_kind(path);
    why = kind == OsEntryKind::none      ? "no such file"
          : kind == OsEntryKind::regular ? "it cannot be opened"
                                         : "not a regular file";
    return false;
  }
  long long size = os_bin_size(f);
  bool ok = size >= 0;
  if (ok) {
    img.bytes.resize((size_t)size);
    // A short read counts as failure, just like a negative size.
    ok = os_bin_pread(f, 0, img.bytes.data(), img.bytes.size()) == (long)img.bytes.size();
  }
  os_bin_close(f);
  if (!ok) why = "it cannot be read whole";
  return ok;
}

bool image_has(const FileImage& img, uint64_t pos, uint64_t len) {
  // pos is checked before the subtraction so that size - pos cannot wrap. pos == size with len 0
  // counts as inside, while pos beyond size is always outside.
  return pos <= img.bytes.size() && len <= img.bytes.size() - pos;
}

uint16_t image_u16(const FileImage& img, uint64_t pos) {
  // A 16-bit read that would cross the end returns 0 instead of partial bytes.
  if (!image_has(img, pos, 2)) return 0;
  return le16(img.bytes.data() + pos);
}

uint32_t image_u32(const FileImage& img, uint64_t pos) {
  if (!image_has(img, pos, 4)) return 0;
  return le32(img.bytes.data() + pos);
}

bool image_header(const FileImage& img, uint64_t pos, FileHeader& h) {
  // Too short for a whole header returns false, and h is left unchanged.
  if (!image_has(img, pos, ISAM_HEADER_SIZE)) return false;
  header_decode(img.bytes.data() + pos, h);
  return true;
}
