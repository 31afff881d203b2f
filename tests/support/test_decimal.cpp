// Switch values and typed numbers: strtol, clamped to 32 bits, low 16 bits kept.
#include <gtest/gtest.h>

#include "support/decimal.h"

namespace {

TEST(Decimal16, ReadsLikeTheSixteenBitProgram) {
  struct Case {
    const char* text;
    int16_t value;
  } cases[] = {
      {"12", 12},         {"  -7x", -7},           {"", 0},        {"abc", 0},
      {"+5", 5},          {"32767", 32767},        {"32768", -32768},  // low 16 bits
      {"65537", 1},       {"99999999999", -1},     // clamped to 0x7FFFFFFF, low 16 bits all ones
      {"-99999999999", 0},                         // clamped to 0x80000000, low 16 bits zero
  };
  for (const Case& c : cases) EXPECT_EQ(decimal_16(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
