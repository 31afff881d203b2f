// ASCII case folding: a-z only, whatever the byte values around them.
#include <gtest/gtest.h>

#include <string>

#include "os/ascii.h"

namespace {

TEST(AsciiUpper, OnlyTheLettersAToZChange) {
  struct Case {
    char in, out;
  } cases[] = {{'a', 'A'}, {'z', 'Z'}, {'m', 'M'}, {'A', 'A'}, {'Z', 'Z'}, {'`', '`'}, {'{', '{'},
               {'@', '@'}, {'0', '0'}, {'\0', '\0'}, {'\xE9', '\xE9'}, {'\x82', '\x82'}, {'\xFF', '\xFF'}};
  for (const Case& c : cases) EXPECT_EQ(ascii_upper(c.in), c.out) << static_cast<int>(c.in);
}

TEST(AsciiUpper, InPlaceOverTextsAndStrings) {
  char text[] = "game-v1.zip \xE9t\xE9 a_z";
  ascii_upper_in_place(text);
  EXPECT_STREQ(text, "GAME-V1.ZIP \xE9T\xE9 A_Z");

  std::string with_nul("ab\0cd", 5);
  ascii_upper_in_place(with_nul);
  EXPECT_EQ(with_nul, std::string("AB\0CD", 5));  // a string is folded whole, past a NUL
}

}  // namespace
