// Console status field, log file and the out-of-memory exit: the services
// every subsystem uses to talk to the sysop. All console output goes to
// standard error.
#pragma once
#include <cstdio>
#include <string>

// Shows text (at most 49 characters) in the status field, replacing the text
// shown before without leaving a trace of it.
void show_status(const char* text);

// Forgets the status field's contents (a fresh line was started).
void status_reset();

// Decides the console's form once at start-up: on a terminal the status
// field, spinners and record lines overwritten in place; anywhere else
// (cron, a pipe, a file) plain lines only, buffered per line.
void console_init();

// True when the console is a terminal (also before console_init).
bool console_on_terminal();

// Sets the console's form by hand (tests).
void console_set_terminal(bool terminal);

// printf to the console only when it is a terminal: progress displays
// (counters, spinners, paths redrawn in place) that mean nothing in a file.
void console_progress(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Starts a record's console line: on a terminal a carriage return and the
// head; elsewhere nothing (the record is written whole once it ends).
void console_record_head(const char* head);

// Ends a record whose verdict stays on screen: on a terminal the verdict in
// the status field, then tail (a text longer than the field holds, written
// behind it) and a newline; elsewhere the line text, on a line of its own,
// written once.
void console_record_end(const char* verdict, const char* line_text, const char* tail = "");

// printf to the console (standard error).
void console_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// printf to the console of a text that only tells what the run is doing
// (banner, headings, "Building directory list."): left out in a quiet run.
// Until console_set_quiet has decided, such texts are held back; any other
// text written before then lets them out first.
void console_info(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// printf to the console of a heading (the "Area:" line of a subject): in a
// quiet run it is held and shown only ahead of the next text that is shown,
// replacing a heading held before.
void console_heading(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// printf to the console of an error message. Consecutive error texts make
// up the message that the log gives when the run then ends early.
void console_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The message of the error texts last written (empty when other text came
// after them), without leading and trailing newlines.
const char* console_error_message();

// printf of a summary line: on the console unless the run is quiet and
// nothing (no record, warning or error) was shown.
void console_summary(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Decides the quiet form (--quiet): only records that changed, warnings,
// errors and the summary are shown, all as plain lines (no status field,
// no progress, no terminal control). Lets out or drops the held-back texts.
void console_set_quiet(bool quiet);

// Counts the run as having shown something, so that a quiet run still shows
// its summary (an interrupt's message went straight to the stream).
void console_mark_shown();

// Notes that the console's reader went away (a broken pipe); safe in a
// signal handler. Nothing more is written to it. Unless the close is
// deferred, the write that met it ends the run with code 99.
void console_note_closed();

// True once the console's reader went away.
bool console_closed();

// While deferred (the walk), a closed console ends nothing by itself: the
// signal handler also raises the walk's interrupt flag, and the driver
// stops before its next record.
void console_defer_close(bool deferred);

// The log file, open for appending from start-up to the end; null before.
extern FILE* log_file;

// printf to the log file (nothing when it is not open). A write that fails
// is kept for log_flush and log_write_error to tell.
void log_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Hands what the log holds to the system now; false when any write to the
// log has failed (now or before).
bool log_flush();

// errno of the first write to the log that failed; 0 while all went in.
int log_write_error();

// Flushes and closes the log; false when any write to it, or the close,
// failed.
bool log_close();

// The two exits the console takes by itself (run/exit_codes.h lists them
// with the others): memory ran out, and the console's reader went away
// before the walk.
constexpr int EXIT_OUT_OF_MEMORY = 1;
constexpr int EXIT_CONSOLE_CLOSED = 99;

// "\n\nInsufficient memory.  Aborting...\n\n" and EXIT_OUT_OF_MEMORY; the
// log then closes the run's part with that message.
[[noreturn]] void out_of_memory_exit();

// A file the run reads is a device, a pipe or a socket, not a regular file:
// "\n\n<path> is not a regular file (a device or a pipe).  Aborting...\n"
// on the console and in the log. The caller ends or goes on as it decides.
void not_regular_file_message(const std::string& path);

// not_regular_file_message, then the exit code its failure to open has.
[[noreturn]] void not_regular_file_exit(const std::string& path, int code);
