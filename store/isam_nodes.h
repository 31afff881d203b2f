// Index nodes in the buffer pool: fetch, write, allocation from the free
// chain or the end of the file, release, and decoding of entries.
#pragma once
#include <cstdint>

#include "store/isam_control.h"

// One decoded entry.
struct EntryView {
  const uint8_t* key;  // expanded key, key_length bytes (valid until the node changes)
  uint32_t pointer;    // child or record position, when the node carries pointers
  uint16_t offset;     // start in the entry area
  uint16_t size;       // stored size
  uint8_t lead;
  uint8_t pad;
};

// Start of the entry area of a node buffer.
inline uint8_t* entry_area(NodeBuffer* nb) { return nb->raw + NODE_HEADER_SIZE; }

// Bytes of the entry area inside the node.
inline uint32_t entry_area_size(const NodeBuffer* nb) { return nb->node_size - NODE_HEADER_SIZE; }

// Room for entries in the buffer, overflow slack included.
inline uint32_t entry_area_capacity(const NodeBuffer* nb) { return entry_area_size(nb) + NODE_SLACK; }

// Key bytes that compression may shorten (the position suffix excluded).
inline int compressible_length(const NodeBuffer* nb) { return nb->key_length - (nb->dup_suffix ? 4 : 0); }

// Count and pad bytes of a compressed entry.
inline int compression_bytes(const NodeBuffer* nb) {
  return ((nb->compression & KEY_LEAD_COMPRESSION) ? 1 : 0) + ((nb->compression & KEY_PAD_COMPRESSION) ? 1 : 0);
}

// Largest stored entry of the node.
inline int entry_max_size(const NodeBuffer* nb) {
  return (nb->pointers ? 4 : 0) + compression_bytes(nb) + nb->key_length;
}

// Offset of a leaf's high-key slot in the entry area.
uint32_t high_key_offset(const NodeBuffer* nb);

// The leaf's high key (key_length bytes).
inline uint8_t* high_key(NodeBuffer* nb) { return entry_area(nb) + high_key_offset(nb); }

// Fetches the node at pos of member's index; checks its member byte (231)
// and its counts. Null with file_error set.
NodeBuffer* node_get(uint32_t pos, FileControl* member);

// The pool's copy of the node at pos when it holds one of member's index,
// else null; reads nothing and reports nothing.
NodeBuffer* node_cached(uint32_t pos, FileControl* member);

// Grows with every change to a node (write, allocation, release, discard):
// while it stays the same, a key position taken earlier still names the
// entry it named then.
extern uint32_t node_generation;

// Fetches a node of the host's free chain without the member check.
NodeBuffer* node_get_free(uint32_t pos, FileControl* host);

// Sets the key count and writes the node at once.
bool node_write(NodeBuffer* nb, int16_t key_count);

// A clean buffer for a new node of member (from the free chain or the end
// of the file), headers written. Null with file_error set.
NodeBuffer* node_alloc(FileControl* member, uint8_t leaf);

// Drops the pool's copy of the node at pos without writing it, so that
// changes made to it in memory by an update that failed are read over from
// the disk.
void node_discard(uint32_t pos, FileControl* member);

// Puts the node at pos at the head of the free chain: its links, key count
// and member byte change, its byte count and entries stay.
bool node_free(uint32_t pos, FileControl* member);

// Decodes entry n (1 .. key_count). False with file_error set.
bool entry_at(NodeBuffer* nb, int n, EntryView& ev);

// Decodes entry n, which starts at offset of the entry area, of a node
// whose entries stand alone (no lead compression): no earlier entry is
// read. False with file_error set.
bool entry_at_offset(NodeBuffer* nb, int n, uint16_t offset, EntryView& ev);

// Offset where entry n starts (n may be key_count + 1: the end).
bool entry_start(NodeBuffer* nb, int n, uint16_t& offset);

// Record position of a leaf entry.
uint32_t entry_record_position(const NodeBuffer* nb, const EntryView& ev);

// Stores key with pointer x at offset of the entry area, with the given
// lead; returns the stored size.
int entry_encode(NodeBuffer* nb, uint8_t* at, const uint8_t* key, uint32_t x, int lead);

// Trailing pad characters among the compressible bytes of key (0 without
// pad compression).
int key_pad_count(const NodeBuffer* nb, const uint8_t* key);

// Stored size of key with the given lead.
int entry_size_for(const NodeBuffer* nb, const uint8_t* key, int lead);

// Forgets the decoded entry of a node that has changed.
inline void walk_reset(NodeBuffer* nb) { nb->walk_number = 0; }
