// Whole-file operations for writing files beside the filebase and swapping
// them in safely: create, sync, rename, remove, sync a directory. Each one
// is one call of the disk table (os/disk_ops.h).
#pragma once
#include <string>

#include "os/binary_file.h"

// Creates (or empties) a file for reading and writing; false on failure.
bool os_bin_create(BinFile& f, const std::string& path);

// Creates a new file for reading and writing; fails when anything (a file,
// a symbolic link, even a dangling one, a pipe) already has the name.
bool os_bin_create_new(BinFile& f, const std::string& path);

// What a name in a directory is, without following a symbolic link.
enum class OsEntryKind { none, regular, link, other };
OsEntryKind os_entry_kind(const std::string& path);

// Makes the file's data durable now (fdatasync); false on failure.
bool os_bin_sync(BinFile& f);

// Renames a file, replacing the target atomically; false on failure.
bool os_rename_file(const std::string& from, const std::string& to);

// Removes a file; true also when it was not there.
bool os_remove_file(const std::string& path);

// Makes the directory's entries durable (fsync of the directory), so that a
// file created, renamed or removed in it survives a power cut.
bool os_sync_dir(const std::string& dir);

// Syncs (of files and directories) made by this process so far, for the
// figures of a run.
long os_sync_count();

// Counts one sync made elsewhere in os/.
void os_count_sync();
