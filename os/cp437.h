// Code page 437, the character set of DOS names and of the filebase's
// texts, and Unicode: one table for both directions. Bytes 0x00-0x7F are
// ASCII; 0x80-0xFF are the accented letters, Greek letters, symbols and
// box-drawing characters of the IBM PC.
#pragma once
#include <cstdint>
#include <string>

// The Unicode code point of a CP437 byte.
uint32_t cp437_code_point(unsigned char byte);

// The CP437 bytes of a UTF-8 text into out; false (out unspecified) when
// the text is not valid UTF-8 or holds a character CP437 has not.
bool cp437_from_utf8(const std::string& utf8, std::string& out);

// The UTF-8 text of CP437 bytes.
std::string cp437_to_utf8(const std::string& cp437);
