// The bottom-up tree writer: for every key type, with and without
// duplicates, the trees it writes pass the checker's own walk and hold
// exactly the keys given, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "store/isam_create.h"
#include "tools/check_tree.h"
#include "tools/tree_writer.h"

namespace {

// One index to write in a test: the key type, whether duplicates are allowed, the stored key
// length, the node size, how many keys to make and the fill fraction the writer aims for in
// leaves.
struct Case {
  const char* what;
  int key_type;
  bool duplicates;
  int key_length;
  uint16_t node_size;
  size_t keys;
  double fill;
};

// The cases cover unique and duplicate keys, several key types, deep trees (3000 keys in 128-byte
// nodes) and the edge cases of a single key and of no keys at all, where the writer must report
// root 0.
const Case cases[] = {
    {"plain, unique, deep", 0, false, 17, 128, 3000, 0.85},
    {"plain, duplicates", 0, true, 8, 256, 2000, 0.85},
    {"trailing spaces, duplicates", 8, true, 23, 256, 2500, 0.85},
    {"leading bytes, unique", 4, false, 21, 256, 2500, 1.0},
    {"both compressions, duplicates", 12, true, 23, 256, 1500, 0.5},
    {"compared backwards", 1, false, 15, 256, 800, 0.85},
    {"one key", 12, true, 23, 1024, 1, 0.85},
    {"no keys", 0, false, 15, 1024, 0, 0.85},
};

// Keys with long shared prefixes and trailing spaces, so that both kinds of
// compression have work to do; all-space keys included.
std::vector<TreeKey> make_keys(const Case& c, uint8_t key_type) {
  // The fixed seed makes every run produce the same keys, so a failure always points at the same
  // tree.
  std::mt19937 rng(7);
  // With duplicates, the last 4 of the key_length bytes hold the record position. For example,
  // key_length 8 leaves 4 value bytes.
  int value_bytes = c.duplicates ? c.key_length - 4 : c.key_length;
  std::set<std::string> seen;
  std::vector<TreeKey> keys;
  while (keys.size() < c.keys) {
    std::string k((size_t)value_bytes, ' ');
    // len ranges over 0..value_bytes. A len of 0 leaves the key all spaces, and any shorter len
    // leaves trailing spaces for compression to remove.
    int len = (int)(rng() % (value_bytes + 1));
    // The first four characters are only 'A' or 'B', with 'A' twice as likely, so many keys share
    // long prefixes. Later characters add 0..25 to that letter.
    for (int i = 0; i < len; i++) k[(size_t)i] = (char)("AAB"[rng() % 3] + (i > 3 ? rng() % 26 : 0));
    // The position depends only on how many keys are already kept. The third kept key, for
    // instance, gets 1000 + 2*7 = 1014, so every key gets a distinct record number.
    uint32_t pos = 1000 + (uint32_t)keys.size() * 7;
    // The position is appended most significant byte first. This makes otherwise equal values
    // order by position and keeps every duplicate-index key unique as a whole.
    if (c.duplicates)
      for (int i = 3; i >= 0; i--) k += (char)(pos >> (8 * i));
    // A repeated key is dropped and drawn again. With duplicates this only happens when both the
    // value and the position bytes repeat.
    if (!seen.insert(k).second) continue;
    keys.push_back({k, pos});
  }
  // Keys are put in the key type's own order (for example backwards for type 1), which tree_write
  // requires of its input.
  std::sort(keys.begin(), keys.end(),
            [&](const TreeKey& a, const TreeKey& b) { return tree_key_less(key_type, a.key, b.key); });
  return keys;
}

// The shape a fresh index of the case's kind gets from the engine's headers.
TreeShape shape_for(const Case& c) {
  // A minimal one-index file set is enough for isam_set_headers to compute the byte limits the
  // engine itself would use for this key and node size.
  FileSetDef def;
  def.record_length = 100;
  def.data_file_mode = ISAM_MODE_VARIABLE;
  IndexDef ix;
  ix.key_length = (int16_t)c.key_length;
  ix.key_type = (int16_t)c.key_type;
  ix.duplicates = c.duplicates ? 1 : 0;
  def.indexes.push_back(ix);
  IsamCreateOptions o;
  o.node_size = c.node_size;
  FileHeader dh;
  std::vector<FileHeader> m;
  EXPECT_EQ(isam_set_headers(def, o, dh, m), 0);
  // If no index header came back, the default shape is returned, and the caller's
  // tree_shape_usable check stops the case.
  if (m.empty()) return TreeShape();
  TreeShape s;
  s.node_size = c.node_size;
  s.key_length = (uint16_t)c.key_length;
  s.key_type = (uint8_t)c.key_type;
  s.duplicates = c.duplicates;
  // The leaf and branch limits and the leaf high slot come from the computed header, so the writer
  // packs nodes the way the engine would.
  s.leaf_max_bytes = m[0].leaf_max_bytes;
  s.branch_max_bytes = m[0].branch_max_bytes;
  s.leaf_high_slot = m[0].leaf_high_slot;
  s.member = 3;
  s.fill = c.fill;
  return s;
}

TEST(TreeWriter, TreesPassTheCheckerAndHoldEveryKeyInOrder) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TreeShape s = shape_for(c);
    ASSERT_TRUE(tree_shape_usable(s));
    std::vector<TreeKey> keys = make_keys(c, s.key_type);
    // Nodes are placed at 640 + k*node_size. With 128-byte nodes, node 2 lands at 896.
    const uint32_t base = 640;
    TreeOut out;
    std::string why;
    ASSERT_TRUE(tree_write(s, keys, [&](size_t k) { return base + (uint32_t)(k * c.node_size); }, out, why)) << why;

