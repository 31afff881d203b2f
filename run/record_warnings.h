// Warning lines of the walk about records it leaves alone for reasons the
// record itself cannot show: each goes to the console and the log, and the
// record's line head is shown again below it.
#pragma once
#include <cstdint>
#include <map>
#include <string>

// What the walk has warned about once, and the records held back per
// directory for the warning after the walk.
struct WalkWarnings {
  bool no_drive_warned = false;
  std::map<std::string, unsigned long> directories_unavailable;
};

// Once per run: records whose location has no drive letter (the first such
// location named) are on no mapped drive and are left unchanged.
void warn_location_without_drive(WalkWarnings& warnings, const unsigned char* record, const char* line_head);

// The file at path is larger than a record's 32-bit size field holds, so the
// record keeps its stored size.
void warn_size_too_large(const char* dir, const char* name, uint64_t size, const char* line_head);

// Counts a record of dir (ending in a backslash) left unchanged because the
// directory is missing or holds no file and its file is found nowhere else.
void note_directory_unavailable(WalkWarnings& warnings, const char* dir);

// After the walk, one warning per directory noted, naming how many records
// it held back (--remove-missing-dirs removes them).
void warn_directories_unavailable(WalkWarnings& warnings);
