// Line reading for the location subsystem's text files.
#pragma once
#include <cstdio>

// Reads the next line (at most size-1 characters) without its newline. The
// rest of a longer line is read and dropped, so it never turns into a line
// of its own. False at the end of the file.
bool read_text_line(char* buf, int size, FILE* file);