    FileImage img;
    // The image starts with base zero bytes, so a node position written into links is also its
    // offset in img.bytes.
    img.bytes.assign(base, 0);
    img.bytes.insert(img.bytes.end(), out.nodes.begin(), out.nodes.begin() + out.count * c.node_size);
    TreeSpec t;
    t.img = &img;
    t.label = c.what;
    t.root = out.root;
    t.key_type = s.key_type;
    t.duplicates = c.duplicates;
    t.key_length = c.key_length;
    t.leaf_high_slot = s.leaf_high_slot;
    t.member = 3;
    t.node_size = c.node_size;
    // Only positions that fall exactly on a written node are accepted. Any other link the walk
    // follows is reported as a problem.
    t.node_ok = [&](uint32_t pos, std::string& w) {
      if (pos < base || (pos - base) % c.node_size != 0 || pos + c.node_size > img.bytes.size())
        return w = "not a node written", false;
      return true;
    };
    CheckReport r;
    std::set<uint32_t> nodes;
    std::vector<TreeEntry> entries;
    tree_walk(t, r, nodes, entries);
    for (const std::string& p : r.problems) ADD_FAILURE() << p;
    // The walk must return every key exactly once, in sorted order, with the record each key was
    // written for.
    ASSERT_EQ(entries.size(), keys.size());
    for (size_t i = 0; i < keys.size(); i++) {
      EXPECT_EQ(entries[i].key, keys[i].key) << i;
      EXPECT_EQ(entries[i].record, keys[i].record) << i;
    }
    // Every node written must be reached by the walk, so the writer leaves no orphan nodes.
    EXPECT_EQ(nodes.size(), out.count) << "every node written belongs to the tree";
    // The root is 0 exactly when no keys were given.
    EXPECT_EQ(out.root == 0, keys.empty());
    if (c.keys > 1000) {
      EXPECT_GE(out.levels, 3) << "a deep tree";
    }
    // Every leaf but possibly the last holds at least half its target.
    for (size_t k = 0; k < out.count; k++) {
      const unsigned char* n = out.nodes.data() + k * c.node_size;
      // Byte 12 equal to 1 marks a leaf, and the first four bytes are its right link. The last
      // leaf, whose right link is zero, is skipped because it may be short.
      if (n[12] != 1 || (n[0] | n[1] | n[2] | n[3]) == 0) continue;
      EXPECT_LE((n[10] | (n[11] << 8)), s.leaf_max_bytes);
      // The two bytes at offset 10 hold the bytes used. Twice that must reach the fill target
      // minus two maximal entries. For example, if leaf_max_bytes were 100, with fill 0.85 and
      // key_length 17, the target is 85 and the slack is 2*23 = 46, so at least 20 bytes must be
      // used.
      EXPECT_GE((n[10] | (n[11] << 8)) * 2, (int)(s.leaf_max_bytes * c.fill) - 2 * (c.key_length + 6));
    }
  }
}

