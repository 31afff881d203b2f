/*
 * Escapes the control bytes of a text up to its NUL or max_len bytes, so a tab comes out as the
 * four characters \x09.
 */
#include "location/visible_text.h"

#include <cstdio>

std::string visible_text(const char* text, size_t max_len) {
  std::string out;
  for (size_t i = 0; i < max_len && text[i]; ++i) {
    unsigned char c = (unsigned char)text[i];
    if (c < 0x20 || c == 0x7F) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += (char)c;
    }
  }
  return out;
}
