// FILE_ID.DIZ: the member count and date range of a record's ZIP archive,
// and the text of the archive's FILE_ID.DIZ.
#pragma once
#include <cstddef>
#include <cstdint>

#include "descriptions/zip_scan.h"

// A member date: year minus 1900, month, day.
struct ZipDate {
  int16_t year;
  int16_t month;
  int16_t day;
};

// FILE_ID.DIZ texts of this many bytes or more are ignored.
const size_t DIZ_LIMIT = 10240;

// What fetch_file_id_diz met, for a caller that tells a damaged archive or
// FILE_ID.DIZ from a file that simply has none.
enum class DizFindKind : uint8_t {
  not_zip,      // no ".ZIP" extension, or not a regular file
  no_members,   // a .ZIP whose headers yield no member: empty or damaged
  no_diz,       // an archive without a FILE_ID.DIZ member
  damaged_diz,  // a FILE_ID.DIZ member that cannot be decoded or fails its checks
  found,        // the text was returned
};
struct DizFind {
  DizFindKind kind = DizFindKind::not_zip;
};

// Scans the archive named by the FileRecord image (location, "\", name),
// sets *member_count to its members (0 when it cannot be scanned) and, when
// scanned, *oldest and *newest to the oldest and newest member dates. Returns
// the text of its first FILE_ID.DIZ member (in archive order; a later one is
// never looked at) as a malloc'd NUL-terminated string (final byte kept; ""
// for an empty member) that the caller frees, or null when there is none, it
// cannot be decoded, its bytes disagree with its declared size or CRC-32, or
// it is DIZ_LIMIT bytes or longer.
char* fetch_file_id_diz(const unsigned char* file_record, int* member_count, ZipDate* oldest, ZipDate* newest,
                        struct DizFind* find = nullptr);

// Decodes member entry of the archive at host_path into out (DIZ_LIMIT
// bytes). Stored, deflated and reduced members are read in the program,
// shrunk and imploded ones through Info-ZIP unzip, run directly; encrypted
// ones are not decoded. False (and *length 0) when the member could not be
// decoded, declares DIZ_LIMIT bytes or more, or its decoded bytes differ
// from the entry's uncompressed size or CRC-32 (the central directory's for
// a member with a data descriptor).
bool extract_member(const char* host_path, const ZipEntry& entry, char* out, size_t* length);

// The member name as an unzip pattern that matches only itself: the
// wildcard characters and the backslash escaped, and a leading "-" too.
void unzip_literal_pattern(const char* name, size_t length, char* out, size_t out_size);
