#include "run/filebase_guard.h"

#include <cstdlib>

#include "run/console.h"
#include "run/run_summary.h"
#include "store/filebase_access.h"
#include "store/isam_txn.h"
#include "store/journal.h"

namespace {

void commit_failed() {
  console_printf("\n\nCan't write the filebase: %s.\nThe updates since the last commit are not written.  Aborting...\n",
                 isam_commit_error().c_str());
  log_printf("Can't write the filebase: %s.  The updates since the last commit are not written.\n",
             isam_commit_error().c_str());
  std::exit(1);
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
  if (access == FilebaseAccess::refused && safe_mode) {
    console_error("\n\nThe filebase has an unfinished update (%s in %s).\n"
                  "Run without /F, or \"zanfb recover\", first.  Aborting...\n",
                  JOURNAL_FILE_NAME, main_path.c_str());
    std::exit(1);
  }
  if (access == FilebaseAccess::refused) {
    console_printf("\n\n%s  Aborting...\n", report.c_str());
    log_printf("%s\n", report.c_str());
    std::exit(1);
  }
  if (!report.empty()) {
    console_printf("\n%s\n", report.c_str());
    log_printf("%s\n", report.c_str());
  }
}

void commit_filebase() {
  if (isam_commit() != 0) commit_failed();
}

void end_record_update(const char* line_head) {
  int rc = isam_record_end();
  if (rc == 1) {
    console_printf("%sNOT CHANGED - UPDATE FAILED\n", line_head);
    log_printf("%sNOT CHANGED - UPDATE FAILED\n", line_head);
    summary_record_abandoned();
  } else if (rc < 0) {
    commit_failed();
  }
}
