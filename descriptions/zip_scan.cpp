/*
 * Lists the members of a ZIP archive with their names, dates, sizes and header offsets. scan_zip
 * accepts only a ".ZIP" path that os_regular_file_path maps to a host path. scan_zip_file walks
 * the local headers from offset 0, and when a member defers its sizes to a data descriptor it
 * rereads the list from the central directory. Each walk stops quietly at the first unreadable or
 * unexpected record, so a damaged archive yields the members read before the damage.
 */
#include "descriptions/zip_scan.h"

#include <cstring>
#include <vector>

#include "os/binary_file.h"
#include "os/dos_path.h"
#include "os/regular_file.h"
#include "support/byte_order.h"

namespace {

const size_t LOCAL_HEADER = 30;
const size_t CENTRAL_HEADER = 46;
const size_t END_RECORD = 22;
const uint16_t LONGEST_NAME = 79;
const uint16_t FLAG_DATA_DESCRIPTOR = 0x0008;

bool read_at(BinFile& f, uint32_t pos, void* buf, size_t len) {
  return os_bin_seek(f, pos) && os_bin_read(f, buf, len) == (long)len;
}

void fill_entry(ZipEntry& e, uint16_t dos_date, const unsigned char* name, uint16_t name_length) {
  // DOS date bits: year since 1980 in bits 9-15 (kept as years since 1900, so 45 becomes 125),
  // month in bits 5-8, day in bits 0-4.
  e.year = (int16_t)((dos_date >> 9) + 80);
  e.month = (int16_t)((dos_date >> 5) & 0x0F);
  e.day = (int16_t)(dos_date & 0x1F);
  memcpy(e.stored_name, name, name_length);
  e.stored_name[name_length] = '\0';
  e.name_length = name_length;
  split_member_name(e.stored_name, name_length, e.member_name, e.member_ext);
}

// Local-header walk; false when a member with a data descriptor was met
// (the list then holds the members before it and that one).
bool walk_local_headers(BinFile& f, List* list) {
  uint32_t offset = 0;
  unsigned char h[LOCAL_HEADER];
  unsigned char name[LONGEST_NAME];
  for (;;) {
    if (!read_at(f, offset, h, sizeof h)) return true;
    // The central directory, or anything that is not a member where one
    // should start (zero bytes, a damaged size), ends the walk.
    if (!(h[0] == 'P' && h[1] == 'K' && h[2] == 3 && h[3] == 4)) return true;
    uint16_t name_length = le16(h + 26);
    if (name_length > LONGEST_NAME) return true;
    // The name follows the 30-byte header directly, so a plain read from the current position gets
    // it.
    if (os_bin_read(f, name, name_length) != name_length) return true;
    ZipEntry e;
    memset(&e, 0, sizeof e);
    fill_entry(e, le16(h + 12), name, name_length);
    e.flags = le16(h + 6);
    e.method = le16(h + 8);
    e.crc = le32(h + 14);
    e.compressed_size = le32(h + 18);
    e.uncompressed_size = le32(h + 22);
    e.header_offset = offset;
    if (!list_append(list, &e)) return true;
    // The sizes of such a member may be zero here, so the place of the next header is not known.
    if (e.flags & FLAG_DATA_DESCRIPTOR) return false;
    // Next header: 30 bytes + name + extra field (length at offset 28) + compressed data; a name
    // of 8, no extra field and 100 data bytes give offset + 138.
    uint32_t next = offset + (uint32_t)LOCAL_HEADER + name_length + le16(h + 28) + e.compressed_size;
    if (next <= offset) return true;  // the sizes wrapped around: never walk backwards
    offset = next;
  }
}

// Finds the end-of-central-directory record in the file's last 64 KiB;
// puts the central directory's offset in *start.
bool find_central_directory(BinFile& f, uint32_t* start) {
  long long size = os_bin_size(f);
  if (size < (long long)END_RECORD) return false;
  // 65557 is the 22-byte record plus the longest comment of 65535 bytes, so the record lies within
  // this tail.
  uint32_t tail = (uint32_t)(size < 65557 ? size : 65557);
  std::vector<unsigned char> buf(tail);
  if (!read_at(f, (uint32_t)(size - tail), buf.data(), tail)) return false;
  // Scans back from the last place a whole record fits, so the signature nearest the end wins.
  for (size_t i = tail - END_RECORD + 1; i-- > 0;) {
    const unsigned char* p = buf.data() + i;
    if (p[0] == 'P' && p[1] == 'K' && p[2] == 5 && p[3] == 6) {
      *start = le32(p + 16);
      return true;
    }
  }
  return false;
}

// Reads the members from the central directory, under the same stops as the
// local-header walk. False when there is no central directory to read.
bool walk_central_directory(BinFile& f, List* list) {
  uint32_t offset;
  if (!find_central_directory(f, &offset)) return false;
  // The list from the local walk is dropped only once a central directory has been found.
  list_clear(list);
  unsigned char h[CENTRAL_HEADER];
  unsigned char name[LONGEST_NAME];
  for (;;) {
    if (!read_at(f, offset, h, sizeof h)) return true;
    if (!(h[0] == 'P' && h[1] == 'K' && h[2] == 1 && h[3] == 2)) return true;
    uint16_t name_length = le16(h + 28);
    if (name_length > LONGEST_NAME) return true;
    if (os_bin_read(f, name, name_length) != name_length) return true;
    ZipEntry e;
    memset(&e, 0, sizeof e);
    fill_entry(e, le16(h + 14), name, name_length);
    e.flags = le16(h + 8);
    e.method = le16(h + 10);
    e.crc = le32(h + 16);
    e.compressed_size = le32(h + 20);
    e.uncompressed_size = le32(h + 24);
    e.header_offset = le32(h + 42);
    if (!list_append(list, &e)) return true;
    // Next entry: 46 bytes plus the name, extra-field and comment lengths at offsets 28, 30 and
    // 32.
    uint32_t next = offset + (uint32_t)CENTRAL_HEADER + name_length + le16(h + 30) + le16(h + 32);
    if (next <= offset) return true;
    offset = next;
  }
}

}  // namespace

