// Process services: own path, environment, exit and signal hooks, delays.
#pragma once
#include <string>

// Full host path of the running program as invoked (argv[0] made absolute,
// or /proc/self/exe when argv[0] holds no directory).
std::string os_program_path(const char* argv0);

// Value of an environment variable; false when it is not set.
bool os_getenv(const char* name, std::string& value);

// Registers a function to run at exit (atexit).
bool os_at_exit(void (*fn)());

// Handler for the user interrupt (SIGINT, SIGTERM): called from the signal
// context with no argument. Null restores the default behaviour.
void os_set_interrupt_handler(void (*fn)());

// Handler for the floating-point fault (SIGFPE); it must end the process,
// since returning would run the faulting instruction again. Null restores
// the default behaviour.
void os_set_fpe_handler(void (*fn)());

// Makes a write past the file-size limit (ulimit -f) fail with EFBIG, as
// any refused write, instead of ending the process with SIGXFSZ.
void os_ignore_file_size_signal();

// Writes a text straight to standard error (safe inside a signal handler).
void os_write_stderr(const char* text);

// Sleeps the given number of milliseconds.
void os_delay_ms(unsigned ms);

// Milliseconds on a clock that only ever goes forward (not the time of day).
unsigned long long os_monotonic_ms();
