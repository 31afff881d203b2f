// Transactions under the engine. Once a filebase directory is journaled
// (isam_journal_begin), every write of the engine stays in memory, where
// reads see it, until the group of records it belongs to is committed
// through the journal (store/journal.h). One record's whole update lies
// between isam_record_begin and isam_record_end: when any record-level
// update inside it fails, the record is abandoned as a whole, on the files
// and in the engine's memory. Without a journal, writes go straight to the
// files as before.
#pragma once
#include <cstdint>
#include <string>

#include "store/isam_control.h"

// A group is committed after this many records or this much time, or when
// its changed pages pass this many bytes, whichever comes first.
constexpr int TXN_GROUP_RECORDS = 1000;
constexpr int TXN_GROUP_MILLISECONDS = 1000;
constexpr size_t TXN_GROUP_BYTES = 16u << 20;

// Journals the filebase directory dir (DOS or host path) from now on; call
// after journal_recover and before the sets are opened. 0, or file_error 12
// when the directory cannot be resolved.
int16_t isam_journal_begin(const std::string& dir);

// Sets the group bounds (records and milliseconds; 0 keeps the default).
void isam_group_limits(int records, int milliseconds);

// True while a filebase directory is journaled.
bool isam_journaled();

// Starts one record's update: remembers the engine's record-level state.
void isam_record_begin();

// Ends the record started by isam_record_begin: keeps it (0) or, when one of
// its updates failed, abandons it (1) so that the files and the engine are
// as they were at its begin. Commits the group when it is full; -1 when
// that commit failed (isam_commit_error tells why).
int isam_record_end();

// Commits the open group now (an open record is abandoned first); 0, or -1
// with isam_commit_error set. Nothing to do without a journal.
int isam_commit();

// Why the last commit failed.
const std::string& isam_commit_error();

// Called by the record-level updates when they fail.
void txn_update_failed();

// The engine's positioned I/O under the journal (see file_read/file_write).
bool txn_read(FileControl* host, uint32_t pos, void* buf, uint32_t len);
bool txn_write(FileControl* host, uint32_t pos, const void* buf, uint32_t len);

// Makes every finished update durable without a journal (flush all
// buffers); with a journal the group commit does that.
void txn_flush();

// Called before the handle of host is closed: commits the open group and
// forgets the file's pages.
void txn_file_closing(FileControl* host);

// Forgets every page kept for file number host (a handle just opened).
void txn_forget(int16_t host);

// Count of syncs and journal commits since the program started (figures).
long txn_commit_count();

// Commits the open group and stops journaling (isam_close_all).
void txn_end();
