// What a run did, counted from the outcome of each record once it is
// finished and written at the run's end: on the console, as the last lines
// of the run in the log, and in the report. Every counter is named once, in
// summary_counters(), which all three iterate.
#pragma once
#include <cstddef>
#include <span>
#include <vector>

#include "run/exit_codes.h"
#include "run/record_outcome.h"

struct RunSummary {
  unsigned long verified = 0;               // records walked
  unsigned long changed = 0;                // records logged as CHANGED
  unsigned long new_location = 0;           //   of them: found in another directory (LOC)
  unsigned long new_date = 0;               //   new upload date
  unsigned long new_size = 0;               //   new size
  unsigned long keywords = 0;               //   keyword records rebuilt (KEYS)
  unsigned long diz = 0;                    //   description from FILE_ID.DIZ (DIZ)
  unsigned long description = 0;            //   description changed otherwise: reformatted (DESC)
  unsigned long offline = 0;                // marked FILE OFFLINE
  unsigned long deleted = 0;                // FILE DELETED
  unsigned long path_too_long = 0;          // NOT CHANGED - PATH TOO LONG
  unsigned long drive_unavailable = 0;      // left alone: drive not available
  unsigned long directory_unavailable = 0;  // left alone: own directory missing or empty
  unsigned long reattached = 0;             // OFFLINE records given back a location (--reattach); among changed
  unsigned long ambiguous = 0;              // OFFLINE records left so: their name is in several directories
  unsigned long name_ambiguous = 0;         // left alone: several host files of a directory have the name
  unsigned long unreadable = 0;             // record could not be read
  unsigned long failed_writes = 0;          // records with a refused write
  unsigned long lost_files = 0;             // lines written to the lost-file list
  unsigned long added = 0;                  // records added by an import (ADDED)
  unsigned long not_added = 0;              // files of an import refused a record (NOT ADDED)
  unsigned long purged = 0;                 // OFFLINE records deleted by --purge-offline; among deleted
};

// The kind of run whose summary shows a counter.
enum class SummaryRun {
  verify,  // a verify run's (the walk of the filebase)
  import,  // an import's (--import)
  both,    // every run's
};

// How the console and the log show a counter.
enum class SummaryLine {
  always,            // a line of its own
  when_nonzero,      // a line of its own when it is not 0
  when_lost_listed,  // a line of its own when a lost-file list was made
  detail,            // inside the parentheses behind the line before
};

// Where a counter stands in the lines of the areas (several areas).
enum class AreaColumn {
  none,        // not shown there
  own,         // a column of its own, headed by area_heading
  left_alone,  // summed into the column "Left alone"
};

// One counter: its member, its label on the console and in the log (the
// same text in both), how it is shown, its key in the report, whether each
// area counts it, whether it is a change (it stands only once the record's
// group is committed; a record whose write failed counts none), and the
// runs whose summary shows it (a verify run's report leaves out the
// import's counters; an import's has them all).
struct SummaryCounter {
  unsigned long RunSummary::*member;
  const char* label;
  SummaryLine line;
  const char* json_key;
  bool per_area;
  AreaColumn column;
  const char* area_heading;
  bool change;
  SummaryRun run;
};

// The counters, in the order the summary and the report show them.
std::span<const SummaryCounter> summary_counters();

// What one finished record adds to the counts, from its outcome alone: it
// is verified; a failed record counts once among the failed writes and
// none of its changes; otherwise its verdict and changes count.
RunSummary record_counts(const RecordOutcome& outcome);

// The run's counts: the totals, each area's, and the records whose changes
// wait for their group's commit.
struct SummaryAreaCounts {
  int area;
  RunSummary counts;
};
struct HeldRecord {
  size_t area;       // index into areas, or areas.size() for none
  RunSummary added;  // what it added
};
struct SummaryCounts {
  RunSummary totals;
  std::vector<SummaryAreaCounts> areas;
  std::vector<HeldRecord> held;
};

// Adds a finished record to the counts of the run and of the area begun
// last. held: its group is not committed yet, and its changes stand only
// once summary_group_committed says so.
void summary_add_record(SummaryCounts& counts, const RecordOutcome& outcome, bool held);

// The open group was committed: the changes of its records stand.
void summary_commit_group(SummaryCounts& counts);

// The open group could not be committed and is lost: the changes of its
// records are taken from the counts (the run's and their areas') and each
// of them counts once among the failed writes.
void summary_lose_group(SummaryCounts& counts);

// The run's counts, kept from summary_start to the end of the run, exits
// included. Start-up and the walk add to them through the calls below.
SummaryCounts& run_counts();

// Starts the run's clock and clears the counters.
void summary_start();

// A record of the walk is finished (see summary_add_record).
void summary_record(const RecordOutcome& outcome, bool held);

// The open group was committed / lost (see summary_commit_group and
// summary_lose_group).
void summary_group_committed();
void summary_group_lost();

// Starts the counts of one area of the run (several areas give one summary
// line each).
void summary_area_begin(int area);

// Counts the lines written to the lost-file list.
void summary_lost_files(unsigned long listed);

// Writes the summary (console and log) of a run of the kind given: the
// run's totals and, when more than one area began, one line per area;
// lost_listed tells whether a lost-file list was made.
void summary_write(bool lost_listed, bool safe_mode, SummaryRun kind = SummaryRun::verify);

// True when the summary of a run of kind shows counter.
bool summary_shows(const SummaryCounter& counter, SummaryRun kind);

// The exit code of a run that reached its end: 0, or EXIT_WRITES_FAILED.
int summary_exit_code();

// "H:MM:SS" of a number of seconds.
const char* summary_elapsed_text(long seconds);
