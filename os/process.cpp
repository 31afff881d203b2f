/*
 * Wraps POSIX process services: program path, environment, exit hooks, signal handlers, writes to
 * standard error, sleeping and a monotonic clock. Each signal and the exit-status hook keep the
 * caller's function in a file-level pointer that a fixed trampoline calls, since neither a signal
 * nor an on_exit handler passes context. Setting a signal handler to null reinstalls the default
 * action.
 */
#include "os/process.h"

#include <errno.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The handlers the signal handlers call: a signal carries no context.
void (*volatile g_interrupt_fn)() = nullptr;
void (*volatile g_fpe_fn)() = nullptr;
void (*volatile g_pipe_fn)() = nullptr;

void on_interrupt(int) {
  if (g_interrupt_fn) g_interrupt_fn();
}

void on_broken_pipe(int) {
  if (g_pipe_fn) g_pipe_fn();
}

void on_fpe(int) {
  if (g_fpe_fn) g_fpe_fn();
}

// The empty mask and no SA_NODEFER mean only the signal being handled stays blocked while its
// trampoline runs.
void install(int sig, void (*trampoline)(int), bool use_default) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = use_default ? SIG_DFL : trampoline;
  sa.sa_flags = SA_RESTART;  // a read interrupted by Ctrl-C carries on
  sigaction(sig, &sa, nullptr);
}

}  // namespace

std::string os_program_path(const char* argv0) {
  if (argv0 && std::strchr(argv0, '/')) {
    if (argv0[0] == '/') return argv0;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return argv0;
    const char* rel = argv0;
    // Drops leading "./" parts: "./bin/zanchk" run in /work gives "/work/bin/zanchk"; ".." parts
    // stay as given.
    while (rel[0] == '.' && rel[1] == '/') {
      rel += 2;
      while (*rel == '/') rel++;
    }
    std::string out = cwd;
    if (out.back() != '/') out += '/';
    return out + rel;
  }
  char buf[PATH_MAX];
  // readlink adds no terminator, so the returned length builds the string.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return argv0 ? argv0 : "";
  return std::string(buf, (size_t)n);
}

bool os_getenv(const char* name, std::string& value) {
  const char* v = name ? std::getenv(name) : nullptr;
  if (!v) return false;
  value = v;
  return true;
}

bool os_at_exit(void (*fn)()) { return fn && std::atexit(fn) == 0; }

namespace {
// The exit handler's function: an exit handler carries no context.
void (*g_status_fn)(int) = nullptr;
void call_status_fn(int status, void*) {
  if (g_status_fn) g_status_fn(status);
}
}  // namespace

bool os_at_exit_status(void (*fn)(int status)) {
  if (!fn) return false;
  static bool registered = false;
  // One hook per process; a later call replaces the function it calls.
  if (!registered) registered = on_exit(call_status_fn, nullptr) == 0;
  g_status_fn = fn;
  return registered;
}

void os_set_broken_pipe_handler(void (*fn)()) {
  g_pipe_fn = fn;
  install(SIGPIPE, on_broken_pipe, fn == nullptr);
}

void os_set_interrupt_handler(void (*fn)()) {
  g_interrupt_fn = fn;
  install(SIGINT, on_interrupt, fn == nullptr);
  install(SIGTERM, on_interrupt, fn == nullptr);
}

void os_set_fpe_handler(void (*fn)()) {
  g_fpe_fn = fn;
  install(SIGFPE, on_fpe, fn == nullptr);
}

void os_ignore_file_size_signal() { signal(SIGXFSZ, SIG_IGN); }

void os_write_stderr(const char* text) {
  if (!text) return;
  size_t len = std::strlen(text);
  while (len > 0) {
    ssize_t n = write(2, text, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    // A partial write moves on to the rest; a zero or failed write other than EINTR gives up
    // silently.
    text += n;
    len -= (size_t)n;
  }
}

void os_delay_ms(unsigned ms) {
  struct timespec req;
  req.tv_sec = ms / 1000;
  // Example: 1500 ms gives 1 second and 500000000 nanoseconds.
  req.tv_nsec = (long)(ms % 1000) * 1000000L;
  struct timespec rem;
  while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

unsigned long long os_monotonic_ms() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (unsigned long long)now.tv_sec * 1000ull + (unsigned long long)now.tv_nsec / 1000000ull;
}
