#include "run/console.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

FILE* log_file = nullptr;
volatile int interrupt_requested = 0;

namespace {
// Characters of the text the status field shows now.
size_t status_length = 0;
const size_t kStatusMax = 49;
}  // namespace

void show_status(const char* text) {
  if (!text) text = "";
  size_t len = std::strlen(text);
  if (len > kStatusMax) len = kStatusMax;
  // Erase the old text in place: back over it, blank it, back again.
  char out[3 * kStatusMax + kStatusMax + 1];
  size_t n = 0;
  for (size_t i = 0; i < status_length; i++) out[n++] = '\b';
  for (size_t i = 0; i < status_length; i++) out[n++] = ' ';
  for (size_t i = 0; i < status_length; i++) out[n++] = '\b';
  std::memcpy(out + n, text, len);
  n += len;
  std::fwrite(out, 1, n, stderr);
  status_length = len;
}

void status_reset() { status_length = 0; }

void console_printf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
}

void log_printf(const char* fmt, ...) {
  if (!log_file) return;
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(log_file, fmt, ap);
  va_end(ap);
}

void out_of_memory_exit() {
  std::fputs("\n\nInsufficient memory.  Aborting...\n\n", stderr);
  std::exit(1);
}
