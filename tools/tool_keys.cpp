/*
 * Builds an index key by joining one part per segment: fixed-part bytes taken as they are,
 * reversed or upper-cased, or a NUL-terminated string of the variable part, possibly upper-cased;
 * bit 0x10 then inverts every byte of the part. Both readers pad past the record's end, so a short
 * record still gives parts of full length. A key made only of the index's empty character is
 * refused, and a duplicate index gets the record position appended.
 */
#include "tools/tool_keys.h"

#include <algorithm>

#include "os/ascii.h"
#include "support/byte_order.h"

namespace {

// Byte offset + i of rec, or NUL past its end: offset 8, length 4 on a 10-byte record gives two
// record bytes and two NULs.
std::string fixed_bytes(const std::string& rec, int offset, int length) {
  std::string s((size_t)length, '\0');
  for (int i = 0; i < length; i++) {
    size_t at = (size_t)offset + (size_t)i;
    if (at < rec.size()) s[(size_t)i] = rec[at];
  }
  return s;
}

// The string after `skip` NUL-terminated strings of the variable part, cut
// to length and padded with spaces.
std::string var_string(const std::string& rec, int record_length, int skip, int length) {
  // The variable part starts right after the fixed part; a string with no NUL ends the skip at
  // rec's end, which yields all spaces.
  size_t at = (size_t)record_length;
  for (int i = 0; i < skip && at < rec.size(); i++) {
    size_t nul = rec.find('\0', at);
    at = nul == std::string::npos ? rec.size() : nul + 1;
  }
  std::string s;
  while (at < rec.size() && rec[at] != '\0' && (int)s.size() < length) s += rec[at++];
  s.append((size_t)length - s.size(), ' ');
  return s;
}

}  // namespace

bool tool_key_build(const ToolIndex& ix, int record_length, const std::string& record, uint32_t pos,
                    std::string& key, std::string& why) {
  key.clear();
  why.clear();
  for (const ToolSegment& seg : ix.segments) {
    std::string part;
    switch (seg.mode & 0x0F) {
      case 0:
      case 3:
        part = fixed_bytes(record, seg.offset, seg.length);
        break;
      case 1:
        part = fixed_bytes(record, seg.offset, seg.length);
        std::reverse(part.begin(), part.end());
        break;
      case 2:
        part = fixed_bytes(record, seg.offset, seg.length);
        ascii_upper_in_place(part);
        break;
      case 4:
        part = var_string(record, record_length, seg.offset, seg.length);
        break;
      case 5:
        part = var_string(record, record_length, seg.offset, seg.length);
        ascii_upper_in_place(part);
        break;
      default:
        why = "segment mode not supported";
        return false;
    }
    if (seg.mode & 0x20) {
      why = "alternate collating table not supported";
      return false;
    }
    if (seg.mode & 0x10)
      for (char& c : part) c = (char)~c;
    key += part;
  }
  // Tested on the final bytes, after inversion; false here leaves why empty, which tells a null
  // key apart from an unknown mode.
  if (ix.null_key && std::all_of(key.begin(), key.end(), [&](char c) { return (unsigned char)c == ix.empty_char; }))
    return false;
  if (ix.duplicates) {
    uint8_t suffix[4];
    // Big-endian, so equal keys order by position: pos 258 appends 00 00 01 02.
    put_be32(suffix, pos);
    key.append((const char*)suffix, sizeof suffix);
  }
  return true;
}
