// Record storage in variable-length data files: space allocation through
// the free-space index, piece writing and release. A record-level update
// that fails half way is undone by its record scope (store/isam_txn.h).
#pragma once
#include <cstdint>

#include "store/isam_control.h"

// Reads the header of the piece whose data starts at pos (123 for an
// unknown marker, 30 beyond the end, 159 for position 0).
bool piece_header_read(FileControl* d, uint32_t pos, VarHeader& vh);

// Position of space for a record of length bytes (a free piece or new
// space at the end); increments the serial number. 0 with file_error.
uint32_t var_alloc(int16_t datno, uint32_t length);

// Marks the piece at pos free (merged with a free piece right after it)
// and keys it in the free-space index. 0 or file_error.
int16_t var_release(int16_t datno, uint32_t pos);

// Writes a record into the piece at pos, cutting off a large spare part
// as a new free piece. 0 or file_error.
int16_t var_write(int16_t datno, uint32_t pos, const uint8_t* buffer, uint32_t length);
