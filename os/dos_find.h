// Directory search and file metadata with DOS semantics: 8.3 upper-case
// names, attribute bits, packed DOS date and time words.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum : uint8_t {
  ATTR_READONLY = 0x01,
  ATTR_HIDDEN = 0x02,
  ATTR_SYSTEM = 0x04,
  ATTR_LABEL = 0x08,
  ATTR_DIRECTORY = 0x10,
  ATTR_ARCHIVE = 0x20,
};

// One directory entry as DOS find-first/find-next report it.
struct FindData {
  char name[13];    // 8.3 name, upper case (a-z only), NUL-terminated, in CP437
  char alt_name[13];  // a second DOS name of the same entry, or "" (see os/host_names.h)
  uint8_t attrib;   // ATTR_* bits
  uint16_t time;    // DOS time word (local time)
  uint16_t date;    // DOS date word (local time)
  uint64_t size;    // size in bytes; may exceed what a DOS size field holds
};

struct FindState;  // opaque search state

// Starts a search for pattern ("C:\FILES\*.*", "C:\FILES\GAME.ZIP"; the last
// component may hold * and ? as DOS matches them). Ordinary files and
// read-only/archive files are always returned; hidden, system and directory
// entries only when their bit is in attrib_mask. Host names that are no DOS
// name (os/host_names.h) are never returned (nor "." and ".."); a dot-file is
// reported under the name after its dot, as hidden. An entry matches when
// either of its DOS names does. A last component without wildcards is an
// existence probe that reports at most that one entry. Returns null when
// nothing matches (the search is then already closed).
FindState* os_find_first(const std::string& pattern, unsigned attrib_mask, FindData& out);

// Searches whose directory could not be read (missing, unreadable, or a
// drive that is not mapped) since the process started. A search that merely
// finds nothing is not counted.
unsigned long os_find_failures();

// The host names of the ordinary files (not hidden) in the directory at
// dos_dir that are no DOS name and so are never returned by a search, in
// directory order.
std::vector<std::string> os_find_non_dos_names(const std::string& dos_dir);

// Next match; returns false at the end (the state is then freed).
bool os_find_next(FindState* state, FindData& out);

// Ends a search early (null is allowed).
void os_find_close(FindState* state);

// DOS date and time words of a file's modification time; false if absent.
bool os_file_date_time(const std::string& path, uint16_t& date, uint16_t& time);

// True when a file or directory exists at the path.
bool os_exists(const std::string& path);

// True when the path is an existing directory.
bool os_is_directory(const std::string& path);

// What a directory holds, as far as it can be read.
enum class DirState {
  missing,      // no directory at the path (or the drive is not mapped)
  unreadable,   // a directory whose entries cannot be read
  empty,        // readable, with no entry besides "." and ".."
  has_entries,  // at least one entry of any kind
};

// The state of the directory at path (a failure to read it counts as an
// os_find_failures failure).
DirState os_dir_state(const std::string& path);

// Deletes a file; false on failure.
bool os_delete_file(const std::string& path);

// Creates a directory; false on failure.
bool os_make_dir(const std::string& path);

// Removes an empty directory; false on failure.
bool os_remove_dir(const std::string& path);

// Converts a host time (seconds since the epoch) to DOS date and time words
// in local time (years before 1980 clamp to 1 January 1980).
void os_time_to_dos(long long epoch_seconds, uint16_t& date, uint16_t& time);
