// Walks one B-tree of an ISAM file (an index member, or the free-space index
// of a variable-length data file) and reports every broken promise of the
// node format: member bytes, entry decoding, key order inside nodes and along
// the right links, leaf links, high keys and parent bounds.
#pragma once
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tools/check_report.h"
#include "tools/isam_image.h"

struct TreeSpec {
  const FileImage* img = nullptr;
  std::string label;  // prefix of every message, e.g. "FILES.IDX, index sub_idx"
  uint32_t root = 0;
  uint8_t key_type = 0;
  bool duplicates = false;
  int key_length = 0;
  int leaf_high_slot = 0;
  int member = 0;
  int node_size = 0;
  // Says whether a node may lie at a position (and why not).
  std::function<bool(uint32_t pos, std::string& why)> node_ok;
};

// One leaf entry: the expanded key and the record position it names.
struct TreeEntry {
  std::string key;
  uint32_t record = 0;
  uint32_t leaf = 0;
};

// Compares two keys the way an index of that key type orders them (<0, 0, >0).
int tree_key_compare(uint8_t key_type, const std::string& a, const std::string& b);

// Entry-area offset of a leaf's high-key slot, or -1 when the slot does not
// lie inside a node of that size.
int tree_high_slot_offset(const TreeSpec& t);

// Walks the tree from its root; appends its leaf entries in tree order and
// every node position reached to nodes (a node reached twice is reported).
void tree_walk(const TreeSpec& t, CheckReport& r, std::set<uint32_t>& nodes,
               std::vector<TreeEntry>& entries);

// Walks a free-node chain from head: every node must be marked free (left
// 0xFFFFFFFF, member 0), lie where a node may, belong to no tree, and the
// chain must end. Returns the number of free nodes.
long free_chain_walk(const TreeSpec& t, uint32_t head, CheckReport& r, std::set<uint32_t>& nodes);
