// Keys: building a key from a record through an index's segments, and
// comparing two keys of an index.
#pragma once
#include <cstdint>

#include "store/isam_control.h"

// Builds the key of record (extent bytes known, 0 = unknown) for index
// keyno with record position pos into out (at least KEY_BUFFER bytes).
// Returns the key length, 0 for a null key, -1 with file_error for a
// segment that cannot be built.
int key_build(int16_t keyno, const uint8_t* record, uint32_t extent, uint32_t pos, uint8_t* out);

// Compares key_length bytes of a and b for the member's key type: 0 when
// equal; forward types give +-i with i the 1-based position of the first
// difference, key type 1 the byte difference from the last byte backwards.
int key_compare(uint8_t key_type, uint16_t key_length, const uint8_t* a, const uint8_t* b);
