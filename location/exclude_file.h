// The exclude file ZANCHK.XCL: files (optionally narrowed to an area and a
// subject) and the kinds of work to leave out for them, and the lines the
// run appends for records that the file does not cover yet.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "support/vm_store.h"

// Exclusion flags of a record.
enum : uint8_t {
  EXCL_SIZE = 0x01,      // S: not looked for on disk, size kept
  EXCL_DATE = 0x02,      // D: not looked for on disk, date kept
  EXCL_LOST = 0x04,      // L: not looked for on disk, never OFFLINE or deleted
  EXCL_WRAP = 0x08,      // P: description not reformatted
  EXCL_DIZ = 0x10,       // Z, P: no FILE_ID.DIZ extraction
  EXCL_KEYWORDS = 0x20,  // keywords not re-indexed (only through EXCL_ALL)
  EXCL_ALL = 0xFF,
};

// Any of these keeps a record from being looked for on disk.
const uint8_t EXCL_NOT_LOOKED_UP = EXCL_SIZE | EXCL_DATE | EXCL_LOST;

#pragma pack(push, 1)
struct ExcludeEntry {
  TreeLinks links;
  char name[13];    // at most 12 characters
  int16_t area;     // -1 = any area
  int16_t subject;  // -1 = any subject
  uint8_t flags;
};
#pragma pack(pop)

// The run's exclusions: the entries read from the exclude file, with their
// index and its root, and the file while lines are added to it. It must not
// move once configured (the index points at the array).
struct ExcludeTable {
  VmArray array;
  VmIndex index;
  VmId root = VM_NONE;
  FILE* append_file = nullptr;    // open for appending while make_exclude_file is on
  bool lines_shown_only = false;  // safe mode with make_exclude_file: lines are shown, never written

  ExcludeTable() = default;
  ExcludeTable(const ExcludeTable&) = delete;
  ExcludeTable& operator=(const ExcludeTable&) = delete;
  // Releases the entries (the file is closed by close_exclude_file).
  ~ExcludeTable() { vm_array_release(&array); }
};

// Configures the empty exclude array and its index (start-up, with the other arrays).
void exclude_array_init(ExcludeTable& table);

// What the run excludes and whether it extends the exclude file.
struct ExcludeSettings {
  bool make = false;             // a line is added for each record the file does not cover
  bool safe_mode = false;        // those lines are only shown and logged
  std::string excluded_volumes;  // upper-case drive letters left out whole
  std::string file;              // the exclude file, named when a line cannot be added
};

// Start-up step: reads the exclude file at path into the array when it can
// be opened ("r+"), then with settings.make opens it for appending (in safe
// mode only says so). False, with the message shown, when that fails (also
// for a link, a directory or a device in its place); the run then ends.
bool open_exclude_file(ExcludeTable& table, const std::string& path, const ExcludeSettings& settings);

// Closes the appending handle (when open); false when the close failed.
bool close_exclude_file(ExcludeTable& table);

// Reads every entry of the open exclude file into the exclude array,
// merging the flags of entries that compare equal.
void read_exclude_file(ExcludeTable& table, FILE* file);

// Index order of exclude entries: by name, then area, then subject; an area
// or subject of -1 on either side compares equal.
int compare_exclude_entries(const void* element, const void* key);

// Exclusion flags of a file record (EXCL_ALL on an excluded volume or an
// empty location); appends "%s %i %i P\n" for an unlisted record when
// settings.make is on. line_failed tells that such a line did not go in
// (the message is shown): the run ends before the record is worked on.
uint8_t find_exclusions(ExcludeTable& table, const unsigned char* record, const ExcludeSettings& settings,
                        bool& line_failed);
