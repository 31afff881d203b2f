/*
 * Checks VmArray, a store of equal-size elements numbered from 1, and VmIndex, a balanced binary
 * tree over those elements whose TreeLinks sit inside each element at an offset given to
 * vm_index_init. Fixture sets up an array of Item, an index comparing by key with links at offset
 * 0, and an empty root, then finds or inserts through vm_index_lookup, which copies the whole key
 * record into a new element. height checks the tree shape, and the walk callbacks collect keys
 * into the shared walked vector, which each test clears before walking.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "support/vm_store.h"

namespace {

#pragma pack(push, 1)
// Packing removes padding, so links sit at offset 0 (matching the 0 given to vm_index_init) and
// key may be unaligned.
struct Item {
  TreeLinks links;
  int32_t key;
  char tag[6];
};
// An element whose links do not sit at the start.
struct Tail {
  char name[6];
  TreeLinks links;
};
#pragma pack(pop)

// The key argument is a whole Item record; only its key field is compared.
int cmp_item(const void* element, const void* key) {
  int32_t a = static_cast<const Item*>(element)->key, b = static_cast<const Item*>(key)->key;
  return a < b ? -1 : a > b ? 1 : 0;
}

int cmp_tail(const void* element, const void* key) {
  // Names may fill all 6 bytes with no NUL, so the comparison is bounded at 6.
  return std::strncmp(static_cast<const Tail*>(element)->name, static_cast<const Tail*>(key)->name, 6);
}

struct Fixture {
  VmArray array;
  VmIndex index;
  VmId root;
  Fixture() {
    vm_array_init(&array);
    vm_array_configure(&array, nullptr, 0, sizeof(Item));
    vm_index_init(&index, &array, cmp_item, 0);
    vm_index_reset(&root, 1);
  }
  ~Fixture() { vm_array_release(&array); }
  VmId lookup(int key, int insert, int* inserted) {
    Item k{};
    k.key = key;
    // The tag fits its 6 bytes: 'k', at most three digits of key % 1000, then NUL (key 80 gives
    // "k80").
    std::snprintf(k.tag, sizeof k.tag, "k%d", key % 1000);
    return vm_index_lookup(&root, &index, &k, insert, inserted);
  }
  Item* at(VmId id) { return static_cast<Item*>(vm_array_get_for_update(&array, id)); }
  // Height of the subtree; checks every stored balance against it.
  int height(VmId id, bool& ok) {
    if (id == VM_NONE) return 0;
    TreeLinks l = at(id)->links;
    int hl = height(l.left, ok), hr = height(l.right, ok);
    // Each stored balance must equal right height minus left height and lie between -1 and 1; a
    // leaf has both heights 0 and balance 0.
    if (l.balance != hr - hl || std::abs(hr - hl) > 1) ok = false;
    return 1 + std::max(hl, hr);
  }
};

std::vector<int> walked;
// The key of a packed element, copied out (it may lie at any address).
int key_of(void* element) { return static_cast<Item*>(element)->key; }
int collect(void* element, VmId) {
  walked.push_back(key_of(element));
  return 1;
}
int stop_at_three(void* element, VmId) {
  walked.push_back(key_of(element));
  // Returns 0 once the third key is collected, so the walk stops after 10, 20, 30.
  return walked.size() < 3;
}

TEST(VmStore, ArrayNumbersElementsFromOne) {
  VmArray a;
  vm_array_init(&a);
  vm_array_configure(&a, nullptr, 2048, 28);
  EXPECT_EQ(vm_array_get(&a, 1, nullptr), nullptr);
  for (int i = 1; i <= 300; i++) {
    VmId id = 0;
    unsigned char* e = static_cast<unsigned char*>(vm_array_add(&a, 28, &id, nullptr));
    ASSERT_NE(e, nullptr);
    // Each add returns zeroed storage and the next number, so the i-th add gets id i; bytes 0 and
    // 27 mark the two ends of each 28-byte element.
    EXPECT_EQ(e[0], 0);  // fresh storage is zeroed
    EXPECT_EQ(id, i);
    e[0] = static_cast<unsigned char>(i);
    e[27] = static_cast<unsigned char>(i + 1);
  }
  EXPECT_EQ(a.count, 300u);
  unsigned char* e = static_cast<unsigned char*>(vm_array_get(&a, 200, nullptr));
  EXPECT_EQ(e[0], 200);
  EXPECT_EQ(e[27], 201);
  // Id 0 and any id past the count give nullptr.
  EXPECT_EQ(vm_array_get(&a, 0, nullptr), nullptr);
  EXPECT_EQ(vm_array_get(&a, 301, nullptr), nullptr);
  EXPECT_EQ(vm_array_get_for_update(&a, VM_NONE), nullptr);
  // Emptying keeps the element size and restarts numbering at 1; release frees the data and zeroes
  // the count.
  vm_array_empty(&a);
  EXPECT_EQ(a.count, 0u);
  EXPECT_EQ(a.element_size, 28u);
  VmId id;
  vm_array_add(&a, 28, &id, nullptr);
  EXPECT_EQ(id, 1);
  vm_array_release(&a);
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(a.count, 0u);
}

TEST(VmStore, LookupFindsOrInsertsAndWalksInOrder) {
  Fixture f;
  int inserted = -1;
  // With insert 0 an empty tree gives VM_NONE, reports no insertion and adds nothing.
  EXPECT_EQ(f.lookup(5, 0, &inserted), VM_NONE);  // empty, no insert
  EXPECT_EQ(inserted, 0);
  EXPECT_EQ(f.array.count, 0u);
  std::vector<VmId> ids;
  for (int k : {50, 20, 80, 10, 30, 70, 90, 60}) {
    VmId id = f.lookup(k, 1, &inserted);
    EXPECT_EQ(inserted, 1);
    ids.push_back(id);
  }
  EXPECT_EQ(ids.front(), 1);  // id = element number
  EXPECT_EQ(ids.back(), 8);
  // An existing key returns its first id and reports no insertion.
  EXPECT_EQ(f.lookup(70, 1, &inserted), ids[5]);
  EXPECT_EQ(inserted, 0);
  EXPECT_EQ(f.lookup(65, 0, nullptr), VM_NONE);
  EXPECT_EQ(f.array.count, 8u);
  EXPECT_STREQ(f.at(ids[2])->tag, "k80");  // whole key record copied
  walked.clear();
  vm_index_walk(f.root, &f.index, collect);
  EXPECT_EQ(walked, (std::vector<int>{10, 20, 30, 50, 60, 70, 80, 90}));
  walked.clear();
  vm_index_walk(f.root, &f.index, stop_at_three);
  EXPECT_EQ(walked, (std::vector<int>{10, 20, 30}));
  walked.clear();
  VmId empty = VM_NONE;
  vm_index_walk(empty, &f.index, collect);
  EXPECT_TRUE(walked.empty());
}

TEST(VmStore, SortedAndRandomInsertsStayBalanced) {
  // Ascending keys force every single rotation, random ones the double ones.
  for (int pattern = 0; pattern < 3; pattern++) {
    Fixture f;
    std::vector<int> keys(10000);
    // Pattern 0 inserts 0..9999 in order, pattern 1 inserts 10000 down to 1, and pattern 2 uses a
    // shuffle with a fixed seed, so every run inserts the same sequence.
    for (int i = 0; i < 10000; i++) keys[i] = pattern == 1 ? 10000 - i : i;
    if (pattern == 2) std::shuffle(keys.begin(), keys.end(), std::mt19937(12345));
    for (int k : keys) {
      int inserted = 0;
      ASSERT_NE(f.lookup(k, 1, &inserted), VM_NONE);
      ASSERT_EQ(inserted, 1);
    }
    bool ok = true;
    int h = f.height(f.root, ok);
    EXPECT_TRUE(ok) << "pattern " << pattern;
    // The height bound is 1.44 × log2(10002) ≈ 19.1, cut to 19.
    EXPECT_LE(h, static_cast<int>(1.44 * std::log2(10002.0)));
    for (int k : {0, 1, 4999, 9999}) {
      // Pattern 1 stored 10000 - i, so each probe k is mapped the same way (k = 0 looks up 10000).
      VmId id = f.lookup(pattern == 1 ? 10000 - k : k, 0, nullptr);
      ASSERT_NE(id, VM_NONE);
      EXPECT_EQ(key_of(f.at(id)), pattern == 1 ? 10000 - k : k);
    }
    walked.clear();
    vm_index_walk(f.root, &f.index, collect);
    ASSERT_EQ(walked.size(), 10000u);
    EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end()));
  }
}

TEST(VmStore, LinksMayFollowOtherFields) {
  VmArray a;
  vm_array_init(&a);
  vm_array_configure(&a, nullptr, 0, sizeof(Tail));
  VmIndex idx;
  // With packing, links start right after the 6-byte name, at offset 6.
  vm_index_init(&idx, &a, cmp_tail, offsetof(Tail, links));
  VmId root;
  vm_index_reset(&root, 1);
  const char* names[] = {"DELTA", "ALPHA", "ECHO", "BRAVO", "CHAR"};
  for (const char* n : names) {
    Tail t{};
    std::memcpy(t.name, n, std::min(sizeof t.name, std::strlen(n)));
    std::memset(&t.links, 0x55, sizeof t.links);  // garbage links in the key are replaced
    vm_index_lookup(&root, &idx, &t, 1, nullptr);
  }
  // Static, so the captureless lambda, passed as a plain function pointer, can reach it.
  static std::vector<std::string> seen;
  seen.clear();
  vm_index_walk(root, &idx, [](void* e, VmId) {
    seen.emplace_back(static_cast<Tail*>(e)->name, strnlen(static_cast<Tail*>(e)->name, 6));
    return 1;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"ALPHA", "BRAVO", "CHAR", "DELTA", "ECHO"}));
  vm_array_release(&a);
}

}  // namespace
