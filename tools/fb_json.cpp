/*
 * Converts filebase records between their on-disk byte layout and JSON objects. Each text byte
 * maps to the code point of the same value, so any byte string survives a round trip. Dates pass
 * through Julian day numbers built on days-since-1970 civil arithmetic. The from_json builders
 * check every field (known names only, integer ranges, text widths, no NUL) before writing into a
 * zeroed fixed part followed by a NUL-terminated tail. The to_json readers take the same offsets
 * back out.
 */
#include "tools/fb_json.h"

#include <cstring>
#include <set>

#include "store/filebase_record.h"
#include "support/byte_order.h"

namespace {

const int64_t kJulian1970 = 2440588;  // Julian day of 1970-01-01

// Days since 1970-01-01 for a proleptic Gregorian date. The year is shifted to start in March so
// the leap day falls last, and the count runs in 400-year eras of 146097 days. 1970-01-01 gives 0
// and 1980-01-01 gives 3652.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // January and February count as the last months of the previous year.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = (unsigned)(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + (int64_t)doe - 719468;
}

// The inverse of days_from_civil: 0 gives 1970, month 1, day 1, and 3652 gives 1980-01-01.
void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = (unsigned)(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = (int64_t)yoe + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

// A required integer within [lo, hi]; an absent field, a string or a float is refused, each with
// the field named in why.
bool get_int(const nlohmann::json& j, const char* field, int64_t lo, int64_t hi, int64_t& v, std::string& why) {
  auto it = j.find(field);
  if (it == j.end() || !it->is_number_integer()) {
    why = std::string("\"") + field + "\" must be an integer";
    return false;
  }
  v = it->get<int64_t>();
  if (v < lo || v > hi) {
    why = std::string("\"") + field + "\" is out of range";
    return false;
  }
  return true;
}

// A text field into width bytes (NUL included); absent means empty.
bool get_text(const nlohmann::json& j, const char* field, bool required, size_t max_len, std::string& out,
              std::string& why) {
  out.clear();
  auto it = j.find(field);
  if (it == j.end()) {
    if (!required) return true;
    why = std::string("\"") + field + "\" is missing";
    return false;
  }
  // Refuses non-string values and any character above U+00FF.
  if (!it->is_string() || !json_text_to_bytes(it->get<std::string>(), out)) {
    why = std::string("\"") + field + "\" must be a string of characters U+0000..U+00FF";
    return false;
  }
  // max_len excludes the terminating NUL. An embedded NUL would end the text early when c_text
  // reads it back.
  if (out.size() > max_len || out.find('\0') != std::string::npos) {
    why = std::string("\"") + field + "\" is longer than " + std::to_string(max_len) + " bytes or holds a NUL";
    return false;
  }
  return true;
}

// Rejects any key outside known, so a misspelled field is an error rather than a field left at
// zero.
bool only_fields(const nlohmann::json& j, const std::set<std::string>& known, std::string& why) {
  if (!j.is_object()) {
    why = "a record must be a JSON object";
    return false;
  }
  for (auto it = j.begin(); it != j.end(); ++it)
    if (!known.count(it.key())) {
      why = "unknown field \"" + it.key() + "\"";
      return false;
    }
  return true;
}

// The text of a fixed-width field up to its first NUL, or the whole width when it holds none.
std::string c_text(const unsigned char* p, size_t width) {
  size_t n = 0;
  while (n < width && p[n]) n++;
  return bytes_to_json_text(std::string((const char*)p, n));
}

}  // namespace

// Each byte from 0x80 to 0xFF becomes two UTF-8 bytes: 0xE9 gives C3 A9, while 0x41 stays 'A'.
std::string bytes_to_json_text(const std::string& bytes) {
  std::string s;
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      s += (char)c;
    } else {
      s += (char)(0xC0 | (c >> 6));
      s += (char)(0x80 | (c & 0x3F));
    }
  }
  return s;
}

// Accepts only ASCII and the lead bytes C2 or C3 followed by a continuation byte, which is exactly
// U+0000..U+00FF. For example, C3 A9 gives 0xE9 and C2 80 gives 0x80. Any other lead byte, or a
// lead byte at the end of the string, returns false.
bool json_text_to_bytes(const std::string& utf8, std::string& bytes) {
  bytes.clear();
  for (size_t i = 0; i < utf8.size(); i++) {
    unsigned char c = (unsigned char)utf8[i];
    if (c < 0x80) {
      bytes += (char)c;
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size() && ((unsigned char)utf8[i + 1] & 0xC0) == 0x80) {
      bytes += (char)(((c & 0x03) << 6) | ((unsigned char)utf8[i + 1] & 0x3F));
      i++;
    } else {
      return false;
    }
  }
  return true;
}

bool date_to_julian(const std::string& text, uint32_t& julian) {
  // Requires the exact YYYY-MM-DD shape with digits at the other eight positions, so the stoi
  // calls below always get digits.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (text[(size_t)i] < '0' || text[(size_t)i] > '9') return false;
  int y = std::stoi(text.substr(0, 4));
  unsigned m = (unsigned)std::stoi(text.substr(5, 2)), d = (unsigned)std::stoi(text.substr(8, 2));
  static const unsigned mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // Year 0 is refused, and February allows 29 days only in a leap year (divisible by 4 but not by
  // 100, or by 400).
  if (y < 1 || m < 1 || m > 12 || d < 1 || d > mdays[m - 1] + (m == 2 && leap ? 1 : 0)) return false;
  // 1980-01-01 gives 3652 + 2440588 = 2444240.
  julian = (uint32_t)(days_from_civil(y, m, d) + kJulian1970);
  return true;
}

