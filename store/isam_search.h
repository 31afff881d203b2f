// Index search: node search, descent from the root and the key-level
// operations that yield record positions.
#pragma once
#include <cstdint>

#include "store/isam_nodes.h"

enum SearchMode { SEARCH_LOCATE, SEARCH_GE, SEARCH_EXACT };

// Side results of the last node_search, used for insertion and removal.
struct SearchResult {
  int cmp_at = 0;    // comparison with the entry at pos
  int pos = 0;       // entry returned, or the insertion place
  int cmp_prev = 0;  // last positive comparison before pos (0: none)
  int prev_pad = 0;  // pad count of that smaller entry
};

enum : int { NODE_SEARCH_FAILED = -3 };

// Searches one node: an entry number >= 1, -1 (go to the right sibling),
// -2 (not in this node) or NODE_SEARCH_FAILED with file_error set.
int node_search(NodeBuffer* nb, const uint8_t* key, SearchMode mode, SearchResult& r);

enum : int { MAX_PATH = 32, MAX_INSERT_LEVELS = 9 };

// One non-leaf level passed on the way down.
struct PathLevel {
  uint32_t node;
  int entry;
  int16_t key_count;
  bool nearly_full;
};

// Outcome of a descent: the last leaf visited, the node_search result
// there and the non-leaf path (path[0] is the root's level).
struct Descent {
  uint32_t leaf = 0;
  int result = -2;
  SearchResult sr;
  int levels = 0;
  PathLevel path[MAX_PATH];
};

// Messages a descent prints for a non-leaf miss and a missing child.
struct DescentMessages {
  int no_entry;
  int no_child;
  int max_levels;  // levels that may be recorded (more prints 240)
};

// Descends from the root of member m to the leaf for key. False with
// file_error set on a failure.
bool idx_descend(FileControl* m, const uint8_t* key, SearchMode mode, Descent& d, const DescentMessages& msg);

// Number of node visits one operation may make before the tree counts as
// looping.
uint32_t node_budget(FileControl* m);

// Key-level operations: each returns the record position found (0: none)
// and, except idx_find_eq, copies the key found to out (out[0] = 0 when
// none) and leaves the current key position on it.

// Exact key; the current key position is left where the key is or would go.
uint32_t idx_find_eq(int16_t keyno, const uint8_t* key);

// First entry >= key.
uint32_t idx_find_ge(int16_t keyno, const uint8_t* key, uint8_t* out);

// First entry > key.
uint32_t idx_find_gt(int16_t keyno, const uint8_t* key, uint8_t* out);

// Last entry <= key (an exact hit copies key itself to out).
uint32_t idx_find_le(int16_t keyno, const uint8_t* key, uint8_t* out);

// Last entry < key.
uint32_t idx_find_lt(int16_t keyno, const uint8_t* key, uint8_t* out);

// Smallest entry.
uint32_t idx_first(int16_t keyno, uint8_t* out);

// Greatest entry.
uint32_t idx_last(int16_t keyno, uint8_t* out);

// Entry after the current key position.
uint32_t idx_next(int16_t keyno, uint8_t* out);

// Entry before the current key position.
uint32_t idx_prev(int16_t keyno, uint8_t* out);
