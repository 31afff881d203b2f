// What a run did, counted as it goes and written at its end: on the
// console and as the last lines of the run in the log.
#pragma once
#include <vector>

#include "run/exit_codes.h"

struct RunSummary {
  unsigned long verified = 0;        // records walked
  unsigned long changed = 0;         // records logged as CHANGED
  unsigned long new_location = 0;    //   of them: found in another directory (LOC)
  unsigned long new_date = 0;        //   new upload date
  unsigned long new_size = 0;        //   new size
  unsigned long keywords = 0;        //   keyword records rebuilt (KEYS)
  unsigned long diz = 0;             //   description from FILE_ID.DIZ (DIZ)
  unsigned long description = 0;     //   description changed otherwise: reformatted (DESC)
  unsigned long offline = 0;         // marked FILE OFFLINE
  unsigned long deleted = 0;         // FILE DELETED
  unsigned long path_too_long = 0;   // NOT CHANGED - PATH TOO LONG
  unsigned long drive_unavailable = 0;  // left alone: drive not available
  unsigned long directory_unavailable = 0;  // left alone: own directory missing or empty
  unsigned long unreadable = 0;      // record could not be read
  unsigned long failed_writes = 0;   // records with a refused write
  unsigned long lost_files = 0;      // lines written to the lost-file list
  unsigned long reattached = 0;      // OFFLINE records given back a location (--reattach); among changed
  unsigned long ambiguous = 0;       // OFFLINE records left so: their name is in several directories
  unsigned long name_ambiguous = 0;  // left alone: several host files of a directory have the name
  bool record_write_failed = false;  // a write of the current record failed
  bool record_failure_counted = false;  // the current record is already among failed_writes
};

extern RunSummary run_summary;

// Starts the run's clock and clears the counters.
void summary_start();

// Starts a record's tally: what it adds to the counts of changes (changed,
// offline, deleted and the kinds of change) stands only while its writes
// go through.
void summary_record_begin();

// A write of the current record (file record or keyword record) was refused.
void summary_write_failed();

// Closes the current record's tally: a record with a refused write counts
// once among the failed writes and not among the changes.
void summary_record_done();

// The current record was abandoned whole (its update undone): its changes
// are taken back from the counts and it counts once among the failed writes.
void summary_record_abandoned();

// The current record was kept in the filebase's open group (a real run);
// committed tells whether that group was committed with it. Until its group
// is committed, what a record added to the counts of changes is held on it.
void summary_record_kept(bool committed);

// The open group was committed: the changes of its records stand.
void summary_group_committed();

// The open group could not be committed and is lost: the changes of its
// records are taken back from the counts (the run's and their areas') and
// each of them counts among the failed writes.
void summary_group_lost();

// Starts the counts of one area of the run (several areas give one summary
// line each).
void summary_area_begin(int area);

// Closes the counts of the area begun last.
void summary_area_end();

// Writes the summary (console and log): the run's totals and, when more
// than one area began, one line per area (an area still open counts up to
// now); lost_listed tells whether a lost-file list was made.
void summary_write(bool lost_listed, bool safe_mode);

// What each area of the run added to the counts, in the order walked (an
// area still open counts up to now).
struct AreaSummary {
  int area;
  RunSummary counts;
};
std::vector<AreaSummary> summary_areas();

// The exit code of a run that reached its end: 0, or EXIT_WRITES_FAILED.
int summary_exit_code();

// "H:MM:SS" of a number of seconds.
const char* summary_elapsed_text(long seconds);
