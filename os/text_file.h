// Text streams over DOS or host paths. Reading accepts CRLF and LF line ends
// alike and stops at a Ctrl-Z; writing uses the host's LF.
#pragma once
#include <cstdio>
#include <string>

// fopen on a DOS or host path with a C mode ("r", "w", "a", "r+", "rb",
// "wb", "at", "wt", "r+t"; "t" is accepted and ignored). Null on failure,
// also for an unmapped drive or a directory. The open never blocks: a file
// opened for reading must be a regular file (a FIFO, a device or a socket
// gives null and, when not_regular is given, sets it), and a FIFO opened for
// writing with no reader fails at once.
FILE* os_text_open(const std::string& path, const char* mode, bool* not_regular = nullptr);

// fgets with DOS text-mode reading: "\r\n" arrives as "\n" and a Ctrl-Z
// (0x1A) ends the file. Reads at most size-1 characters; null at the end.
char* os_text_gets(char* buf, int size, FILE* f);
