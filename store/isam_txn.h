// Records under the engine. Every write of the engine stays in its pager
// (store/pager.h), where reads see it, until the record it belongs to is
// kept. One record's whole update lies between isam_record_begin and
// isam_record_end; an update outside any record is a record of its own.
// When a record-level update fails, its pages are dropped and the engine
// reads its state again from what is left, so the record is undone as a
// whole. Once a filebase directory is journaled (isam_journal_begin), kept
// records gather in a group that reaches the files through the journal;
// without a journal a kept record is written to the files at once.
#pragma once
#include <cstdint>
#include <string>

#include "store/pager.h"

// Builds the engine's pager anew with these bounds (tests give it a tiny
// cache and tiny groups). Refused (false) while a file is open.
bool isam_pager_options(const PagerOptions& options);

// Journals the filebase directory dir (DOS or host path) from now on; call
// after journal_recover and before the sets are opened. 0, or file_error 12
// when the directory cannot be resolved.
int16_t isam_journal_begin(const std::string& dir);

// Sets the group bounds (records and milliseconds; 0 keeps the present).
void isam_group_limits(int records, int milliseconds);

// True while a filebase directory is journaled.
bool isam_journaled();

// Starts one record's update (a record still open is ended first). Costs
// nothing until the record's first update, which remembers the engine's
// cursors.
void isam_record_begin();

// Ends the record started by isam_record_begin: keeps it (0) or, when one of
// its updates failed, abandons it (1) so that the files and the engine are
// as they were before its first update. Journaled, commits the group when
// it is full; -1 when that commit failed (isam_commit_error tells why).
// Without a journal the kept record is written to the files; 1 when that
// fails (the files may then hold part of it).
int isam_record_end();

// Abandons the record open (nothing when none is): its pages are dropped
// and the engine reads its state again.
void isam_record_abandon();

// Commits the open group now (an open record is abandoned first); 0, or -1
// with isam_commit_error set. Nothing to do without a journal.
int isam_commit();

// Why the last commit failed.
std::string isam_commit_error();

// After a failed commit: true when the group reached a complete journal,
// which the next open completes; false when the group is lost.
bool isam_commit_kept();

// Records kept since the last commit (0 right after one).
int isam_group_records();

// Called by a record-level update before it changes anything: opens the
// record's scope (a scope of its own when no record is open) and remembers
// the cursors at the record's first update.
void record_update_begin();

// Called by a record-level update as it returns with its result code:
// when it failed, the record's pages are dropped and the engine reloads its
// state at once (the record stays failed); a scope of the update's own is
// closed, and kept when the update succeeded. Returns the update's result:
// its code, or, when keeping its own scope failed, the write's (with
// isam_error and isam_file set).
int16_t record_update_end(int16_t result);
