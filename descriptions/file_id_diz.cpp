#include "descriptions/file_id_diz.h"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "descriptions/unreduce.h"
#include "os/binary_file.h"
#include "os/spawn.h"
#include "store/filebase_record.h"
#include "support/byte_order.h"
#include "support/console.h"
#include "support/date_order.h"

namespace {

const uint16_t FLAG_ENCRYPTED = 0x0001;
// How long an outside extractor may take before it is stopped.
const unsigned EXTRACTOR_TIMEOUT_MS = 10000;

ZipDate date_of(const ZipEntry& e) { return ZipDate{e.year, e.month, e.day}; }

// The order key of a member date.
DateKey key_of(const ZipDate& d) { return {(uint16_t)d.year, (uint16_t)d.month, (uint16_t)d.day}; }

// True when the decoded bytes have the member's declared size and CRC-32.
bool member_intact(const ZipEntry& entry, const char* data, size_t length) {
  if (length != entry.uncompressed_size) return false;
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(data), (uInt)length);
  return (uint32_t)crc == entry.crc;
}

// Compressed bytes read at most for one member: far more than any text
// under DIZ_LIMIT needs, so a member that needs more is not one.
const uint32_t COMPRESSED_LIMIT = 65536;

// Reads the member's local header, name, extra field and (at most
// COMPRESSED_LIMIT bytes of) data into image, with the sizes and CRC of the
// entry written into the header and flag bit 3 cleared: a one-member stream
// that needs nothing from the rest of the archive.
bool member_image(const char* host_path, const ZipEntry& entry, std::string& image) {
  BinFile f;
  if (!os_bin_open(f, host_path, true)) return false;
  unsigned char h[30];
  bool ok = false;
  if (os_bin_seek(f, entry.header_offset) && os_bin_read(f, h, sizeof h) == (long)sizeof h && h[0] == 'P' &&
      h[1] == 'K' && h[2] == 3 && h[3] == 4) {
    size_t names = (size_t)le16(h + 26) + (size_t)le16(h + 28);
    uint32_t data = entry.compressed_size < COMPRESSED_LIMIT ? entry.compressed_size : COMPRESSED_LIMIT;
    image.assign(sizeof h + names + data, '\0');
    h[6] = (unsigned char)(h[6] & ~0x08);
    for (int i = 0; i < 4; i++) {
      h[14 + i] = (unsigned char)(entry.crc >> (8 * i));
      h[18 + i] = (unsigned char)(entry.compressed_size >> (8 * i));
      h[22 + i] = (unsigned char)(entry.uncompressed_size >> (8 * i));
    }
    memcpy(image.data(), h, sizeof h);
    ok = os_bin_read(f, image.data() + sizeof h, names + data) == (long)(names + data);
  }
  os_bin_close(f);
  return ok;
}

// Stored, deflated (and other libarchive-readable) members, decoded by
// libarchive from the member's own bytes. Reading stops after DIZ_LIMIT
// bytes, so a member that inflates to far more costs no memory.
bool extract_in_process(const char* host_path, const ZipEntry& entry, char* out, size_t* length) {
  std::string image;
  if (!member_image(host_path, entry, image)) return false;
  struct archive* a = archive_read_new();
  if (!a) return false;
  archive_read_support_format_zip_streamable(a);
  bool ok = false;
  struct archive_entry* e;
  if (archive_read_open_memory(a, image.data(), image.size()) == ARCHIVE_OK &&
      archive_read_next_header(a, &e) >= ARCHIVE_WARN) {
    size_t got = 0;
    la_ssize_t n = 0;
    while (got < DIZ_LIMIT && (n = archive_read_data(a, out + got, DIZ_LIMIT - got)) > 0) got += (size_t)n;
    ok = n >= 0 && got < DIZ_LIMIT;
    *length = got;
  }
  archive_read_free(a);
  return ok;
}

// Shrunk and imploded members, decoded by Info-ZIP unzip writing to a pipe.
// unzip writes every member of that name, in archive order; only the first
// one's declared size is read (unzip is stopped there), so a second member
// of the same name is never joined to it. Whether those bytes are that
// member's is left to the caller's CRC check, so unzip's exit status (a
// later member may be damaged) does not matter.
bool extract_with_unzip(const char* host_path, const ZipEntry& entry, char* out, size_t* length) {
  char pattern[2 * sizeof entry.stored_name + 2];
  unzip_literal_pattern(entry.stored_name, entry.name_length, pattern, sizeof pattern);
  std::string text;
  // The archive goes as an absolute path, so no name reads as an option.
  SpawnResult r = os_spawn_capture({"unzip", "-p", host_path, pattern}, entry.uncompressed_size,
                                   EXTRACTOR_TIMEOUT_MS, {"UNZIP", "UNZIPOPT"}, text);
  if (!r.started || r.timed_out || text.size() != entry.uncompressed_size) return false;
  memcpy(out, text.data(), text.size());
  *length = text.size();
  return true;
}

