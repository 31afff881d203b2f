// Creation of an empty file set (data file and index file, headers only).
// ZANCHK itself only opens existing files; the filebase tool and the tests
// make new ones here.
//
// Choices made for a new set:
// - every node (index file and free-space index) is node_size bytes; the
//   header area of a variable-length data file is node_size bytes too, so
//   its first piece header lies at node_size; a fixed-length data file's
//   first record lies at the first multiple of record_length >= 128;
// - each member's key type, duplicates flag and key length come from its
//   IndexDef; the free-space index of a variable-length data file is a
//   plain duplicate index with key length 6;
// - with E the largest entry a node can hold (pointer, lead and pad bytes
//   and the whole key), leaf_high_slot is the last slot whose high key still
//   fits the node, and leaf_max_bytes = leaf_fill * (slot offset - E), so
//   entries up to leaf_max_bytes plus one entry of size E stay clear of the
//   high key; branch_max_bytes = leaf_fill * (entry area - E);
//   branch_high_slot is computed like leaf_high_slot for pointer entries;
// - leaf_max_bytes is at least 2 * E, so a leaf split leaves entries on
//   both sides; branch_max_bytes is at least 3 * E (4 + key for a
//   non-leaf entry), so a non-leaf split leaves two on each side and the
//   tree stays shallow;
// - logical_end and physical_end mark the end of the headers; files grow
//   later by their extension size.
#pragma once
#include <cstdint>

#include <vector>

#include "store/isam.h"
#include "store/isam_format.h"

struct IsamCreateOptions {
  uint16_t node_size = 1024;            // 128 .. 65535; small sizes give deep trees
  uint16_t data_extension_size = 0;     // 0: the definition's value
  uint16_t index_extension_size = 0;    // 0: the definition's value
  double leaf_fill = 1.0;               // share of the usable entry area (0 < fill <= 1)
};

// Creates (or truncates) base_name.DAT and base_name.IDX as an empty set.
// The data file is variable-length when data_file_mode has ISAM_MODE_VARIABLE.
// Works without isam_init. Returns 0, or 12 when a file cannot be made, 37
// when writing fails, 45 for a key longer than 64 bytes or too long for the
// node, 107 for more than 32 indexes.
int16_t isam_create_set(const FileSetDef& def, const IsamCreateOptions& options);

// The headers a new set gets: the data file's (logical and physical end at
// the end of its header area) and one per index member (the first with the
// index file's end counters and member count). Same codes as isam_create_set.
int16_t isam_set_headers(const FileSetDef& def, const IsamCreateOptions& options, FileHeader& data,
                         std::vector<FileHeader>& members);
