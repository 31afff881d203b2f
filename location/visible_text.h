// Record texts as they may be shown: a name or location read from the
// filebase is data, and its control bytes must not drive the terminal or
// break the lines of the log, the exclude file or the lost list.
#pragma once
#include <cstddef>
#include <string>

// The text (up to its NUL, at most max_len bytes) with each control byte
// (0x00-0x1F, 0x7F) written as \xNN in upper-case hex; other bytes as they are.
std::string visible_text(const char* text, size_t max_len = std::string::npos);
