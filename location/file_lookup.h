// Per-record file lookup: the record's own directory, then the loaded
// directories, then (without pre-load) the directories of the directory list.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "location/availability.h"
#include "location/directory_picture.h"
#include "support/list.h"
#include "support/vm_store.h"

// What a lookup hands back: the file as found on disk.
struct FileFound {
  char name[13];
  uint16_t date;  // DOS date word
  uint64_t size;  // may exceed what a record's size field holds
  // A name that several host files of one directory have (LocateOutcome
  // ambiguous): how many, and the directory (ending in a backslash).
  unsigned hosts;
  char dir[50];
};

// A directory stored in a file record is at most this long with its backslash.
const unsigned MAX_RECORD_DIR = 24;

enum class LocateOutcome {
  in_place,       // in the directory the record names
  moved,          // found elsewhere; the record's location now names that directory
  path_too_long,  // found in a directory too long for the record; record unchanged
  missing,        // not found anywhere
  not_looked_up,  // excluded from the lookup (EXCL_SIZE, EXCL_DATE or EXCL_LOST)
  // The record's own drive is not mapped or its root is not a readable,
  // non-empty directory (an unmounted disk, a sleeping share), or its location has no
  // drive letter and so names no place on a mapped drive. Nothing was looked
  // up and the record must be left alone: the file is not known to be missing.
  drive_unavailable,
  // The directory that holds the name has several host files of that DOS
  // name (one in UTF-8, one in CP437, or spelt in different cases): which is
  // the record's file cannot be told, so the record is left alone. found
  // names the directory and the number of host files.
  ambiguous,
};

// What a directory's index says about a name.
enum class NameLookup {
  absent,
  found,      // one host file of that name: found filled, its entry marked matched
  ambiguous,  // several host files of that name: found names the directory and their number
};

// Looks name up in the node's index (see NameLookup); found is untouched
// when the name is absent.
NameLookup find_in_directory(DirNode* node, const char* name, FileFound* found);
// The first node, in list order, that holds name (it becomes current), with
// what its index says in result, or null.
DirNode* find_in_loaded(List* list, const char* name, FileFound* found, NameLookup* result);
// Looks name up in the listed directories (loaded ones from memory, others on
// disk unless settings say pre-loaded); 0 and the directory in buffer (at least 50 bytes)
// when found, 1 when not. Directories on unavailable drives, or without a
// drive letter, are passed over.
int find_in_directory_list(const char* name, char* buffer, FileFound* found, VmArray* paths,
                           const LookupSettings& settings);
// The driver's lookup for a record (not OFFLINE) with its exclusion flags;
// on moved the record's location holds the new directory.
LocateOutcome locate_file(unsigned char* record, uint8_t flags, FileFound* found, const LookupSettings& settings);

// Where the file of an OFFLINE record is now, looked for by its name.
enum class ReattachOutcome {
  found,          // in exactly one directory: the record's location names it
  path_too_long,  // in one directory too long for the record; record unchanged
  ambiguous,      // in more than one directory (see the candidates), or one directory
                  // holds several host files of the name (found.hosts above 1)
  missing,        // in none
};

// Looks the record's name up in every directory the run looks at: the
// loaded directories and those of the directory list (from memory when
// loaded, else on disk unless settings say pre-loaded; unavailable drives
// are passed over). Found in one directory only, that directory is loaded
// (or read again), its entry marked matched, found filled and the record's
// location set to it. Every directory that holds the name goes into
// candidates, ending in a backslash, in path order.
ReattachOutcome locate_offline_file(unsigned char* record, FileFound* found, std::vector<std::string>& candidates,
                                    const LookupSettings& settings);

// The directory a record's location names, into out (at least 28 bytes):
// drive, colon, then its components each followed by one backslash ("\" and
// "/" separate, repeats and "." are dropped, ".." steps back but never above
// the root). False, with out empty, when the location does not begin with a
// drive letter and a colon.
bool record_directory(const unsigned char* record, char* out);
