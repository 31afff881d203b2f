#include "run/run_summary.h"

#include <chrono>
#include <cstdio>

#include "run/console.h"

RunSummary run_summary;

namespace {

std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

// One line "  <label> <count>" in both places; the labels are padded so the
// counts line up.
void both(const char* fmt, const char* label, unsigned long count, const char* tail = "") {
  console_summary(fmt, label, count, tail);
  log_printf(fmt, label, count, tail);
}

// The counts of changes as they stood when the current record began.
RunSummary at_record_begin;

// Takes the current record's changes back from the counts.
void take_back_changes() {
  RunSummary& s = run_summary;
  const RunSummary& b = at_record_begin;
  s.changed = b.changed;
  s.new_location = b.new_location;
  s.new_date = b.new_date;
  s.new_size = b.new_size;
  s.keywords = b.keywords;
  s.diz = b.diz;
  s.offline = b.offline;
  s.deleted = b.deleted;
  s.reattached = b.reattached;
}

void count_record_failed() {
  if (!run_summary.record_failure_counted) run_summary.failed_writes++;
  run_summary.record_failure_counted = true;
}

}  // namespace

void summary_start() {
  run_summary = RunSummary();
  at_record_begin = run_summary;
  started = std::chrono::steady_clock::now();
}

void summary_record_begin() {
  summary_record_done();  // a refusal of the record before, if it ended without a verdict line
  run_summary.record_write_failed = false;
  run_summary.record_failure_counted = false;
  at_record_begin = run_summary;
}

void summary_write_failed() { run_summary.record_write_failed = true; }

void summary_record_done() {
  if (run_summary.record_write_failed) {
    take_back_changes();
    run_summary.failed_writes++;
    run_summary.record_failure_counted = true;
  }
  run_summary.record_write_failed = false;
}

void summary_record_abandoned() {
  take_back_changes();
  count_record_failed();
  run_summary.record_write_failed = false;
}

const char* summary_elapsed_text(long seconds) {
  static char text[32];
  if (seconds < 0) seconds = 0;
  std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}

void summary_write(bool lost_listed, bool safe_mode) {
  summary_record_done();
  const RunSummary& s = run_summary;
  long seconds = static_cast<long>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count());
  const char* heading = safe_mode ? "\nSummary (safe mode: nothing was written to the filebase)\n" : "\nSummary\n";
  console_summary("%s", heading);
  log_printf("%s", heading);
  const char* line = "  %-30s%9lu%s\n";
  char details[160];
  std::snprintf(details, sizeof details, "  (new location %lu, date %lu, size %lu, keywords %lu, FILE_ID.DIZ %lu)",
                s.new_location, s.new_date, s.new_size, s.keywords, s.diz);
  both(line, "Records verified", s.verified);
  both(line, "Changed", s.changed, details);
  both(line, "Marked offline", s.offline);
  both(line, "Deleted", s.deleted);
  both(line, "Path too long, not changed", s.path_too_long);
  both(line, "Left alone, drive unavailable", s.drive_unavailable);
  both("  %-33s%6lu%s\n", "Left alone, directory unavailable", s.directory_unavailable);  // same right edge
  if (s.reattached) both(line, "Re-attached (were OFFLINE)", s.reattached);
  if (s.ambiguous) both(line, "Left OFFLINE, name ambiguous", s.ambiguous);
  both(line, "Unreadable records", s.unreadable);
  both(line, "Records with failed writes", s.failed_writes);
  if (lost_listed) both(line, "Lost files listed", s.lost_files);
  console_summary("  %-30s%9s\n", "Elapsed time", summary_elapsed_text(seconds));
  log_printf("  %-30s%9s\n", "Elapsed time", summary_elapsed_text(seconds));
}

int summary_exit_code() {
  summary_record_done();
  return run_summary.failed_writes ? EXIT_WRITES_FAILED : 0;
}
