#include "run/console.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "os/terminal.h"

FILE* log_file = nullptr;
volatile int interrupt_requested = 0;

namespace {
// Characters of the text the status field shows now.
size_t status_length = 0;
const size_t kStatusMax = 49;
// The console's form; a terminal until start-up decides.
bool on_terminal = true;
// The last character written to the console was a newline (or nothing was
// written yet).
bool at_line_start = true;

void console_write(const char* text, size_t len) {
  if (len == 0) return;
  std::fwrite(text, 1, len, stderr);
  at_line_start = text[len - 1] == '\n';
  // Off a terminal the stream is line-buffered; a text that ends inside a
  // line (a prompt before an answer is read) must not wait for its newline.
  if (!at_line_start && !on_terminal) std::fflush(stderr);
}

void console_vprintf(const char* fmt, va_list ap) {
  char small[512];
  va_list again;
  va_copy(again, ap);
  int n = std::vsnprintf(small, sizeof small, fmt, ap);
  if (n < 0) {
    va_end(again);
    return;
  }
  if (static_cast<size_t>(n) < sizeof small) {
    console_write(small, static_cast<size_t>(n));
  } else {
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), fmt, again);
    console_write(big.data(), static_cast<size_t>(n));
  }
  va_end(again);
}
}  // namespace

void show_status(const char* text) {
  if (!on_terminal) return;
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
  console_write(out, n);
  status_length = len;
}

void status_reset() { status_length = 0; }

void console_init() {
  on_terminal = os_stderr_is_terminal();
  if (!on_terminal) os_stderr_line_buffered();
}

bool console_on_terminal() { return on_terminal; }

void console_set_terminal(bool terminal) {
  on_terminal = terminal;
  status_length = 0;
}

void console_printf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  console_vprintf(fmt, ap);
  va_end(ap);
}

void console_progress(const char* fmt, ...) {
  if (!on_terminal) return;
  va_list ap;
  va_start(ap, fmt);
  console_vprintf(fmt, ap);
  va_end(ap);
}

void console_record_head(const char* head) {
  status_reset();
  if (on_terminal) console_printf("\r%s", head);
}

void console_record_end(const char* verdict, const char* line_text) {
  if (on_terminal) {
    show_status(verdict);
    console_write("\n", 1);
    return;
  }
  // A message written in the middle of the record (a keyword error) left
  // the console inside a line: the record starts a line of its own.
  if (!at_line_start) console_write("\n", 1);
  console_printf("%s\n", line_text);
}

void log_printf(const char* fmt, ...) {
  if (!log_file) return;
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(log_file, fmt, ap);
  va_end(ap);
}

void not_regular_file_exit(const std::string& path, int code) {
  console_printf("\n\n%s is not a regular file (a device or a pipe).  Aborting...\n", path.c_str());
  log_printf("%s is not a regular file (a device or a pipe).  Aborting...\n", path.c_str());
  std::exit(code);
}

void out_of_memory_exit() {
  std::fputs("\n\nInsufficient memory.  Aborting...\n\n", stderr);
  std::exit(1);
}
