// Switch values and typed numbers read the way the 16-bit program read them.
#pragma once
#include <cstdint>
#include <cstdlib>

// The decimal value of text as the text-to-long conversion reads it
// (leading blanks and a sign taken, no digits give 0), clamped to 32 bits
// and kept in its low 16 bits.
inline int16_t decimal_16(const char* text) {
  long value = std::strtol(text, nullptr, 10);
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  return static_cast<int16_t>(static_cast<uint16_t>(value));
}