// Reduced members, decoded in the program from the member's raw data.
bool extract_reduced(const char* host_path, const ZipEntry& entry, char* out, size_t* length) {
  BinFile f;
  if (!os_bin_open(f, host_path, true)) return false;
  unsigned char h[30];
  bool ok = false;
  if (os_bin_seek(f, entry.header_offset) && os_bin_read(f, h, sizeof h) == (long)sizeof h) {
    uint32_t data = entry.header_offset + 30u + (uint32_t)le16(h + 26) + (uint32_t)le16(h + 28);
    // A reduced member of under DIZ_LIMIT bytes takes well under 4 times as many.
    uint32_t csize = entry.compressed_size < 4 * DIZ_LIMIT ? entry.compressed_size : 4 * DIZ_LIMIT;
    std::string in(csize, '\0');
    if (os_bin_seek(f, data) && os_bin_read(f, in.data(), csize) == (long)csize) {
      ok = unreduce((const unsigned char*)in.data(), csize, entry.method - 1, (unsigned char*)out,
                    entry.uncompressed_size);
      *length = entry.uncompressed_size;
    }
  }
  os_bin_close(f);
  return ok;
}

}  // namespace

void unzip_literal_pattern(const char* name, size_t length, char* out, size_t out_size) {
  size_t o = 0;
  for (size_t i = 0; i < length && name[i] && o + 2 < out_size; i++) {
    char c = name[i];
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\' || (i == 0 && c == '-')) out[o++] = '\\';
    out[o++] = c;
  }
  out[o] = '\0';
}

bool extract_member(const char* host_path, const ZipEntry& entry, char* out, size_t* length) {
  *length = 0;
  if (entry.flags & FLAG_ENCRYPTED) return false;
  // Texts of DIZ_LIMIT bytes or more are not read, and a member is taken
  // only whole, so one that declares as much is not worth decoding.
  if (entry.uncompressed_size >= DIZ_LIMIT) return false;
  bool decoded;
  switch (entry.method) {
    case 1:  // shrunk
    case 6:  // imploded
    case 9:  // deflate64
      decoded = extract_with_unzip(host_path, entry, out, length);
      break;
    case 2:
    case 3:
    case 4:
    case 5:  // reduced with factor 1 to 4
      decoded = extract_reduced(host_path, entry, out, length);
      break;
    default:
      decoded = extract_in_process(host_path, entry, out, length);
  }
  // Every decoder can turn damaged data into plausible text (the reduce
  // decoder checks nothing at all): only bytes of the declared size and
  // CRC-32 are the member's.
  if (!decoded || !member_intact(entry, out, *length)) {
    *length = 0;
    return false;
  }
  return true;
}

char* fetch_file_id_diz(const unsigned char* file_record, int* member_count, ZipDate* oldest, ZipDate* newest,
                        DizFind* find) {
  DizFind unused;
  if (!find) find = &unused;
  find->kind = DizFindKind::not_zip;
  *member_count = 0;
  show_status("Looking for FILE_ID.DIZ");
  char location[FR_LOCATION_LEN + 1];
  char name[13];
  memcpy(location, file_record + FR_LOCATION, FR_LOCATION_LEN);
  location[FR_LOCATION_LEN] = '\0';
  memcpy(name, file_record + FR_NAME, 12);
  name[12] = '\0';
  std::string path = std::string(location) + "\\" + name;

  std::string host;
  if (!zip_archive_path(path, host)) return nullptr;
  List* list = scan_zip_file(host);
  if (!list) return nullptr;
  *newest = ZipDate{0, 0, 0};
  oldest->year = 32767;
  bool have_diz = false;
  ZipEntry diz;
  list_goto(list, 0);
  for (ZipEntry* e = (ZipEntry*)list_next(list, nullptr); e; e = (ZipEntry*)list_next(list, nullptr)) {
    if (!have_diz && is_file_id_diz(*e)) {
      diz = *e;
      have_diz = true;
    }
    ++*member_count;
    DateKey member = key_of(date_of(*e));
    if (date_after(member, key_of(*newest))) *newest = date_of(*e);
    if (*member_count == 1 || date_after(key_of(*oldest), member)) *oldest = date_of(*e);
  }
  list_destroy(&list);
  find->kind = *member_count == 0 ? DizFindKind::no_members : DizFindKind::no_diz;
  if (!have_diz) return nullptr;
  find->kind = DizFindKind::damaged_diz;

  show_status("Extracting FILE_ID.DIZ");
  char* text = static_cast<char*>(malloc(DIZ_LIMIT + 1));
  if (!text) return nullptr;
  size_t length = 0;
  if (!extract_member(host.c_str(), diz, text, &length) || length >= DIZ_LIMIT) {
    free(text);
    return nullptr;
  }
  text[length] = '\0';
  find->kind = DizFindKind::found;
  return text;
}
