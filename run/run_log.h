// The run's part of the log: it begins with a header line naming the run,
// and a run that ends early still ends its part with its message, its exit
// code and, once the walk has begun, the summary.
#pragma once
#include <ctime>
#include <string>

// Marks the lines the log part of each run begins and ends with.
constexpr const char* RUN_LOG_MARK = "==== ";

// The header line (without newline): the mark, the local date and time of
// when, the version, the command line as given (each argument quoted for
// the shell when it needs it) and, when set, V_PARMS.
std::string run_log_header_text(std::time_t when, int argc, char** argv, const char* v_parms);

// Writes the header line for now to the open log.
void run_log_header(int argc, char** argv);

// From now on every exit but the normal end writes to the log (when it is
// open): the error message last shown (or the interrupt or the closed
// console), "==== <date time>  ended early with exit code N", and the
// summary once the walk has begun.
void run_log_watch_exit();

// The walk begins: an early end from now on also writes the summary.
void run_log_walk_began(bool safe_mode);

// The run has reached its normal end and written its summary.
void run_log_normal_end();

// The text an early end writes before the summary (without the summary),
// for an exit status and message; when is its time.
std::string run_log_end_text(std::time_t when, int status, const char* message);

// Ends the run with exit code 99 unless everything written to the log so
// far went in: "Can't write log file." with its path and the cause.
void log_check_or_exit();

// Closes the log at the normal end; a log that did not take everything, or
// did not close, ends the run as log_check_or_exit does.
void log_close_or_exit();
