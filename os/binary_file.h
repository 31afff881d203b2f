// Binary files opened for positioned reading and writing (the ISAM engine's
// only route to the disk).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct BinFile {
  int fd = -1;
  bool read_only = false;
  bool dirty = false;  // written since opened (os_flush_all keeps its own list of what to sync)
};

// Opens an existing file (DOS or host path) for reading and writing, or for
// reading only. False when it cannot be opened or is not a regular file (a
// pipe or device is refused without waiting on it).
bool os_bin_open(BinFile& f, const std::string& path, bool read_only);

// As os_bin_open, but a symbolic link at path is refused, not followed.
bool os_bin_open_entry(BinFile& f, const std::string& path, bool read_only);

// The file's inode and device numbers; false on error.
bool os_bin_identity(BinFile& f, uint64_t& inode, uint64_t& device);

// Closes the file; false when the close failed.
bool os_bin_close(BinFile& f);

// Moves to an absolute position; false on failure.
bool os_bin_seek(BinFile& f, uint32_t pos);

// Reads up to len bytes at the current position; returns the count read
// (-1 on error).
long os_bin_read(BinFile& f, void* buf, size_t len);

// Writes len bytes at the current position; returns the count written
// (-1 on error). Always fails on a read-only file.
long os_bin_write(BinFile& f, const void* buf, size_t len);

// Reads up to len bytes at pos without moving the file position (one
// system call, no seek); returns the count read (-1 on error).
long os_bin_pread(BinFile& f, uint32_t pos, void* buf, size_t len);

// Writes len bytes at pos without moving the file position; returns the
// count written (-1 on error). One write of the disk table (os/disk_ops.h).
long os_bin_pwrite(BinFile& f, uint32_t pos, const void* buf, size_t len);

// Size of the file in bytes, -1 on error.
long long os_bin_size(BinFile& f);

// Makes everything written to any open BinFile durable (fdatasync of every
// file written since the last flush): the DOS "flush all buffers".
bool os_flush_all();
