// Console status field, log file, out-of-memory exit and the interrupt flag:
// the services every subsystem uses to talk to the sysop. All console output
// goes to standard error.
#pragma once
#include <cstdio>

// Shows text (at most 49 characters) in the status field, replacing the text
// shown before without leaving a trace of it.
void show_status(const char* text);

// Forgets the status field's contents (a fresh line was started).
void status_reset();

// printf to the console (standard error).
void console_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The log file, open for appending from start-up to the end; null before.
extern FILE* log_file;

// printf to the log file (nothing when it is not open).
void log_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// "\n\nInsufficient memory.  Aborting...\n\n" and exit code 1.
[[noreturn]] void out_of_memory_exit();

// Set by the walk-time interrupt handler; the driver tests it per record.
extern volatile int interrupt_requested;
