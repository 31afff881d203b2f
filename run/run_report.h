// The run's report (--report FILE): JSON Lines, one object per record whose
// verdict is shown or logged (all records with --report-all), then one
// summary object. It is written beside its name and appears under it only
// when complete; a report that cannot be written is an error of the run.
#pragma once
#include <string>
#include <vector>

#include "run/exit_codes.h"
#include "run/record_outcome.h"
#include "run/run_summary.h"

// Before the filebase is opened: makes the report's temporary file
// (path + ".tmp", created new; a regular file left there by an earlier run
// is removed first, anything else in its place is refused, and so is a
// directory or other non-file at path). A failure writes "Can't create
// report file" with the path and the reason and ends the run with
// EXIT_REPORT_FAILED before the filebase is touched. argc and argv are the
// command line the summary object names. From now on every exit before
// report_finish removes the temporary file.
void report_open(const std::string& path, int argc, char** argv);

// True between report_open and the end of the run.
bool report_active();

// After a record: appends its object when its verdict is not "not changed",
// or always when all is set. before is the record as read, after the record
// as rewritten (or as it would be in safe mode). A failed write ends the run
// with EXIT_REPORT_FAILED.
void report_record(const RecordOutcome& outcome, const unsigned char* before, const unsigned char* after, bool all);

// One file of an import, as its report object tells it.
struct ImportedFile {
  int area = 0;
  int subject = 0;
  std::string name;                   // the DOS name (CP437), or the host name refused
  const unsigned char* record = nullptr;  // the record written (or as it would be); null when refused
  bool serial_known = false;          // the store gave the record its serial (not in safe mode)
  std::vector<std::string> keywords;  // its keyword records
  bool diz = false;                   // texts from the archive's FILE_ID.DIZ
  std::string note;                   // why the fallback texts were used, or ""
  std::string refusal;                // why the file got no record, or ""
  bool failed = false;                // its writes failed: nothing of it stands
};

// After an import's file: appends its object (verdict "added", "refused" or
// "update failed" with attempted "added"; an added record with the fields
// written). A failed write ends the run with EXIT_REPORT_FAILED.
void report_import(const ImportedFile& file);

// At the end of a run that reached it: appends the summary object (counts
// of the run and of each area, lost_listed as in summary_write, safe_mode, start and end
// time, version, command line), makes the file durable and renames it to
// its name. A failure ends the run with EXIT_REPORT_FAILED.
// kind: the summary of an import has its counters added and not_added.
void report_finish(const SummaryCounts& counts, bool lost_listed, bool safe_mode,
                   SummaryRun kind = SummaryRun::verify);
