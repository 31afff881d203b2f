// Reading a ZIP archive's member headers: names, dates, methods and where
// each member's data lies. The member data itself is not read here.
#pragma once
#include <cstdint>
#include <string>

#include "support/list.h"

// One member of an archive, in archive order.
struct ZipEntry {
  int16_t year;           // last-modified year minus 1900 (93 for 1993, 101 for 2001)
  int16_t month;          // 1-12
  int16_t day;            // 1-31
  char member_name[9];    // file-name part of the stored name, at most 8 characters
  char member_ext[5];     // its extension with the dot, at most 4 characters
  char stored_name[80];   // the stored name as is (at most 79 bytes)
  uint16_t name_length;   // bytes of stored_name (it may hold NULs)
  uint16_t flags;         // general-purpose flags
  uint16_t method;        // compression method
  uint32_t crc;           // CRC-32 of the member's data
  uint32_t compressed_size;
  uint32_t uncompressed_size;
  uint32_t header_offset;  // offset of the member's local header
};

// Returns the list of ZipEntry of the archive at path (DOS or host path), or
// null when the extension is not exactly ".ZIP", the path is not a regular
// file that can be opened, or the list cannot be made. The headers are read
// from offset 0 on and the walk stops at the first header without the
// local-header signature (the central directory, zero bytes, data that is
// not a ZIP), at a name of 80 bytes or more, or where the file ends; so a
// file that does not begin with a member yields an empty list. When a
// member's sizes stand only in a data descriptor (flag bit 3), the members
// are taken from the central directory instead. The caller destroys the
// list with list_destroy.
List* scan_zip(const std::string& path);

// scan_zip for a path already checked and resolved: host_path names a
// regular file. Null when it cannot be opened or the list cannot be made.
List* scan_zip_file(const std::string& host_path);

// True when path (DOS or host) has the extension ".ZIP", upper case, and
// names a regular file; host_path then holds its absolute host path.
bool zip_archive_path(const std::string& path, std::string& host_path);

// Splits a stored member name the DOS way: the part after the last "\", "/"
// or ":", cut at its last dot into name (8 characters at most) and
// extension with its dot (4 at most).
void split_member_name(const char* stored, size_t length, char name[9], char ext[5]);

// True when the entry is a FILE_ID.DIZ: name exactly "FILE_ID", extension
// exactly ".DIZ" (upper case).
bool is_file_id_diz(const ZipEntry& entry);
