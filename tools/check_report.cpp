/*
 * Formats and collects the integrity check's output lines in the report's problem and note lists,
 * and escapes raw bytes for quoting in messages.
 */
#include "tools/check_report.h"

#include <cstdarg>
#include <cstdio>

std::string strf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  va_copy(ap2, ap);
  // A null buffer only measures; ap is used up by this call, so the second pass formats from the
  // copy ap2.
  int n = vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  std::string s(n > 0 ? (size_t)n : 0, '\0');
  // The size passed includes room for the terminator, which std::string keeps past s.size().
  if (n > 0) vsnprintf(s.data(), s.size() + 1, fmt, ap2);
  va_end(ap2);
  return s;
}

void report_add(CheckReport& r, const std::string& line) { r.problems.push_back(line); }

void report_note(CheckReport& r, const std::string& line) { r.notes.push_back(line); }

std::string render_bytes(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    // Backslash and quote are escaped as well so quoted keys stay unambiguous; byte 0x8E becomes
    // "\x8E".
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"')
      out += (char)c;
    else
      out += strf("\\x%02X", c);
  }
  return out;
}
