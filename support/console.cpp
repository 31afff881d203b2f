#include "support/console.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "os/terminal.h"

// The console and the log are the process's standard error and its one
// log: every layer writes to them, and the signal and exit handlers too.
FILE* log_file = nullptr;

namespace {
// The console's state below is process-wide for the same reason: the signal
// and exit handlers write through it and carry no context.
// Characters of the text the status field shows now.
size_t status_length = 0;
const size_t kStatusMax = 49;
// The console's form; a terminal until start-up decides.
bool on_terminal = true;
// The last character written to the console was a newline (or nothing was
// written yet).
bool at_line_start = true;

// Whether the run is quiet: decided once the switches are read; until then
// the texts of console_info wait in held_info.
enum class Quiet { undecided, no, yes };
Quiet quiet = Quiet::no;
std::string held_info;
// Something other than progress and info texts was shown.
bool shown_any = false;

// The error texts last written, and whether nothing came after them.
std::string error_text;
bool last_was_error = false;
bool out_of_memory = false;

// errno of the first write to the log that failed; 0 while all went in.
int log_error = 0;

void note_log_error() {
  if (log_error == 0) log_error = errno ? errno : EIO;
}

// The console's reader went away; whether that waits for the driver.
volatile sig_atomic_t closed = 0;
bool close_deferred = false;
bool ending = false;

void raw_write(const char* text, size_t len) {
  if (len == 0 || closed) return;
  std::fwrite(text, 1, len, stderr);
  at_line_start = text[len - 1] == '\n';
  // Off a terminal the stream is line-buffered; a text that ends inside a
  // line (a prompt before an answer is read) must not wait for its newline.
  if (!at_line_start && !on_terminal) std::fflush(stderr);
  if (closed && !close_deferred && !ending) {
    // The reader went away before the walk: the run ends as on an interrupt.
    ending = true;
    std::exit(EXIT_CONSOLE_CLOSED);
  }
}

void console_write(const char* text, size_t len) {
  if (len == 0) return;
  if (!held_info.empty()) {
    std::string held;
    held.swap(held_info);
    raw_write(held.data(), held.size());
  }
  shown_any = true;
  last_was_error = false;
  raw_write(text, len);
}

// Formats into a string (the small ones on the stack only).
template <class Sink>
void console_vformat(const char* fmt, va_list ap, Sink sink) {
  char small[512];
  va_list again;
  va_copy(again, ap);
  int n = std::vsnprintf(small, sizeof small, fmt, ap);
  if (n < 0) {
    va_end(again);
    return;
  }
  if (static_cast<size_t>(n) < sizeof small) {
    sink(small, static_cast<size_t>(n));
  } else {
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), fmt, again);
    sink(big.data(), static_cast<size_t>(n));
  }
  va_end(again);
}

void console_vprintf(const char* fmt, va_list ap) { console_vformat(fmt, ap, console_write); }

// An info text of a run that is not quiet: held while quietness is
// undecided, else written.
void show_info(const char* text, size_t len) {
  if (quiet == Quiet::undecided)
    held_info.append(text, len);
  else
    raw_write(text, len);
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
  quiet = Quiet::undecided;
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

void console_record_end(const char* verdict, const char* line_text, const char* tail) {
  if (on_terminal) {
    show_status(verdict);
    if (tail && *tail) console_write(tail, std::strlen(tail));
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
  errno = 0;
  if (std::vfprintf(log_file, fmt, ap) < 0) note_log_error();
  va_end(ap);
}

bool log_flush() {
  if (!log_file) return true;
  errno = 0;
  if (log_error == 0 && std::fflush(log_file) != 0) note_log_error();
  return log_error == 0;
}

int log_write_error() { return log_error; }

bool log_close() {
  if (!log_file) return true;
  bool flushed = log_flush();
  errno = 0;
  if (std::fclose(log_file) != 0) note_log_error();
  log_file = nullptr;
  return flushed && log_error == 0;
}

void console_info(const char* fmt, ...) {
  if (quiet == Quiet::yes) return;
  va_list ap;
  va_start(ap, fmt);
  console_vformat(fmt, ap, show_info);
  va_end(ap);
}

void console_heading(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  console_vformat(fmt, ap, [](const char* text, size_t len) {
    if (quiet == Quiet::yes)
      held_info.assign(text, len);
    else
      show_info(text, len);
  });
  va_end(ap);
}

void console_error(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  console_vformat(fmt, ap, [](const char* text, size_t len) {
    bool more = last_was_error;
    console_write(text, len);
    if (!more) error_text.clear();
    error_text.append(text, len);
    last_was_error = true;
  });
  va_end(ap);
}

const char* console_error_message() {
  static std::string message;
  if (out_of_memory) return "Insufficient memory.  Aborting...";
  message = last_was_error ? error_text : std::string();
  size_t b = message.find_first_not_of('\n');
  size_t e = message.find_last_not_of('\n');
  message = b == std::string::npos ? std::string() : message.substr(b, e - b + 1);
  return message.c_str();
}

void console_summary(const char* fmt, ...) {
  if (quiet == Quiet::yes) held_info.clear();  // a heading with nothing under it
  if (quiet == Quiet::yes && !shown_any) return;
  va_list ap;
  va_start(ap, fmt);
  console_vprintf(fmt, ap);
  va_end(ap);
}

void console_set_quiet(bool yes) {
  quiet = yes ? Quiet::yes : Quiet::no;
  if (yes) {
    held_info.clear();
    on_terminal = false;  // plain lines only
    status_length = 0;
  } else if (!held_info.empty()) {
    std::string held;
    held.swap(held_info);
    raw_write(held.data(), held.size());
  }
}

void console_mark_shown() { shown_any = true; }

void console_note_closed() { closed = 1; }

bool console_closed() { return closed != 0; }

void console_defer_close(bool deferred) { close_deferred = deferred; }

void not_regular_file_message(const std::string& path) {
  console_printf("\n\n%s is not a regular file (a device or a pipe).  Aborting...\n", path.c_str());
  log_printf("%s is not a regular file (a device or a pipe).  Aborting...\n", path.c_str());
}

void not_regular_file_exit(const std::string& path, int code) {
  not_regular_file_message(path);
  std::exit(code);
}

void out_of_memory_exit() {
  out_of_memory = true;
  std::fputs("\n\nInsufficient memory.  Aborting...\n\n", stderr);
  std::exit(EXIT_OUT_OF_MEMORY);
}
