// The filebase's safety around a run: the writer lock, the recovery of an
// interrupted update, the journal, and the final commit.
#pragma once
#include <string>

#include "run/record_outcome.h"
#include "store/filebase_access.h"

// Before the filebase is opened. A real run takes the writer lock of the
// directory for the whole run (another holder ends the run with
// EXIT_FILEBASE_IN_USE), completes or drops a journal left by an interrupted
// run (saying so on the console and in the log) and journals the directory
// from now on; a lock or journal it cannot use ends the run with code 1
// before anything is written. A safe run writes nothing: it stops with code
// 1 when it finds a journal, with EXIT_FILEBASE_IN_USE while a writer holds
// the lock.
void guard_filebase(const std::string& main_path, bool safe_mode);

// Commits the updates made so far; a failure ends the run with code 1,
// naming the cause. The records of a group that is lost are counted among
// the failed writes instead of the changes.
void commit_filebase();

// The same at an early exit (the run ends anyway): false when the commit
// failed, which is then said and counted as above.
bool commit_filebase_at_exit();

// Ends one record's update and counts it from its outcome: a record whose
// update failed is left exactly as it was, reported with line_head and
// failed_verdict and marked failed; a failed group commit ends the run.
// Until its group is committed, a record's changes are held in the counts.
void end_record_update(const char* line_head, RecordOutcome& outcome,
                       const char* failed_verdict = "NOT CHANGED - UPDATE FAILED");
