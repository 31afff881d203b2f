// Line reading for the location subsystem's text files.
#include "location/text_lines.h"

#include <cstring>

#include "os/text_file.h"

bool read_text_line(char* buf, int size, FILE* file) {
  if (!os_text_gets(buf, size, file)) return false;
  size_t len = std::strlen(buf);
  if (len > 0 && buf[len - 1] == '\n') {
    buf[len - 1] = '\0';
    return true;
  }
  if ((int)len == size - 1) {
    // Over-long line: drop the remainder up to and including its newline.
    char rest[128];
    while (os_text_gets(rest, sizeof rest, file)) {
      size_t n = std::strlen(rest);
      if (n > 0 && rest[n - 1] == '\n') break;
    }
  }
  return true;
}
