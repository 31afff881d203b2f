// Records under the engine. Once a filebase directory is journaled
// (isam_journal_begin), every write of the engine stays in the pager
// (store/pager.h), where reads see it, until the group of records it belongs
// to is committed through the journal. One record's whole update lies
// between isam_record_begin and isam_record_end: when any record-level
// update inside it fails, the record is abandoned as a whole: the pager
// drops its pages and the engine reads its state again from what is left.
// Without a journal, writes go straight to the files as before, and a
// failed update undoes itself key by key.
#pragma once
#include <cstdint>
#include <string>

// Journals the filebase directory dir (DOS or host path) from now on; call
// after journal_recover and before the sets are opened. 0, or file_error 12
// when the directory cannot be resolved.
int16_t isam_journal_begin(const std::string& dir);

// Sets the group bounds (records and milliseconds; 0 keeps the default).
void isam_group_limits(int records, int milliseconds);

// True while a filebase directory is journaled.
bool isam_journaled();

// Starts one record's update. Costs nothing until the record's first
// update, which remembers the engine's cursors.
void isam_record_begin();

// Ends the record started by isam_record_begin: keeps it (0) or, when one of
// its updates failed, abandons it (1) so that the files and the engine are
// as they were before its first update. Commits the group when it is full;
// -1 when that commit failed (isam_commit_error tells why).
int isam_record_end();

// Commits the open group now (an open record is abandoned first); 0, or -1
// with isam_commit_error set. Nothing to do without a journal.
int isam_commit();

// Why the last commit failed.
const std::string& isam_commit_error();

// After a failed commit: true when the group reached a complete journal,
// which the next open completes; false when the group is lost.
bool isam_commit_kept();

// Records kept since the last commit (0 right after one).
int isam_group_records();

// Called by a record-level update before it changes anything: opens the
// record's scope (a scope of its own when no record is open) and remembers
// the cursors at the record's first update.
void record_update_begin();

// Called by a record-level update as it returns. When it failed under the
// journal, the record's pages are dropped and the engine reloads its state
// at once (the record stays failed); a scope of the update's own is closed.
void record_update_end(bool failed);
