// The integrity check of one filebase file set (FILES or FILEKEY): reads the
// .DAT and .IDX files without changing them and verifies every promise of
// the file format and of the set's index definitions.
#pragma once
#include <cstdio>
#include <string>

// Finds the file of a set for an extension ("DAT"/"IDX"), trying the path as
// given and upper/lower case variants of name and extension; the first
// candidate when none exists.
std::string find_set_file(const std::string& base, const std::string& ext);

// Checks the set at base (a path without extension). Prints one line per
// violation (at most max_lines, then a count) and a summary line to out.
// Returns 0 when the set is sound, 1 when it is not, 2 when the set is
// unknown or its files cannot be read (message to err).
int check_file_set(const std::string& base, FILE* out, FILE* err, size_t max_lines);
