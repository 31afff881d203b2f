// Index update: adding and removing keys, node splits, new roots and the
// unlinking of leaves that became empty.
#pragma once
#include <cstdint>

// Adds key with record position pos to index keyno (split_mode 0 halves a
// full node). Returns 0 or file_error: 2 present, 28 position 0, 54
// read-only, lookup, I/O and consistency codes.
int16_t idx_add_key(int16_t keyno, const uint8_t* key, uint32_t pos, int split_mode);

// Removes key with record position pos from index keyno. Returns 0 or
// file_error: 4 not present, 3 present for another position, 54, lookup,
// I/O and consistency codes.
int16_t idx_delete_key(int16_t keyno, const uint8_t* key, uint32_t pos);
