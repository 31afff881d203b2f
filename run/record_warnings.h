// Warning lines of the walk about records it leaves alone for reasons the
// record itself cannot show: each goes to the console and the log, and the
// record's line head is shown again below it.
#pragma once
#include <cstdint>

// Once per run: records whose location has no drive letter (the first such
// location named) are on no mapped drive and are left unchanged.
void warn_location_without_drive(const unsigned char* record, const char* line_head);

// The file at path is larger than a record's 32-bit size field holds, so the
// record keeps its stored size.
void warn_size_too_large(const char* dir, const char* name, uint64_t size, const char* line_head);

// Once per directory: the records of dir (ending in a backslash) whose files
// are found nowhere else are left unchanged, since the directory is missing
// or holds no file; --remove-missing-dirs removes them.
void warn_directory_unavailable(const char* dir, const char* line_head);
