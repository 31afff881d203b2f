// The pager: the files of a writer by file number (it opens, sizes and
// closes them), positioned reads and writes, the page cache, and the scopes
// of changed pages: a record's pages are kept in memory, where reads see
// them, until the record is kept or dropped, so that a record that fails is
// undone one way, by dropping its pages. Once a filebase directory is
// journaled, kept records join the open group, which reaches the files at
// its commit through the journal (store/journal.h); without a journal a
// kept record is written to the files at once. It knows files, pages and
// bytes only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The bounds a pager is built with.
struct PagerOptions {
  // Clean pages (as they are on the disk) kept while journaled: enough for
  // the index nodes a walk comes back to; the kernel keeps the rest. At
  // least one 4 KB page.
  size_t cache_bytes = 4u << 20;
  // A group is committed after this many records or this much time, or when
  // its changed pages pass this many bytes, whichever comes first.
  int group_records = 1000;
  int group_milliseconds = 1000;
  size_t group_bytes = 16u << 20;
};

struct PagerState;  // the files and pages (store/pager.cpp)
struct PagerStateDelete {
  void operator()(PagerState* s) const;
};

struct Pager {
  PagerOptions options;
  std::unique_ptr<PagerState, PagerStateDelete> state;  // made at its first use

  constexpr Pager() = default;
  explicit Pager(const PagerOptions& o) : options(o) {}
};

// Opens the existing file name (DOS or host path) as file number file, for
// reading only or for reading and writing; forgets every page kept for the
// number. False when it cannot be opened or is not a regular file.
bool pager_open(Pager& p, int16_t file, const std::string& name, bool read_only);

// Makes the file name as file number file: a new file, refused when
// anything has the name already (exclusive), else created or emptied.
bool pager_create(Pager& p, int16_t file, const std::string& name, bool exclusive);

// True when file cannot be closed now: a record is open and the file has
// pages in it or in the open group.
bool pager_busy(const Pager& p, int16_t file);

// Closes file, committing the open group first when it holds pages of the
// file (journaled); what was written straight to it is left to the system
// (pager_flush first to make it durable). Refused while pager_busy (false,
// nothing done); false also when the commit or the close failed (the file
// is closed then).
bool pager_close(Pager& p, int16_t file);

// Size of file as reads see it (with the pages not yet on the disk); -1
// when it is not open or its size cannot be had.
long long pager_size(Pager& p, int16_t file);

// Reads len bytes at pos of file. False on a read error or when the bytes
// are not all there.
bool pager_read(Pager& p, int16_t file, uint32_t pos, void* buf, uint32_t len);

// Writes len bytes at pos of file: into the open record's pages, else the
// open group's (journaled), else straight to the file. False when the write
// is refused (or, straight to the file, short).
bool pager_write(Pager& p, int16_t file, uint32_t pos, const void* buf, uint32_t len);

// Makes what was written straight to the files durable (a sync of each).
bool pager_flush(Pager& p);

// Brings the files of the filebase directory dir back to a committed state
// from a journal left by an interrupted run, before they are opened (see
// journal_recover for the outcome and the report).
int pager_recover(const std::string& dir, std::string& report);

// True when dir holds a journal (an unfinished update).
bool pager_journal_present(const std::string& dir);

// Journals the filebase directory dir (DOS or host path) from now on. False
// when the directory cannot be resolved.
bool pager_begin(Pager& p, const std::string& dir);

// True while a filebase directory is journaled.
bool pager_active(const Pager& p);

// Opens a record scope: writes from now on are the record's, kept in
// memory. Costs nothing until the first write. A record still open is
// kept first.
void pager_record_begin(Pager& p);

// True while a record scope is open.
bool pager_in_record(const Pager& p);

// Closes the record scope keeping its pages: journaled, they join the
// group, which counts one record more when counted is true; without a
// journal they are written to the files and synced, the writes that grow a
// file first, so that a disk that refuses the growth leaves the files as
// they were. False when a write or sync failed (pager_failed_file names the
// file); the scope is closed either way.
bool pager_record_keep(Pager& p, bool counted);

// Drops the pages the open record wrote; the scope stays open (later writes
// are the record's again).
void pager_record_drop(Pager& p);

// Closes the record scope dropping its pages.
void pager_record_abandon(Pager& p);

// The file number whose write failed in the last pager_record_keep.
int16_t pager_failed_file(const Pager& p);

// True when the group has reached one of its bounds.
bool pager_group_full(const Pager& p);

// Commits the open group. Refused while a record is open (its owner keeps
// or abandons it first). True when there was nothing to do or the group
// reached the files; false with pager_error set.
bool pager_commit(Pager& p);

// Why the last commit failed (or was refused).
std::string pager_error(const Pager& p);

// After a failed commit: true when its journal was complete, so that the
// next open of the directory completes the group; false when it is lost.
bool pager_commit_kept(const Pager& p);

// Records kept in the open group (0 right after a commit).
int pager_group_records(const Pager& p);

// Commits the open group and stops journaling; forgets every page. Refused
// (false, nothing done) while a record is open.
bool pager_end(Pager& p);
