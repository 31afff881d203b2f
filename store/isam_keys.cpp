/*
 * Builds index keys from record images and compares keys of one index. key_build reads the index's
 * RecordControl and member header from isam_engine. It concatenates each segment's transformed
 * bytes into out, then appends the record position big-endian when the member allows duplicates.
 * key_compare orders two keys by the member's key type.
 */
#include "store/isam_keys.h"

#include <cstring>

#include "os/ascii.h"

namespace {

uint8_t upper(uint8_t c) { return static_cast<uint8_t>(ascii_upper(static_cast<char>(c))); }

}  // namespace

int key_build(int16_t keyno, const uint8_t* record, uint32_t extent, uint32_t pos, uint8_t* out) {
  Engine& e = isam_engine;
  const RecordControl& ir = e.records[keyno];
  const FileHeader& mh = e.files[keyno].header;
  uint32_t fixed = e.files[ir.datno].header.record_length;
  int len = 0;
  bool all_empty = true;
  for (int s = 0; s < ir.segment_count; s++) {
    const SegmentDef& sd = ir.segments[s];
    // A segment offset of -1 ends the segment list early.
    if (sd.offset == -1) break;
    int n = sd.length;
    // The running key length may not pass MAX_KEY_LENGTH (64): segments of 40 and 30 bytes fail at
    // the second.
    if (n < 0 || len + n > (int)MAX_KEY_LENGTH) {
      isam_corrupt(ISAM_FATAL_SEGMENT_MODE);
      return -1;
    }
    uint8_t* dst = out + len;
    int mode = sd.mode & 0x0F;
    bool complement = (sd.mode & 0x10) != 0;
    if (sd.mode & 0x20) {  // alternate collating table: not held by this engine
      isam_corrupt(ISAM_FATAL_SEGMENT_MODE);
      return -1;
    }
    switch (mode) {
      case 0:
      case 3:
        memcpy(dst, record + sd.offset, (size_t)n);
        break;
      case 1:
      case 8:
      case 9:
        // Modes 1, 8 and 9 reverse the byte order, so the record's last byte comes first. Mode 8
        // then flips the top bit of the new first byte. Mode 9 sets that bit when it is clear, and
        // otherwise toggles the complement.
        for (int i = 0; i < n; i++) dst[i] = record[sd.offset + n - 1 - i];
        if (mode == 8 && n > 0) dst[0] ^= 0x80;
        if (mode == 9 && n > 0) {
          if (dst[0] & 0x80)
            complement = !complement;
          else
            dst[0] |= 0x80;
        }
        break;
      case 2:
        for (int i = 0; i < n; i++) dst[i] = upper(record[sd.offset + i]);
        break;
      case 4:
      case 5: {
        // strings of the variable part; an unknown extent is bounded only by
        // the strings themselves
        uint32_t at = fixed;
        auto in_range = [&](uint32_t i) { return extent == 0 || i < extent; };
        // The variable-part strings begin at the fixed record length. sd.offset counts the
        // zero-terminated strings to skip. The chosen string is copied up to n bytes and padded
        // with spaces.
        for (int skip = 0; skip < sd.offset; skip++) {
          while (in_range(at) && record[at] != 0) at++;
          if (in_range(at)) at++;
        }
        int i = 0;
        while (i < n && in_range(at) && record[at] != 0) {
          dst[i++] = mode == 5 ? upper(record[at]) : record[at];
          at++;
        }
        memset(dst + i, 0x20, (size_t)(n - i));
        break;
      }
      default:
        isam_corrupt(ISAM_FATAL_SEGMENT_MODE);
        return -1;
    }
    // Complement applies after the mode's transform, so the null-key test below sees the
    // complemented bytes.
    if (complement)
      for (int i = 0; i < n; i++) dst[i] = (uint8_t)~dst[i];
    if (ir.null_key == 1)
      for (int i = 0; i < n && all_empty; i++)
        if (dst[i] != ir.empty_char) all_empty = false;
    len += n;
  }
  // With duplicates, the position makes each key distinct. Being big-endian, it orders equal keys
  // by position under a forward comparison.
  if (mh.duplicates == 1) {
    put_be32(out + len, pos);
    len += 4;
  }
  // A null-key index yields 0 when every segment byte equals empty_char, even though len already
  // counts those bytes and any position suffix.
  if (ir.null_key == 1 && all_empty) return 0;
  return len;
}

int key_compare(uint8_t key_type, uint16_t key_length, const uint8_t* a, const uint8_t* b) {
  // Only key type 1 (ignoring the ignored bit) compares from the last byte backwards, returning
  // the raw byte difference. Every other type compares forward and returns the signed 1-based
  // position of the first difference: a larger a that differs first at byte 3 gives 3.
  if ((key_type & ~KEY_IGNORED_BIT) == KEY_BACKWARD) {
    for (int i = key_length - 1; i >= 0; i--)
      if (a[i] != b[i]) return (int)a[i] - (int)b[i];
    return 0;
  }
  for (int i = 0; i < key_length; i++)
    if (a[i] != b[i]) return a[i] > b[i] ? i + 1 : -(i + 1);
  return 0;
}
