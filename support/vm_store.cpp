/*
 * Keeps elements in a growable array addressed by 1-based ids and builds AVL search trees over
 * them, with each element holding its own left, right and balance fields at the index's
 * link_offset. vm_index_lookup either walks down the tree read-only or runs descend. descend
 * recurses to the key, adds a new element at the empty slot when asked, and fixes balances and
 * rotations on the way back up. An add may realloc the array, so any element pointer taken before
 * vm_array_add is stale afterwards; the code therefore looks links up again through links_of after
 * each step that can add. vm_index_walk visits elements in compare order.
 */
#include "support/vm_store.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/console.h"

namespace {

// The one out-of-memory exit, so that the log's closing message names it.
[[noreturn]] void store_exhausted() { out_of_memory_exit(); }

// The returned pointer lies inside the array's storage and stays valid only until the next
// vm_array_add.
TreeLinks* links_of(VmIndex* index, VmId id) {
  unsigned char* element = static_cast<unsigned char*>(vm_array_get_for_update(index->array, id));
  return reinterpret_cast<TreeLinks*>(element + index->link_offset);
}

// Left rotation around x; returns the new subtree root.
VmId rotate_left(VmIndex* index, VmId x) {
  // Only links change here; rebalance sets the balance fields afterwards.
  VmId y = links_of(index, x)->right;
  links_of(index, x)->right = links_of(index, y)->left;
  links_of(index, y)->left = x;
  return y;
}

VmId rotate_right(VmIndex* index, VmId x) {
  VmId y = links_of(index, x)->left;
  links_of(index, x)->left = links_of(index, y)->right;
  links_of(index, y)->right = x;
  return y;
}

// Restores balance at x, whose balance (right height - left height) has
// reached +2 or -2 through an insertion; returns the new subtree root.
VmId rebalance(VmIndex* index, VmId x) {
  // sign is the heavy side and y the child on that side. When y leans the same way, one rotation
  // leaves both balanced.
  int16_t bx = links_of(index, x)->balance;
  int sign = bx > 0 ? 1 : -1;
  VmId y = sign > 0 ? links_of(index, x)->right : links_of(index, x)->left;
  int16_t by = links_of(index, y)->balance;
  if (by == sign) {
    VmId top = sign > 0 ? rotate_left(index, x) : rotate_right(index, x);
    links_of(index, x)->balance = 0;
    links_of(index, y)->balance = 0;
    return top;
  }
  // Double rotation through the inner grandchild z.
  VmId z = sign > 0 ? links_of(index, y)->left : links_of(index, y)->right;
  int16_t bz = links_of(index, z)->balance;
  if (sign > 0) {
    // The inner rotation's new root (z) is stored back into x's child before the outer rotation.
    // The outer rotation's result is also z, returned below.
    links_of(index, x)->right = rotate_right(index, y);
    rotate_left(index, x);
  } else {
    links_of(index, x)->left = rotate_left(index, y);
    rotate_right(index, x);
  }
  // z's old balance decides the others. With sign +1: bz=+1 gives x -1 and y 0, bz=-1 gives x 0
  // and y +1, and bz=0 gives both 0.
  links_of(index, x)->balance = static_cast<int16_t>(bz == sign ? -sign : 0);
  links_of(index, y)->balance = static_cast<int16_t>(bz == -sign ? sign : 0);
  links_of(index, z)->balance = 0;
  return z;
}

// Carries the key down the recursion and the result back up: found is the matching or newly added
// id, and added tells which.
struct Insertion {
  VmIndex* index;
  const void* key;
  bool insert;
  VmId found = VM_NONE;
  bool added = false;
};

// Looks the key up below *slot, adding it there when asked; returns true
// when the subtree grew in height.
bool descend(Insertion& op, VmId* slot) {
  if (*slot == VM_NONE) {
    if (!op.insert) return false;
    VmArray* array = op.index->array;
    VmId id;
    // The whole element_size bytes are copied from key, so the key must be a full element. Its
    // link fields are then overwritten.
    void* element = vm_array_add(array, array->element_size, &id, nullptr);
    std::memcpy(element, op.key, array->element_size);
    TreeLinks* l = links_of(op.index, id);
    l->balance = 0;
    l->left = VM_NONE;
    l->right = VM_NONE;
    *slot = id;
    op.found = id;
    op.added = true;
    // A new leaf raises this subtree's height from 0 to 1.
    return true;
  }
  VmId id = *slot;
  int c = op.index->compare(vm_array_get_for_update(op.index->array, id), op.key);
  if (c == 0) {
    op.found = id;
    return false;
  }
  // The child link is copied out: adding an element may move the storage.
  bool right = c < 0;
  VmId child = right ? links_of(op.index, id)->right : links_of(op.index, id)->left;
  bool grew = descend(op, &child);
  // Links are fetched again, because the recursion may have moved the storage.
  TreeLinks* l = links_of(op.index, id);
  if (right)
    l->right = child;
  else
    l->left = child;
  if (!grew) return false;
  // compare < 0 means the element sorts before the key, so the key went right and the balance
  // gains +1. A result of 0 means the height did not change; ±1 means this subtree grew.
  l->balance = static_cast<int16_t>(l->balance + (right ? 1 : -1));
  if (l->balance == 0) return false;
  if (l->balance == 1 || l->balance == -1) return true;
  *slot = rebalance(op.index, id);
  return false;
}

}  // namespace

