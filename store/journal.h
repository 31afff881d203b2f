// The redo journal of a filebase: FILEBASE.JNL in the filebase directory
// holds the byte ranges of one group of updates, a checksum and a commit
// mark. A group is made durable in the journal first, then written to the
// files, then the journal is removed; a journal found at open is completed
// (committed) or dropped (not committed) by journal_recover.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "os/binary_file.h"

// Name of the journal file in the filebase directory.
constexpr const char* JOURNAL_FILE_NAME = "FILEBASE.JNL";

// One changed byte range of a file.
struct JournalRange {
  uint32_t pos;
  uint32_t length;
  const uint8_t* bytes;
};

// The ranges of one file of the group, in ascending order, and the open
// handle they are written through.
struct JournalFile {
  std::string name;  // file name in the journal directory (NAME.DAT or NAME.IDX)
  BinFile* handle;
  std::vector<JournalRange> ranges;
};

// Outcome of journal_recover.
// JOURNAL_REFUSED: the journal is kept and nothing was changed, because it
// is not a regular file, names a file that is not one of the filebase's four
// (FILES.DAT, FILES.IDX, FILEKEY.DAT, FILEKEY.IDX) or a position far past a
// file's end,
// was written for other files than those there now, or is damaged while the
// files may have been partly written. JOURNAL_FAILED: an I/O failure; the
// journal is kept and completes the update at the next recovery.
enum JournalRecovery {
  JOURNAL_NONE = 0,
  JOURNAL_COMPLETED = 1,
  JOURNAL_DROPPED = 2,
  JOURNAL_FAILED = -1,
  JOURNAL_REFUSED = -2
};

// Host path of the journal of the filebase directory dir (DOS or host path);
// "" when dir cannot be resolved.
std::string journal_path(const std::string& dir);

// True when the filebase directory dir holds a journal (anything of its
// name, not followed through a link).
bool journal_present(const std::string& dir);

// Makes the group durable: records each file's identity and its state as
// the group began (inode, size, header, a checksum of every range's old
// bytes), writes and syncs the journal in the host directory host_dir (and
// the directory; the journal is created new, never through a link or over
// a file), writes the ranges to the files and
// syncs them, removes the journal and syncs the directory. False with a
// message in error (with the system's reason); the journal is left in place
// when the files may have been written in part (the next recovery completes
// them). complete tells whether the journal was whole and durable, so that
// the group is not lost even when the call failed after that.
bool journal_commit(const std::string& host_dir, const std::vector<JournalFile>& files, std::string& error,
                    bool& complete);

// Completes a committed journal of the filebase directory dir when the
// files are the ones it was written for, or drops an uncommitted one when
// the files are untouched by it; otherwise keeps it and changes nothing
// (JOURNAL_REFUSED). report receives one line saying what was done or why
// not (empty when there was no journal). Only the set's own files in dir,
// and positions within a bound of their size, are written. Safe to repeat
// after a crash during recovery.
int journal_recover(const std::string& dir, std::string& report);
