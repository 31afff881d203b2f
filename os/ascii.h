// ASCII case folding as DOS does it for names: only the letters a-z change;
// every other byte, including those above 127, stays as it is whatever the locale.
#pragma once
#include <string>

// The upper-case letter of c when c is one of a-z, else c.
inline char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Upper-cases the letters a-z of a NUL-terminated text in place.
inline void ascii_upper_in_place(char* text) {
  for (; *text; ++text) *text = ascii_upper(*text);
}

// Upper-cases the letters a-z of text in place.
inline void ascii_upper_in_place(std::string& text) {
  for (char& c : text) c = ascii_upper(c);
}
