// Conversions between the record's upload date (a big-endian Julian day
// number), day numbers counted from 1 January 1980, DOS date words and the
// MM/DD/YY text of the console and log. Arithmetic is 16-bit unsigned, so
// dates from 1980 to February 2100 convert correctly.
#pragma once
#include <cstdint>
#include <string>

// Julian day number of 1 January 1980, less the 0x250000 of bytes 0 and 1.
const uint16_t UPLOAD_DATE_BASE = 0x4BD0;

// Splits a DOS date word into day, month and year.
void unpack_dos_date(uint16_t word, uint16_t& day, uint16_t& month, uint16_t& year);
// Packs day, month and year into a DOS date word.
uint16_t pack_dos_date(uint16_t day, uint16_t month, uint16_t year);
// Days since 1 January 1980 of the date.
uint16_t date_to_day_number(uint16_t day, uint16_t month, uint16_t year);
// The date of a day number.
void day_number_to_date(uint16_t number, uint16_t& day, uint16_t& month, uint16_t& year);
// Writes "MM/DD/YY" into a 9-byte buffer.
void format_date_mmddyy(uint16_t day, uint16_t month, uint16_t year, char* buffer);
// The MM/DD/YY text of a 4-byte upload date.
std::string record_date_to_text(const unsigned char* upload_date);
// 1 when the upload date falls on the day of the DOS date word, else 0.
int record_date_equals_dos_date(const unsigned char* upload_date, uint16_t dos_date);
// Writes the 4 bytes of the upload date of a DOS date word.
void record_date_from_dos_date(uint16_t dos_date, unsigned char* upload_date);
