// Dates and time stamps ordered the one way the program orders them: field
// by field, the most significant first, each field a 16-bit unsigned number.
#pragma once
#include <array>
#include <cstdint>

// A date or stamp as its fields, the most significant first: year, month
// and day, or a DOS date word and its time word (fields not given are 0).
using DateKey = std::array<uint16_t, 3>;

// True when a comes strictly after b: the first field that differs decides;
// equal dates are not after each other.
inline bool date_after(const DateKey& a, const DateKey& b) { return a > b; }
