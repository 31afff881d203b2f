#include "os/terminal.h"

#include <unistd.h>

#include <cstdio>

bool os_stderr_is_terminal() { return isatty(2) == 1; }

void os_stderr_line_buffered() {
  // Set before anything is written to the stream; the buffer lives as long
  // as the process.
  static char buffer[4096];
  std::setvbuf(stderr, buffer, _IOLBF, sizeof buffer);
}
