// The directory list: every directory in which a misplaced file may be
// looked for, built from the parameter file and by walking whole drives, and
// kept in the directory-list file beside the program for later runs.
#pragma once
#include <functional>
#include <string>

#include "os/own_file.h"
#include "support/vm_store.h"

// Element size of the directory-path array: a NUL-terminated path of at most
// 49 characters ending in a backslash.
const unsigned DIR_PATH_SIZE = 50;

// The directory list, elements numbered from 1 in the order added.
extern VmArray directory_path_array;

// Configures the empty directory-path array (start-up, before the list is built).
void directory_paths_init();

// Where the directory list comes from and whether it is rebuilt.
struct DirectoryListSettings {
  std::string param_file;   // the parameter file (DOS path); empty: none
  std::string list_file;    // the saved directory-list file (host path)
  std::string scan_drives;  // upper-case letters of the drives walked whole
  int rebuild = -1;         // 1 rebuild, 0 reuse a current saved list, -1 ask
  // Asked, when rebuild is -1, once the saved list is found current; true
  // rebuilds. None: the list is reused.
  std::function<bool()> ask_rebuild;
};

// What stopped the directory list from being built; its message is shown
// already, and the run ends.
enum class ListFailure {
  none,
  parameter_file,  // the parameter file cannot be opened, or is no regular file
  list_file,       // the directory-list file cannot be opened, written, or is no regular file
};

// How the run's directory list came about: what a later rebuild needs, and
// what tells whether a reused list may lack a directory.
struct DirectoryListState {
  DirectoryListSettings settings;  // as given at start-up
  std::string drives;              // the drives walked
  bool reused = false;             // read from the directory-list file, not built in this run
  long long saved_ns = 0;          // that file's modification time (nanoseconds since the epoch)
  bool checked = false;            // looked at once before a record was marked OFFLINE or deleted
  ListFailure failure = ListFailure::none;  // a rebuild during the walk failed: the run ends
};

// Fills the directory-path array from the parameter file, the drives of
// scan_drives and the directory-list file, rebuilding that file when it is
// out of date, or when it is empty, cut short or cannot be read (the
// console and the log say so). Returns the drives walked: scan_drives and
// the drive lines of the parameter file (at most 26 letters), in
// state.drives. A file that cannot be opened gives its ListFailure, with
// the message shown. A rebuilt list is written beside the old one and
// renamed into place when whole, so that one that cannot be written
// (list_file, naming the file and the cause) leaves the old list as it was.
ListFailure build_directory_list(const DirectoryListSettings& settings, DirectoryListState& state);

// Empties the directory-path array and builds it again from the parameter
// file and the drives of settings, writing the directory-list file, as a
// rebuild at start-up does; drives is set to the drives walked.
ListFailure rebuild_directory_list(const DirectoryListSettings& settings, std::string& drives);

// Adds path (ending in a backslash) and every subdirectory below it that the
// array can store to the array, each at most once, writing each added path to
// out when given. Each host directory is entered once; links out of the
// drive's root are not followed.
void walk_directory(VmArray* array, const char* path, OwnFile* out);

// Pads text with blanks up to width and cuts it there; returns text. The
// buffer must hold width + 1 bytes.
char* pad_to_width(int width, char* text);

// Path number n (1-based) of the directory-path array; null when out of range.
const char* directory_path(uint32_t number);