// Keeps the part after the last \, / or : and splits it at its last dot: "DOCS/LONGFILENAME.TEXT"
// gives "LONGFILE" and ".TEX", with the extension keeping its dot. Without a dot, ext is empty.
void split_member_name(const char* stored, size_t length, char name[9], char ext[5]) {
  size_t start = 0;
  for (size_t i = 0; i < length; i++)
    if (stored[i] == '\\' || stored[i] == '/' || stored[i] == ':') start = i + 1;
  size_t dot = length;
  for (size_t i = start; i < length; i++)
    if (stored[i] == '.') dot = i;
  size_t name_len = dot - start < 8 ? dot - start : 8;
  memcpy(name, stored + start, name_len);
  name[name_len] = '\0';
  size_t ext_len = length - dot < 4 ? length - dot : 4;
  memcpy(ext, stored + dot, ext_len);
  ext[ext_len] = '\0';
}

// This is an exact byte compare, so a lower-case file_id.diz does not match.
bool is_file_id_diz(const ZipEntry& entry) {
  return strcmp(entry.member_name, "FILE_ID") == 0 && strcmp(entry.member_ext, ".DIZ") == 0;
}

bool zip_archive_path(const std::string& path, std::string& host_path) {
  std::string drive, dir, name, ext;
  os_split_path(path, drive, dir, name, ext);
  return ext == ".ZIP" && os_regular_file_path(path, host_path);
}

List* scan_zip_file(const std::string& host_path) {
  BinFile f;
  if (!os_bin_open(f, host_path, true)) return nullptr;
  List* list = list_new(sizeof(ZipEntry), 0, nullptr);
  // A false here means a data descriptor was met. If no central directory is found, the list from
  // the local walk is kept, up to and including that member.
  if (list && !walk_local_headers(f, list)) walk_central_directory(f, list);
  os_bin_close(f);
  return list;
}

List* scan_zip(const std::string& path) {
  std::string host;
  return zip_archive_path(path, host) ? scan_zip_file(host) : nullptr;
}
