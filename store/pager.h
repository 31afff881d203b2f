// The pager: positioned reads and writes of the filebase's files by file
// number, the page cache, and, once a filebase directory is journaled, the
// scopes of changed pages and their group commit through the journal
// (store/journal.h). It knows files, pages and bytes only.
//
// Journaled, a write stays in memory, where reads see it, in the pages of
// the open record over the pages of the open group over the file on the
// disk. A record's pages join the group when it is kept, or are dropped;
// the group reaches the files at its commit. Not journaled, reads and writes
// go straight to the files.
#pragma once
#include <cstdint>
#include <string>

#include "os/binary_file.h"

// A group is committed after this many records or this much time, or when
// its changed pages pass this many bytes, whichever comes first.
constexpr int PAGER_GROUP_RECORDS = 1000;
constexpr int PAGER_GROUP_MILLISECONDS = 1000;
constexpr size_t PAGER_GROUP_BYTES = 16u << 20;

// Clean pages (as they are on the disk) kept while journaled: enough for
// the index nodes a walk comes back to; the kernel keeps the rest.
constexpr size_t PAGER_CACHE_BYTES = 4u << 20;

// Brings the files of the filebase directory dir back to a committed state
// from a journal left by an interrupted run, before they are opened (see
// journal_recover for the outcome and the report).
int pager_recover(const std::string& dir, std::string& report);

// True when dir holds a journal (an unfinished update).
bool pager_journal_present(const std::string& dir);

// Journals the filebase directory dir (DOS or host path) from now on. False
// when the directory cannot be resolved.
bool pager_begin(const std::string& dir);

// Sets the group bounds (records and milliseconds; 0 keeps the default).
void pager_group_limits(int records, int milliseconds);

// True while a filebase directory is journaled.
bool pager_active();

// Makes file number file the file open as handle, named name (DOS or host
// path; its journal name is taken from it); forgets every page kept for the
// number. The handle must stay where it is until pager_detach.
void pager_attach(int16_t file, const char* name, BinFile* handle);

// Commits the open group when it holds pages of file, then forgets the
// file's pages and handle (it is about to be closed).
void pager_detach(int16_t file);

// Reads len bytes at pos of file. False on a read error or when the bytes
// are not all there.
bool pager_read(int16_t file, uint32_t pos, void* buf, uint32_t len);

// Writes len bytes at pos of file. False when the write is refused (or,
// not journaled, short).
bool pager_write(int16_t file, uint32_t pos, const void* buf, uint32_t len);

// Opens a record scope: writes from now on are the record's. Costs nothing
// until the first write; a record still open is kept first.
void pager_record_begin();

// Closes the record scope keeping its pages: they join the group, which
// counts one record more when counted is true.
void pager_record_keep(bool counted);

// Drops the pages the open record wrote; the scope stays open (later
// writes are the record's again).
void pager_record_drop();

// Closes the record scope dropping its pages.
void pager_record_abandon();

// True when the group has reached one of its bounds.
bool pager_group_full();

// Commits the open group; a record scope still open is dropped first (and
// the hook set by pager_on_record_dropped is called). True when there was
// nothing to do or the group reached the files; false with pager_error set.
bool pager_commit();

// Why the last commit failed.
const std::string& pager_error();

// After a failed commit: true when its journal was complete, so that the
// next open of the directory completes the group; false when it is lost.
bool pager_commit_kept();

// Records kept in the open group (0 right after a commit).
int pager_group_records();

// Sets the function called when the pager drops an open record's pages on
// its own (a commit or a detach in the middle of a record), so that whoever
// keeps state derived from those pages can read it again.
void pager_on_record_dropped(void (*hook)());

// Makes every write durable without a journal (flush all buffers); with a
// journal the group commit does that.
void pager_flush();

// Commits the open group and stops journaling; forgets every page.
void pager_end();
