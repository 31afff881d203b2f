/*
 * Checks the date helpers of run/dates.h: day numbers counted from 1980-01-01 as 0, the way back
 * to day, month and year, the MM/DD/YY text, DOS date words, and the four-byte record dates built
 * from those words. The day numbers are also compared, day by day up to 2100-02-28, with
 * std::chrono's calendar.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "run/dates.h"

namespace {

TEST(Dates, EdgeCases) {
  // A case's number is its count of days since 1980-01-01: for 1996-02-29 that is 16 years of 365
  // days plus 4 leap days (1980, 1984, 1988, 1992), which gives 5844, plus the 59 days of January
  // and February, which gives 5903; 2100-02-28 gives 43888, still inside uint16_t.
  struct Case {
    uint16_t day, month, year;
    uint16_t number;
    const char* text;
  } cases[] = {
      {1, 1, 1980, 0, "01/01/80"},
      {29, 2, 1996, 5903, "02/29/96"},
      {1, 3, 1996, 5904, "03/01/96"},
      {31, 12, 1999, 7304, "12/31/99"},
      {1, 1, 2000, 7305, "01/01/00"},
      {29, 2, 2000, 7364, "02/29/00"},
      {28, 2, 2100, 43888, "02/28/00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(date_to_day_number(c.day, c.month, c.year), c.number) << c.text;
    uint16_t d, m, y;
    day_number_to_date(c.number, d, m, y);
    EXPECT_EQ(d, c.day) << c.text;
    EXPECT_EQ(m, c.month) << c.text;
    EXPECT_EQ(y, c.year) << c.text;
    // Eight characters and the terminator.
    char buf[9];
    format_date_mmddyy(d, m, y, buf);
    EXPECT_STREQ(buf, c.text);
    unsigned char up[4];
    // The record date is built from a DOS date word, not from the day number, so its text is
    // checked apart from format_date_mmddyy.
    record_date_from_dos_date(pack_dos_date(c.day, c.month, c.year), up);
    EXPECT_EQ(record_date_to_text(up), c.text);
  }
}

TEST(Dates, EveryDayAgreesWithTheCalendar) {
  using namespace std::chrono;
  const sys_days epoch = sys_days(year(1980) / January / 1);
  const sys_days last = sys_days(year(2100) / February / 28);
  // n is uint16_t; the loop ends at day 43888, below its limit, so it cannot wrap; ASSERT stops at
  // the first day that disagrees.
  for (uint16_t n = 0; epoch + days(n) <= last; n++) {
    year_month_day ymd(epoch + days(n));
    uint16_t d, m, y;
    day_number_to_date(n, d, m, y);
    ASSERT_EQ(d, static_cast<unsigned>(ymd.day())) << n;
    ASSERT_EQ(m, static_cast<unsigned>(ymd.month())) << n;
    ASSERT_EQ(y, static_cast<int>(ymd.year())) << n;
    ASSERT_EQ(date_to_day_number(d, m, y), n);
  }
}

TEST(Dates, DosWordsAndUploadDates) {
  uint16_t d, m, y;
  unpack_dos_date(0x0021, d, m, y);
  EXPECT_EQ(d, 1);
  EXPECT_EQ(m, 1);
  EXPECT_EQ(y, 1980);
  EXPECT_EQ(pack_dos_date(31, 12, 1999), (19 << 9) | (12 << 5) | 31);

  unsigned char up[4];
  record_date_from_dos_date(0x0021, up);
  const unsigned char first_day[4] = {0x00, 0x25, 0x4B, 0xD0};
  EXPECT_EQ(std::memcmp(up, first_day, 4), 0);

  // Only bytes 2 and 3 count.
  const unsigned char odd_high[4] = {0x12, 0x34, 0x4B, 0xD0};
  EXPECT_EQ(record_date_to_text(odd_high), "01/01/80");
  EXPECT_EQ(record_date_equals_dos_date(odd_high, 0x0021), 1);

  uint16_t w = pack_dos_date(15, 6, 2005);
  record_date_from_dos_date(w, up);
  EXPECT_EQ(record_date_equals_dos_date(up, w), 1);
  EXPECT_EQ(record_date_equals_dos_date(up, pack_dos_date(16, 6, 2005)), 0);
  EXPECT_EQ(record_date_equals_dos_date(up, pack_dos_date(15, 6, 2006)), 0);
}

TEST(Dates, OutOfRangePartsStayInsideTheTextBuffer) {
  char buf[12];
  std::memset(buf, 'x', sizeof buf);
  // Parts far out of range still give eight characters, and buf[9] keeps its 'x', so nothing is
  // written past the terminator at buf[8].
  format_date_mmddyy(999, 15, 2023, buf);
  EXPECT_EQ(std::strlen(buf), 8u);
  EXPECT_EQ(buf[9], 'x');
}

// Two-digit parts are written directly, wider ones cut by the formatter:
// both give the same text at the seam.
TEST(Dates, PartsNearTheTwoDigitSeam) {
  struct Case {
    uint16_t day, month, year;
    const char* text;
  } cases[] = {
      {1, 1, 2000, "01/01/00"}, {9, 10, 1999, "10/09/99"}, {99, 99, 2099, "99/99/99"},
      {100, 5, 2001, "05/100/0"}, {7, 100, 2001, "100/07/0"}, {31, 12, 65535, "12/31/35"},
  };
  // A part of 100 or more takes three digits and the text is cut at eight characters, so the year
  // loses digits ("05/100/0"); a year of 65535 shows only its last two, 35.
  for (const Case& c : cases) {
    char buf[12];
    std::memset(buf, 'x', sizeof buf);
    format_date_mmddyy(c.day, c.month, c.year, buf);
    EXPECT_STREQ(buf, c.text) << c.day << " " << c.month << " " << c.year;
    EXPECT_EQ(buf[9], 'x');
  }
}

}  // namespace