std::string julian_to_date(uint32_t julian) {
  int64_t y;
  unsigned m, d;
  civil_from_days((int64_t)julian - kJulian1970, y, m, d);
  char buf[32];
  snprintf(buf, sizeof buf, "%04lld-%02u-%02u", (long long)y, m, d);
  return buf;
}

bool file_record_from_json(const nlohmann::json& j, std::string& record, uint32_t& serial, std::string& why) {
  if (!only_fields(j, {"name", "subject", "area", "upload_date", "serial", "location", "size", "short_description",
                       "description"},
                   why))
    return false;
  std::string name, location, short_desc, desc, date;
  // size and serial stay 0 when absent, and a serial of 0 tells the caller that none was given.
  int64_t subject, area, size = 0, ser = 0;
  uint32_t julian = 0;
  if (!get_text(j, "name", true, 12, name, why) || !get_int(j, "subject", -32768, 32767, subject, why) ||
      !get_int(j, "area", -32768, 32767, area, why))
    return false;
  if (!j.contains("upload_date") || !j["upload_date"].is_string() ||
      !date_to_julian(j["upload_date"].get<std::string>(), julian)) {
    why = "\"upload_date\" must be a date YYYY-MM-DD";
    return false;
  }
  // A given serial must be 1..0xFFFFFFFF, which keeps 0 free to mean "absent".
  if (j.contains("serial") && !get_int(j, "serial", 1, 0xFFFFFFFFLL, ser, why)) return false;
  if (j.contains("size") && !get_int(j, "size", INT32_MIN, INT32_MAX, size, why)) return false;
  // The description limit keeps the fixed part, the description and its NUL within 65535 - 6
  // bytes.
  if (!get_text(j, "location", false, FR_LOCATION_LEN - 1, location, why) ||
      !get_text(j, "short_description", false, FR_SHORT_DESCRIPTION_LEN - 1, short_desc, why) ||
      !get_text(j, "description", false, 65535 - 6 - FR_FIXED - 1, desc, why))
    return false;
  // Every fixed byte that no field sets stays zero, and texts are copied without a NUL because the
  // zeroed bytes after them end them.
  record.assign(FR_FIXED, '\0');
  unsigned char* p = (unsigned char*)record.data();
  memcpy(p + FR_NAME, name.data(), name.size());
  put_i16(p + FR_SUBJECT, (int16_t)subject);
  // The date is written big-endian, unlike the put_i16/put_i32 integers around it.
  put_be32(p + FR_UPLOAD_DATE, julian);
  put_i16(p + FR_AREA, (int16_t)area);
  // The serial is stored as its 32-bit pattern; file_record_to_json casts it back to uint32_t, so
  // 0xFFFFFFFF survives the round trip.
  put_i32(p + FR_SERIAL, (int32_t)(uint32_t)ser);
  memcpy(p + FR_LOCATION, location.data(), location.size());
  put_i32(p + FR_SIZE, (int32_t)size);
  memcpy(p + FR_SHORT_DESCRIPTION, short_desc.data(), short_desc.size());
  record += desc;
  record += '\0';
  serial = (uint32_t)ser;
  return true;
}

// rec must hold at least FR_FIXED bytes, since the description spans len - FR_FIXED.
ordered_json file_record_to_json(const unsigned char* rec, size_t len) {
  ordered_json j;
  j["name"] = c_text(rec + FR_NAME, 13);
  j["subject"] = get_i16(rec + FR_SUBJECT);
  j["area"] = get_i16(rec + FR_AREA);
  j["upload_date"] = julian_to_date(be32(rec + FR_UPLOAD_DATE));
  j["serial"] = (uint32_t)get_i32(rec + FR_SERIAL);
  j["location"] = c_text(rec + FR_LOCATION, FR_LOCATION_LEN);
  j["size"] = get_i32(rec + FR_SIZE);
  j["short_description"] = c_text(rec + FR_SHORT_DESCRIPTION, FR_SHORT_DESCRIPTION_LEN);
  j["description"] = c_text(rec + FR_FIXED, len - FR_FIXED);
  return j;
}

bool keyword_record_from_json(const nlohmann::json& j, std::string& record, std::string& why) {
  if (!only_fields(j, {"subject", "area", "serial", "keyword"}, why)) return false;
  int64_t subject, area, serial;
  std::string keyword;
  // Unlike a file's serial, a keyword's serial is required and may be 0.
  if (!get_int(j, "subject", -32768, 32767, subject, why) || !get_int(j, "area", -32768, 32767, area, why) ||
      !get_int(j, "serial", 0, 0xFFFFFFFFLL, serial, why) ||
      !get_text(j, "keyword", true, 65535 - 6 - KR_FIXED - 1, keyword, why))
    return false;
  record.assign(KR_FIXED, '\0');
  unsigned char* p = (unsigned char*)record.data();
  put_i16(p + KR_SUBJECT, (int16_t)subject);
  put_i16(p + KR_AREA, (int16_t)area);
  put_i32(p + KR_SERIAL, (int32_t)(uint32_t)serial);
  record += keyword;
  record += '\0';
  return true;
}

ordered_json keyword_record_to_json(const unsigned char* rec, size_t len) {
  ordered_json j;
  j["subject"] = get_i16(rec + KR_SUBJECT);
  j["area"] = get_i16(rec + KR_AREA);
  j["serial"] = (uint32_t)get_i32(rec + KR_SERIAL);
  // The keyword runs from KR_KEYWORD to its NUL or to the end of the record.
  j["keyword"] = c_text(rec + KR_KEYWORD, len - KR_KEYWORD);
  return j;
}