void vm_start(const char*, int, int, int) {}

void vm_array_init(VmArray* array) {
  // data must be null or malloc'd, so the array must start zero-initialized.
  std::free(array->data);
  *array = VmArray();
}

void vm_array_configure(VmArray* array, void*, unsigned, unsigned element_size) {
  std::free(array->data);
  *array = VmArray();
  array->element_size = element_size;
}

void* vm_array_add(VmArray* array, unsigned, VmId* id, void*) {
  if (array->count == array->allocated) {
    // Capacity doubles from 64: the 65th add grows it to 128. A 0-byte element size still asks for
    // 1 byte, so a null result always means failure, which exits the run.
    uint32_t more = array->allocated ? array->allocated * 2 : 64;
    size_t bytes = static_cast<size_t>(more) * array->element_size;
    void* grown = std::realloc(array->data, bytes ? bytes : 1);
    if (!grown) store_exhausted();
    array->data = static_cast<unsigned char*>(grown);
    array->allocated = more;
  }
  unsigned char* element = array->data + static_cast<size_t>(array->count) * array->element_size;
  std::memset(element, 0, array->element_size);
  array->count++;
  // The id is the new count, so the first element gets 1.
  if (id) *id = static_cast<VmId>(array->count);
  return element;
}

void* vm_array_get(VmArray* array, uint32_t number, void*) {
  // Valid numbers are 1..count; anything else gives null.
  if (number == 0 || number > array->count) return nullptr;
  return array->data + static_cast<size_t>(number - 1) * array->element_size;
}

void* vm_array_get_for_update(VmArray* array, VmId id) {
  if (id <= 0) return nullptr;
  return vm_array_get(array, static_cast<uint32_t>(id), nullptr);
}

void vm_array_mark_dirty(VmArray*) {}

// The storage is kept, so later adds reuse it and ids start again at 1.
void vm_array_empty(VmArray* array) { array->count = 0; }

void vm_array_release(VmArray* array) {
  std::free(array->data);
  *array = VmArray();
}

void vm_index_init(VmIndex* index, VmArray* array, VmCompare compare, unsigned link_offset) {
  // The index refers to the array but does not own it.
  index->array = array;
  index->compare = compare;
  index->link_offset = link_offset;
}

void vm_index_reset(VmId* root, int) { *root = VM_NONE; }

VmId vm_index_lookup(VmId* root, VmIndex* index, const void* key, int insert, int* inserted) {
  if (!insert) {
    // A plain search walks down without the insertion's bookkeeping.
    if (inserted) *inserted = 0;
    VmArray* array = index->array;
    for (VmId at = *root; at != VM_NONE;) {
      // An id outside 1..count ends the search as not found.
      if (at <= 0 || static_cast<uint32_t>(at) > array->count) return VM_NONE;
      unsigned char* element = array->data + static_cast<size_t>(at - 1) * array->element_size;
      int c = index->compare(element, key);
      if (c == 0) return at;
      const TreeLinks* l = reinterpret_cast<const TreeLinks*>(element + index->link_offset);
      at = c < 0 ? l->right : l->left;
    }
    return VM_NONE;
  }
  Insertion op{index, key, insert != 0};
  // With insert set, found is either the existing match or the newly added element.
  descend(op, root);
  if (inserted) *inserted = op.added ? 1 : 0;
  return op.found;
}

void vm_index_walk(VmId root, VmIndex* index, const std::function<int(void* element, VmId id)>& visit) {
  // An explicit stack gives an in-order walk, so elements come in ascending compare order. A visit
  // that returns 0 stops the walk.
  std::vector<VmId> path;
  VmId at = root;
  while (at != VM_NONE || !path.empty()) {
    while (at != VM_NONE) {
      path.push_back(at);
      at = links_of(index, at)->left;
    }
    at = path.back();
    path.pop_back();
    if (!visit(vm_array_get_for_update(index->array, at), at)) return;
    at = links_of(index, at)->right;
  }
}
