// The filebase's safety around a run: the writer lock, the recovery of an
// interrupted update, the journal, and the final commit.
#pragma once
#include <string>

// Exit code of a run refused because another program holds the filebase.
constexpr int EXIT_FILEBASE_IN_USE = 6;

// Before the filebase is opened. A real run takes the writer lock of the
// directory for the whole run (another holder ends the run with
// EXIT_FILEBASE_IN_USE), completes or drops a journal left by an interrupted
// run (saying so on the console and in the log) and journals the directory
// from now on. A safe run that finds a journal stops with code 1 and writes
// nothing.
void guard_filebase(const std::string& main_path, bool safe_mode);

// Commits the updates made so far; a failure ends the run with code 1.
void commit_filebase();

// Ends one record's update: a record whose update failed is left exactly as
// it was and reported with line_head; a failed group commit ends the run.
void end_record_update(const char* line_head);
