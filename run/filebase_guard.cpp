/*
 * Keeps the filebase consistent around a run: guard_filebase opens it read-only in safe mode or
 * for writing otherwise, and ends the process when it is in use or refused. commit_filebase and
 * commit_filebase_at_exit commit the open group, and end_record_update closes one record's update
 * and counts it in the summary. Every failed commit goes through commit_outcome, which asks
 * whether the journal kept the group and counts that group as committed or lost.
 */
#include "run/filebase_guard.h"

#include <cstdlib>

#include "run/exit_codes.h"
#include "run/run_summary.h"
#include "store/filebase_access.h"
#include "store/isam_txn.h"
#include "store/journal.h"
#include "support/console.h"

namespace {

// A group that reached a complete journal is completed by the next open;
// otherwise it is lost, and the counts say so.
const char* commit_outcome() {
  // This counts the group as a side effect, so each failure calls it exactly once and keeps the
  // text it returns.
  if (isam_commit_kept()) {
    summary_group_committed();
    return "The updates since the last commit are in the journal, which the next run completes.";
  }
  summary_group_lost();
  return "The updates since the last commit are not written.";
}

[[noreturn]] void commit_failed() {
  const char* outcome = commit_outcome();
  console_printf("\n\nCan't write the filebase: %s.\n%s  Aborting...\n", isam_commit_error().c_str(), outcome);
  log_printf("Can't write the filebase: %s.  %s\n", isam_commit_error().c_str(), outcome);
  std::exit(EXIT_FILEBASE_WRITE_FAILED);
}

}  // namespace

void guard_filebase(const std::string& main_path, bool safe_mode) {
  std::string report;
  FilebaseAccess access = safe_mode ? filebase_open_read_only(main_path, report)
                                    : filebase_open_for_writing(main_path, "zanchk", true, report);
  if (access == FilebaseAccess::in_use) {
    console_error("\n\n%s  Aborting...\n", report.c_str());
    std::exit(EXIT_FILEBASE_IN_USE);
  }
  // This test must come before the general refused case, because a safe run gets its own
  // console-only message that points at the journal instead of the open's report.
  if (access == FilebaseAccess::refused && safe_mode) {
    console_error("\n\nThe filebase has an unfinished update (%s in %s).\n"
                  "Run without /F, or \"zanfb recover\", first.  Aborting...\n",
                  JOURNAL_FILE_NAME, main_path.c_str());
    std::exit(EXIT_FILEBASE_OPEN_FAILED);
  }
  if (access == FilebaseAccess::refused) {
    console_printf("\n\n%s  Aborting...\n", report.c_str());
    log_printf("%s\n", report.c_str());
    std::exit(EXIT_FILEBASE_OPEN_FAILED);
  }
  // An open that succeeded can still carry a report, which is shown and logged while the run goes
  // on.
  if (!report.empty()) {
    console_printf("\n%s\n", report.c_str());
    log_printf("%s\n", report.c_str());
  }
}

void commit_filebase() {
  if (isam_commit() != 0) commit_failed();
  summary_group_committed();
}

bool commit_filebase_at_exit() {
  // A filebase that is not journaled skips the commit call and is counted as committed straight
  // away.
  if (!isam_journaled() || isam_commit() == 0) {
    summary_group_committed();
    return true;
  }
  const char* outcome = commit_outcome();
  console_printf("\n\nCan't write the filebase: %s.\n%s\n", isam_commit_error().c_str(), outcome);
  log_printf("Can't write the filebase: %s.  %s\n", isam_commit_error().c_str(), outcome);
  return false;
}

void end_record_update(const char* line_head, RecordOutcome& outcome, const char* failed_verdict) {
  int rc = isam_record_end();
  // rc 1 is a failed record update; the record stays as it was and no commit is involved.
  if (rc == 1) {
    console_printf("%s%s\n", line_head, failed_verdict);
    log_printf("%s%s\n", line_head, failed_verdict);
    outcome.failed = true;
    summary_record(outcome, true);  // counts no change; the open group stays as it is
    return;
  }
  // A record's changes count once its group is committed.
  bool held = isam_journaled() && !(rc == 0 && isam_group_records() == 0);
  summary_record(outcome, held);
  // The record is counted before commit_failed, so the group outcome counted there includes it.
  if (rc < 0) commit_failed();
}
