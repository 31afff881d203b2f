/*
 * Converts among a 4-byte upload date, a 16-bit day count from 1 January 1980, the packed DOS date
 * word and MM/DD/YY text. Bytes 2 and 3 of an upload date hold a big-endian Julian number offset
 * by UPLOAD_DATE_BASE. Every conversion between an upload date and the other forms goes through
 * the day count. The count uses a calendar whose years begin in March.
 */
#include "run/dates.h"

#include <cstdio>
#include <cstring>

#include "support/byte_order.h"

namespace {

// Day number held in bytes 2 and 3 of an upload date.
uint16_t upload_day_number(const unsigned char* upload_date) {
  uint16_t julian = be16(upload_date + 2);
  // This subtraction wraps modulo 65536, as all arithmetic here does. A Julian number equal to the
  // base gives day 0.
  return static_cast<uint16_t>(julian - UPLOAD_DATE_BASE);
}

}  // namespace

void unpack_dos_date(uint16_t word, uint16_t& day, uint16_t& month, uint16_t& year) {
  day = word & 0x1F;
  month = (word >> 5) & 0x0F;
  year = static_cast<uint16_t>((word >> 9) + 1980);
}

uint16_t pack_dos_date(uint16_t day, uint16_t month, uint16_t year) {
  return static_cast<uint16_t>((static_cast<uint16_t>(year - 1980) << 9) | (month << 5) | day);
}

uint16_t date_to_day_number(uint16_t day, uint16_t month, uint16_t year) {
  // Years run from March, so the leap day is the last day of the year.
  if (month == 1 || month == 2) {
    month = static_cast<uint16_t>(month + 12);
    year = static_cast<uint16_t>(year - 1);
  }
  // For 1 March 1980, k is 4 and (4*306)/10 is 122, so n is 1+122+1+1460 = 1584. Less 1524 that
  // gives 60: January plus a leap February.
  uint16_t k = static_cast<uint16_t>(year - 1976);
  uint16_t n = static_cast<uint16_t>(day + static_cast<uint16_t>((month + 1) * 306) / 10);
  n = static_cast<uint16_t>(n + k / 4);
  n = static_cast<uint16_t>(n + static_cast<uint16_t>(k * 365));
  return static_cast<uint16_t>(n - 1524);
}

void day_number_to_date(uint16_t number, uint16_t& day, uint16_t& month, uint16_t& year) {
  static const uint16_t lengths[] = {31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 31};  // March..January
  // Adding 1401 places day 0 on day 306 of a four-year cycle that began 1 March 1976. Then yy is 3
  // and dd is 306, which the month loop turns into 1 January 1980.
  uint16_t a = static_cast<uint16_t>(number + 1401);
  uint16_t q = a / 1461;  // four-year cycles since 1 March 1976
  uint16_t r = a % 1461;
  uint16_t yy = r / 365;
  uint16_t dd = r % 365;
  // An r of 1460 is the cycle's last day, a 29 February, where r/365 would give a fifth year.
  if (yy == 4) {
    yy = 3;
    dd = 365;
  }
  year = static_cast<uint16_t>(1976 + 4 * q + yy);
  month = 3;
  // The lengths end with January. Days left over after them fall in February as month 14, which
  // becomes February of the next year below.
  for (uint16_t len : lengths) {
    if (dd < len) break;
    dd = static_cast<uint16_t>(dd - len);
    month++;
  }
  day = static_cast<uint16_t>(dd + 1);
  if (month > 12) {
    month = static_cast<uint16_t>(month - 12);
    year++;
  }
}

void format_date_mmddyy(uint16_t day, uint16_t month, uint16_t year, char* buffer) {
  if (month < 100 && day < 100) {
    // the usual case, written digit by digit: this runs for every logged line
    const unsigned parts[3] = {month, day, static_cast<unsigned>(year % 100)};
    for (int i = 0; i < 3; i++) {
      buffer[i * 3] = static_cast<char>('0' + parts[i] / 10);
      buffer[i * 3 + 1] = static_cast<char>('0' + parts[i] % 10);
      if (i < 2) buffer[i * 3 + 2] = '/';
    }
    buffer[8] = '\0';
    return;
  }
  // Out-of-range parts are cut rather than let past the 9 bytes.
  char text[24];
  std::snprintf(text, sizeof text, "%02u/%02u/%02u", static_cast<unsigned>(month),
                static_cast<unsigned>(day), static_cast<unsigned>(year % 100));
  std::memcpy(buffer, text, 8);
  buffer[8] = '\0';
}

std::string record_date_to_text(const unsigned char* upload_date) {
  uint16_t d, m, y;
  day_number_to_date(upload_day_number(upload_date), d, m, y);
  char text[9];
  format_date_mmddyy(d, m, y, text);
  return text;
}

int record_date_equals_dos_date(const unsigned char* upload_date, uint16_t dos_date) {
  uint16_t d, m, y;
  day_number_to_date(upload_day_number(upload_date), d, m, y);
  return pack_dos_date(d, m, y) == dos_date ? 1 : 0;
}

void record_date_from_dos_date(uint16_t dos_date, unsigned char* upload_date) {
  uint16_t d, m, y;
  unpack_dos_date(dos_date, d, m, y);
  uint16_t julian = static_cast<uint16_t>(UPLOAD_DATE_BASE + date_to_day_number(d, m, y));
  upload_date[0] = 0x00;
  upload_date[1] = 0x25;
  put_be16(upload_date + 2, julian);
}
