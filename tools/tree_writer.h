// Writes a whole B-tree of an ISAM index bottom-up from keys already in
// order: leaves packed to a share of the member's split threshold, linked
// both ways, then each level above until one root remains. The nodes come
// out in the byte layout the engine reads, compressed entries included.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The member a tree is written for, as its header describes it.
struct TreeShape {
  uint16_t node_size = 0;
  uint16_t key_length = 0;  // including the position suffix of a duplicate index
  uint8_t key_type = 0;
  bool duplicates = false;
  uint16_t leaf_max_bytes = 0;
  uint16_t branch_max_bytes = 0;
  uint16_t leaf_high_slot = 0;
  uint8_t member = 0;
  double fill = 0.85;  // share of the split threshold a written node holds
};

// One leaf entry: the whole key (key_length bytes) and its record position.
struct TreeKey {
  std::string key;
  uint32_t record = 0;
};

// Leaf entries laid end to end, each key width bytes: what a large tree is
// written from without one allocation per key.
struct FlatKeys {
  size_t width = 0;
  std::vector<char> bytes;        // key i at i * width
  std::vector<uint32_t> records;  // record position of key i
  size_t size() const { return records.size(); }
  const char* key(size_t i) const { return bytes.data() + i * width; }
};

// The nodes written, node k at position place(k), and the root (0 when the
// tree is empty).
struct TreeOut {
  std::vector<uint8_t> nodes;  // node k at k * node_size
  size_t count = 0;
  uint32_t root = 0;
  int levels = 0;
};

// Orders two keys the way the member's key type compares them.
bool tree_key_less(uint8_t key_type, const std::string& a, const std::string& b);

// Puts the keys in the order the member's key type compares them (keys
// all of one width; ties keep no particular order).
void flat_keys_sort(uint8_t key_type, FlatKeys& keys);

// True when the shape's capacity fields let a node hold entries up to its
// split thresholds plus one largest entry without reaching the leaf's
// high-key slot or the node's end (what the engine relies on).
bool tree_shape_usable(const TreeShape& s);

// Writes the tree over keys (sorted, no two equal). place(k) gives the file
// position of the k-th node made. False with why when a node cannot hold
// even one entry.
bool tree_write(const TreeShape& s, const std::vector<TreeKey>& keys, const std::function<uint32_t(size_t)>& place,
                TreeOut& out, std::string& why);

// The same over flat keys (sorted, no two equal, width the shape's key
// length); false with why also when the width is another.
bool tree_write(const TreeShape& s, const FlatKeys& keys, const std::function<uint32_t(size_t)>& place,
                TreeOut& out, std::string& why);
