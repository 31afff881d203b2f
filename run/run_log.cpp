/*
 * Writes the run's header and end lines to the log, and finishes the log when the process exits
 * without a normal end. run_log_watch_exit registers at_exit, run_log_walk_began records that a
 * summary is owed, and run_log_normal_end makes at_exit do nothing. A failed log flush or close
 * ends the process through log_failed.
 */
#include "run/run_log.h"

#include <cstdio>
#include <cstring>

#include "os/path_failure.h"
#include "os/process.h"
#include "run/batch_file.h"
#include "run/exit_codes.h"
#include "run/help_request.h"
#include "run/program_paths.h"
#include "run/run_summary.h"
#include "support/console.h"

namespace {

// What the exit handler needs to close the run's part of the log (an exit
// handler carries no context).
bool walk_began = false;
// Kept so that at_exit writes the summary in the same safe mode the walk used.
bool walk_safe_mode = false;
// Set by run_log_normal_end. While it is false, at_exit writes the end text.
bool normal_end = false;

std::string local_time_text(std::time_t when) {
  char text[32] = "";
  // If localtime fails, the text stays empty, and the line then carries only the mark and the exit
  // code.
  if (const std::tm* tm = std::localtime(&when)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", tm);
  return text;
}

// Why a run without an error message ended.
const char* silent_reason(int status) {
  // A closed console is checked before the status, so it wins even over an interrupt exit code.
  if (console_closed()) return "The console was closed (broken pipe).";
  if (status == EXIT_INTERRUPTED) return "User interrupt.";
  return "";
}

void at_exit(int status) {
  if (normal_end) return;
  if (log_file) {
    const char* message = console_error_message();
    // An error message already shown on the console is repeated in the log. Without one, the
    // silent reason is used, which may be empty.
    if (!*message) message = silent_reason(status);
    std::string text = run_log_end_text(std::time(nullptr), status, message);
    std::fputs(text.c_str(), log_file);
  }
  // When the walk never began there is no summary, so the log gets only its end text.
  if (walk_began) {
    // An early end still shows what was done up to it.
    if (status != 0) console_mark_shown();
    summary_write(false, walk_safe_mode);
  }
  if (log_file) std::fflush(log_file);
}

[[noreturn]] void log_failed() {
  console_error("\n\nCan't write log file.  Aborting...\n");
  console_error("%s: %s\n", program_paths.log_path.c_str(), os_error_text(log_write_error()).c_str());
  // Exits rather than returning, so no caller goes on after the log could not be written.
  std::exit(EXIT_INTERRUPTED);
}

}  // namespace

std::string run_log_header_text(std::time_t when, int argc, char** argv, const char* v_parms) {
  // The line is the mark, the local time, two spaces, the version, two spaces, then each argument
  // shell-quoted and separated by single spaces.
  std::string line = std::string(RUN_LOG_MARK) + local_time_text(when) + "  " + version_text() + "  ";
  for (int i = 0; i < argc; i++) {
    if (i > 0) line += ' ';
    line += shell_quote(argv[i] ? argv[i] : "");
  }
  // Appended only when a pointer is passed. run_log_header passes one whenever os_getenv reports
  // V_PARMS.
  if (v_parms) line += "  V_PARMS=" + shell_quote(v_parms);
  return line;
}

void run_log_header(int argc, char** argv) {
  std::string parms;
  bool have_parms = os_getenv("V_PARMS", parms);
  std::string line = run_log_header_text(std::time(nullptr), argc, argv, have_parms ? parms.c_str() : nullptr);
  log_printf("%s\n", line.c_str());
}

std::string run_log_end_text(std::time_t when, int status, const char* message) {
  std::string text;
  // A null or empty message adds no line, leaving only the mark line.
  if (message && *message) text = std::string(message) + "\n";
  char code[48];
  std::snprintf(code, sizeof code, "  ended early with exit code %d\n", status);
  return text + RUN_LOG_MARK + local_time_text(when) + code;
}

void run_log_watch_exit() {
  // Clearing normal_end arms at_exit before it is registered.
  normal_end = false;
  os_at_exit_status(at_exit);
}

void run_log_walk_began(bool safe_mode) {
  walk_began = true;
  walk_safe_mode = safe_mode;
}

void run_log_normal_end() { normal_end = true; }

void log_check_or_exit() {
  // A failed flush ends the process here, so callers never see a false result; log_close_or_exit
  // does the same for close.
  if (!log_flush()) log_failed();
}

void log_close_or_exit() {
  if (!log_close()) log_failed();
}
