// Collects the violations the integrity check finds, one line each.
#pragma once
#include <string>
#include <vector>

struct CheckReport {
  std::vector<std::string> problems;
  std::vector<std::string> notes;  // worth knowing, but no damage
};

// printf-style formatting into a std::string.
std::string strf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Adds one violation line.
void report_add(CheckReport& r, const std::string& line);

// Adds one note: something the format allows that the sysop may want to
// know of.
void report_note(CheckReport& r, const std::string& line);

// Renders key or record bytes readably: printable ASCII as is, others as \xNN.
std::string render_bytes(const std::string& bytes);