// Flat keys given in any order come out of flat_keys_sort in the key
// type's order, and the tree written over them is the one written over
// the same keys as strings, node for node.
TEST(TreeWriter, FlatKeysSortAndWriteAsStringKeysDo) {
  // Each case is checked in two ways. flat_keys_sort must recover make_keys' order from a shuffle,
  // and then the FlatKeys overload of tree_write must produce exactly the same bytes as the
  // TreeKey overload.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TreeShape s = shape_for(c);
    std::vector<TreeKey> keys = make_keys(c, s.key_type);
    std::vector<TreeKey> shuffled = keys;
    // A different seed from make_keys shuffles the keys, so the sort really has to reorder records
    // along with their keys.
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(11));
    FlatKeys flat;
    // Flat keys are stored back to back, width bytes each, with records kept in a parallel vector.
    // Sorting must move both together.
    flat.width = (size_t)c.key_length;
    for (const TreeKey& k : shuffled) {
      flat.bytes.insert(flat.bytes.end(), k.key.begin(), k.key.end());
      flat.records.push_back(k.record);
    }
    flat_keys_sort(s.key_type, flat);
    ASSERT_EQ(flat.size(), keys.size());
    for (size_t i = 0; i < keys.size(); i++) {
      EXPECT_EQ(std::string(flat.key(i), flat.width), keys[i].key) << i;
      EXPECT_EQ(flat.records[i], keys[i].record) << i;
    }
    auto place = [&](size_t k) { return 640 + (uint32_t)(k * c.node_size); };
    TreeOut from_strings, from_flat;
    std::string why;
    ASSERT_TRUE(tree_write(s, keys, place, from_strings, why)) << why;
    ASSERT_TRUE(tree_write(s, flat, place, from_flat, why)) << why;
    // Comparing the whole node buffers checks every byte, padding included, not just the decoded
    // keys.
    EXPECT_EQ(from_flat.nodes, from_strings.nodes);
    EXPECT_EQ(from_flat.root, from_strings.root);
    EXPECT_EQ(from_flat.count, from_strings.count);
  }
}

// A key of another length than the index's is refused, not read past.
TEST(TreeWriter, KeysOfAnotherLengthAreRefused) {
  // Case 0 has key_length 17 and 128-byte nodes, so the refused keys below are 16 and 18 bytes
  // long.
  TreeShape s = shape_for(cases[0]);
  TreeOut out;
  std::string why;
  std::vector<TreeKey> keys = {{std::string((size_t)s.key_length - 1, 'A'), 700}};
  // tree_write must fail and explain why, instead of reading a key one byte short.
  EXPECT_FALSE(tree_write(s, keys, [](size_t k) { return 640 + (uint32_t)k * 128; }, out, why));
  EXPECT_NE(why.find("not as long"), std::string::npos) << why;
  FlatKeys flat;
  flat.width = (size_t)s.key_length + 1;
  flat.bytes.assign(flat.width, 'A');
  flat.records.push_back(700);
  why.clear();
  EXPECT_FALSE(tree_write(s, flat, [](size_t k) { return 640 + (uint32_t)k * 128; }, out, why));
  EXPECT_NE(why.find("not as long"), std::string::npos) << why;
}

}  // namespace
