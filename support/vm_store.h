// Arrays of fixed-size records with height-balanced tree indexes. On this
// platform the store is plain memory; element ids are the element numbers.
#pragma once
#include <cstdint>
#include <functional>

typedef int32_t VmId;  // element id; -1 means none
const VmId VM_NONE = -1;

// The 10-byte link block at the start of every indexed element.
#pragma pack(push, 1)
struct TreeLinks {
  int16_t balance;
  VmId left;
  VmId right;
};
#pragma pack(pop)
static_assert(sizeof(TreeLinks) == 10, "TreeLinks is 10 bytes");

// The storage grows by doubling; when memory runs out the store reports it
// and ends the run with exit status 1. The block is kept until the process
// ends (the arrays live for the whole run).
struct VmArray {
  unsigned element_size = 0;
  uint32_t count = 0;            // elements, numbered 1..count
  unsigned char* data = nullptr;  // count * element_size bytes in use
  uint32_t allocated = 0;         // elements the block can hold
};

typedef int (*VmCompare)(const void* element, const void* key);

struct VmIndex {
  VmArray* array = nullptr;
  VmCompare compare = nullptr;
  unsigned link_offset = 0;
};

// Starts the store; removes nothing, keeps nothing on disk here.
void vm_start(const char* swap_name, int a, int b, int c);
// Empty array.
void vm_array_init(VmArray* array);
// Sets the element size (buffer arguments are accepted and unused).
void vm_array_configure(VmArray* array, void* buffer, unsigned buffer_size, unsigned element_size);
// Appends a zeroed element; stores its id in *id when given; returns its storage.
void* vm_array_add(VmArray* array, unsigned element_size, VmId* id, void* unused);
// Element number n (1-based) for reading; null when out of range.
void* vm_array_get(VmArray* array, uint32_t number, void* unused);
// Element with id for changing; null when out of range.
void* vm_array_get_for_update(VmArray* array, VmId id);
// Marks the last fetched element changed (no effect in memory).
void vm_array_mark_dirty(VmArray* array);
// Drops all elements, keeps the configuration.
void vm_array_empty(VmArray* array);
// Gives the array's storage back; the array is empty and unconfigured.
void vm_array_release(VmArray* array);

// Sets up an index over array with links at link_offset.
void vm_index_init(VmIndex* index, VmArray* array, VmCompare compare, unsigned link_offset);
// Empties the index root (root = -1).
void vm_index_reset(VmId* root, int unused);
// Looks key up: compare(element, key) < 0 goes right, > 0 left, 0 matches.
// Match: its id, *inserted = 0. No match: -1, or with insert a copy of the
// key record (element-size bytes) is added, linked, rebalanced and its id
// returned with *inserted = 1.
VmId vm_index_lookup(VmId* root, VmIndex* index, const void* key, int insert, int* inserted);
// Visits every element in ascending order; a zero result from visit stops the walk.
void vm_index_walk(VmId root, VmIndex* index, const std::function<int(void* element, VmId id)>& visit);
