#include "run/area_subjects.h"

#include <algorithm>
#include <cstring>

#include "store/filebase_record.h"
#include "store/filebase_schema.h"
#include "store/isam.h"

namespace {

// sub_idx begins with the subject's two stored bytes (low byte first), then
// the area's: the keys of one subject lie together, ordered by that byte
// pair. A subject's place in that order, as a number.
uint32_t key_order(const unsigned char* subject) { return (uint32_t)subject[0] << 8 | subject[1]; }

}  // namespace

std::vector<int16_t> subjects_with_records(int16_t area, int subject_count, unsigned char* buffer) {
  std::vector<int16_t> found;
  if (subject_count <= 0) return found;
  unsigned char area_bytes[2];
  put_i16(area_bytes, area);
  // The subject looked at next, in key order; every step moves it on.
  for (uint32_t at = 0; at <= 0xFFFF;) {
    unsigned char key[17] = {};
    key[0] = (unsigned char)(at >> 8);
    key[1] = (unsigned char)(at & 0xFF);
    std::memcpy(key + 2, area_bytes, 2);
    if (isam_get_ge(sub_idx(), key, buffer, FR_BUFFER) != 0) break;
    uint32_t subject = key_order(buffer + FR_SUBJECT);
    if (subject < at) break;  // an index that does not lead forward ends the search
    if (subject > at) {
      at = subject;  // the next subject there is: look for the area's records in it
      continue;
    }
    if (std::memcmp(buffer + FR_AREA, area_bytes, 2) == 0) {
      int16_t number = get_i16(buffer + FR_SUBJECT);
      if (number >= 1 && number <= subject_count) found.push_back(number);
    }
    at++;  // found, or this subject holds records of later areas only
  }
  std::sort(found.begin(), found.end());
  return found;
}
