/*
 * Checks a doubly linked list of fixed-size elements that keeps a current node and its 1-based
 * position (0 when nothing is current), along with a sorted flag, a capacity and optional compare
 * and copy functions. The IntList helper owns a list of ints, fills it through list_append, reads
 * it head to tail, and check_links confirms that the prev links, tail and count agree with the
 * next chain. Node-level calls (link, unlink) take or return raw malloc'd nodes that the caller
 * then owns. The only state shared between tests is the release_calls counter, which one test
 * reads.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/list.h"

namespace {

// Comparing gives -1, 0 or 1 without the overflow that x - y could give for far-apart ints.
int cmp_int(const void* a, const void* b) {
  int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

// Only key is compared; seq records insertion order, so a test can see where equal keys end up and
// whether sorting kept their order.
struct Keyed {
  int key;
  int seq;
};

int cmp_key(const void* a, const void* b) {
  return cmp_int(&static_cast<const Keyed*>(a)->key, &static_cast<const Keyed*>(b)->key);
}

// String-list elements are NUL-terminated texts stored in the node data.
int cmp_str(const void* a, const void* b) {
  return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

struct IntList {
  List l;
  // The destructor clears the list, so each test frees its nodes even when an assertion ends it
  // early.
  IntList() { list_init(&l, sizeof(int)); }
  ~IntList() { list_clear(&l); }
  void append(std::initializer_list<int> values) {
    // An ASSERT in a void helper returns from append only, so the calling test goes on after a
    // failed append.
    for (int v : values) ASSERT_NE(list_append(&l, &v), nullptr);
  }
  std::vector<int> values() {
    std::vector<int> out;
    // Follows next links from head, independent of current and position, so it shows the real
    // order.
    for (ListNode* n = l.head; n; n = n->next) out.push_back(*static_cast<int*>(list_node_data(n)));
    return out;
  }
  // The chain must agree in both directions with head, tail and count.
  void check_links() {
    // Each node's prev must be the node visited just before it; at the end the last node must be
    // tail and the count must match.
    unsigned n = 0;
    ListNode* prev = nullptr;
    for (ListNode* p = l.head; p; p = p->next, n++) {
      EXPECT_EQ(p->prev, prev);
      prev = p;
    }
    EXPECT_EQ(l.tail, prev);
    EXPECT_EQ(n, l.count);
  }
  // -1 stands for nothing current; every value the tests store is nonnegative, so the two cannot
  // be confused.
  int current() { return l.current ? *static_cast<int*>(list_node_data(l.current)) : -1; }
};

// A free-standing node of header plus one int, with cleared links, for the link calls; whoever
// ends up owning it releases it with free.
ListNode* int_node(int v) {
  ListNode* n = static_cast<ListNode*>(std::malloc(sizeof(ListNode) + sizeof(int)));
  n->next = n->prev = nullptr;
  *static_cast<int*>(list_node_data(n)) = v;
  return n;
}

TEST(List, InitRejectsBadSizesAfterZeroing) {
  List l;
  // Filling with 0xAA shows that list_init zeroes the whole struct before it rejects a size: after
  // the refused size 0, head and capacity are already 0.
  std::memset(&l, 0xAA, sizeof l);
  EXPECT_EQ(list_init(&l, 0), nullptr);
  EXPECT_EQ(l.head, nullptr);
  EXPECT_EQ(l.capacity, 0);
  // The test expects node_size to be the element size plus 8 (65511 + 8 = 65519) and 65511 to be
  // the largest element size accepted; a fresh list counts as sorted.
  EXPECT_EQ(list_init(&l, 65512), nullptr);
  ASSERT_EQ(list_init(&l, 65511), &l);
  EXPECT_EQ(l.capacity, 65535);
  EXPECT_EQ(l.node_size, 65519);
  EXPECT_EQ(l.sorted, 1);
  // A null ops table and a null list are both refused with nullptr.
  EXPECT_EQ(list_init_strings(&l, nullptr), nullptr);
  EXPECT_EQ(list_init(nullptr, 4), nullptr);
}

TEST(List, GotoReachesEveryPositionFromEveryStart) {
  // Every (current, target) pair on lists of odd and even length, so each
  // branch of the nearest-end rule is taken.
  for (int n : {1, 2, 7, 8}) {
    IntList t;
    for (int i = 1; i <= n; i++) t.append({i * 10});
    // from = 0 starts with nothing current, so lookups are tried from that state as well as from
    // each node.
    for (int from = 0; from <= n; from++)
      for (int to = 1; to <= n; to++) {
        list_goto(&t.l, from);
        int* d = static_cast<int*>(list_goto(&t.l, to));
        ASSERT_NE(d, nullptr) << n << " " << from << " " << to;
        EXPECT_EQ(*d, to * 10);
        EXPECT_EQ(t.l.position, to);
        EXPECT_EQ(t.current(), to * 10);
      }
  }
}

// Asking for position 4 of a 3-element list, or for position 0, returns nullptr and leaves nothing
// current; list_next afterwards starts again at the head.
TEST(List, GotoZeroOrBeyondLeavesNothingCurrentAndRewinds) {
  IntList t;
  t.append({1, 2, 3});
  list_goto(&t.l, 2);
  EXPECT_EQ(list_goto(&t.l, 4), nullptr);
  EXPECT_EQ(t.l.current, nullptr);
  EXPECT_EQ(t.l.position, 0);
  list_goto(&t.l, 2);
  EXPECT_EQ(list_goto(&t.l, 0), nullptr);
  int out = 0;
  ASSERT_NE(list_next(&t.l, &out), nullptr);
  EXPECT_EQ(out, 1);
  EXPECT_EQ(t.l.position, 1);
}

// list_next copies each element into out and returns non-null; past the tail it returns nullptr
// with nothing current, so the next call restarts at the head. With a null destination it only
// returns the data pointer.
TEST(List, NextWalksToTheEndAndThenRestartsAtTheHead) {
  IntList t;
  t.append({5, 6});
  std::vector<int> seen;
  int v;
  while (list_next(&t.l, &v)) seen.push_back(v);
  EXPECT_EQ(seen, (std::vector<int>{5, 6}));
  EXPECT_EQ(t.l.position, 0);
  EXPECT_EQ(t.l.current, nullptr);
  EXPECT_EQ(*static_cast<int*>(list_next(&t.l, nullptr)), 5);
  IntList empty;
  EXPECT_EQ(list_next(&empty.l, nullptr), nullptr);
}

// Inserting after the node at position 1 makes the new node current at position 2, while
// list_append leaves current unchanged. With nothing current the insert goes to the head at
// position 1, giving 0,1,2,3,4.
TEST(List, AppendKeepsCurrentAndInsertAfterAdvances) {
  IntList t;
  t.append({1, 3});
  list_goto(&t.l, 1);
  int two = 2;
  ASSERT_NE(list_insert_after(&t.l, &two), nullptr);
  EXPECT_EQ(t.l.position, 2);
  EXPECT_EQ(t.current(), 2);
  int four = 4;
  list_append(&t.l, &four);
  EXPECT_EQ(t.l.position, 2);
  list_goto(&t.l, 0);
  int zero = 0;
  list_insert_after(&t.l, &zero);  // none current: goes to the head
  EXPECT_EQ(t.l.position, 1);
  EXPECT_EQ(t.values(), (std::vector<int>{0, 1, 2, 3, 4}));
  t.check_links();
  // Append of no data gives a zeroed element.
  int* z = static_cast<int*>(list_append(&t.l, nullptr));
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(*z, 0);
  EXPECT_EQ(t.l.sorted, 0);
}

// The list is built with list_insert_sorted, so it stays sorted. On a miss, the element just below
// the key is left current (25 leaves 20 at position 2); a key below every element leaves nothing
// current.
TEST(List, FindOnSortedListUsesOrderAndLeavesNeighbourCurrent) {
  IntList t;
  list_set_compare(&t.l, cmp_int);
  for (int v : {10, 20, 30, 40}) list_insert_sorted(&t.l, &v);
  ASSERT_EQ(t.l.sorted, 1);
  struct Case {
    int key;
    bool found;
    int current;  // -1: none current
    unsigned position;
  } cases[] = {
      {5, false, -1, 0},   // smaller than every element
      {10, true, 10, 1},   // first
      {25, false, 20, 2},  // between: the smaller one stays current
      {40, true, 40, 4},   // last
      {45, false, 40, 4},  // larger than every element
  };
  for (const Case& c : cases) {
    void* r = list_find(&t.l, &c.key);
    EXPECT_EQ(r != nullptr, c.found) << c.key;
    EXPECT_EQ(t.current(), c.current) << c.key;
    EXPECT_EQ(t.l.position, c.position) << c.key;
  }
}

// After list_append the list is unsorted, so find checks each node from the head in turn: 30 is
// found at position 1 and 20 at position 3, and a miss leaves nothing current.
TEST(List, FindOnUnsortedListSearchesLinearly) {
  IntList t;
  list_set_compare(&t.l, cmp_int);
  t.append({30, 10, 20});  // out of order: halving would miss 30
  int key = 30;
  int* r = static_cast<int*>(list_find(&t.l, &key));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(t.l.position, 1);
  key = 20;
  ASSERT_NE(list_find(&t.l, &key), nullptr);
  EXPECT_EQ(t.l.position, 3);
  key = 99;
  EXPECT_EQ(list_find(&t.l, &key), nullptr);
  EXPECT_EQ(t.l.current, nullptr);
  EXPECT_EQ(t.l.position, 0);
  EXPECT_EQ(t.values(), (std::vector<int>{30, 10, 20}));  // find does not sort
}

// Find and sorted insert both need a stored compare function and a non-null key, and refuse with
// nullptr otherwise. list_sort with a null argument uses the stored compare and returns 1; a list
// with no compare at all gets 0.
TEST(List, FindAndSortedInsertNeedKeyAndCompare) {
  IntList t;
  int v = 1;
  EXPECT_EQ(list_find(&t.l, &v), nullptr);
  EXPECT_EQ(list_insert_sorted(&t.l, &v), nullptr);
  list_set_compare(&t.l, cmp_int);
  EXPECT_EQ(list_find(&t.l, nullptr), nullptr);
  EXPECT_EQ(list_insert_sorted(&t.l, nullptr), nullptr);
  EXPECT_EQ(t.l.count, 0);
  EXPECT_EQ(list_sort(&t.l, nullptr), 1);  // compare stored
  List bare;
  list_init(&bare, 4);
  bare.sorted = 0;
  EXPECT_EQ(list_sort(&bare, nullptr), 0);  // neither stored nor given
}

// Each new element goes after the ones already there with an equal key, so groups keep insertion
// order: key 1 holds seq 1,5 and key 2 holds seq 0,2,4,6. The returned pointer is the new
// element's data, and that node becomes current.
TEST(List, InsertSortedPlacesEqualElementsAfterExistingOnes) {
  List l;
  list_init(&l, sizeof(Keyed));
  list_set_compare(&l, cmp_key);
  Keyed in[] = {{2, 0}, {1, 1}, {2, 2}, {3, 3}, {2, 4}, {1, 5}, {2, 6}};
  for (const Keyed& k : in) {
    Keyed* r = static_cast<Keyed*>(list_insert_sorted(&l, &k));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->seq, k.seq);
    EXPECT_EQ(static_cast<void*>(r), list_node_data(l.current));  // new one is current
  }
  std::vector<std::pair<int, int>> got;
  Keyed k;
  // Rewinds so list_next starts at the head.
  list_goto(&l, 0);
  while (list_next(&l, &k)) got.push_back({k.key, k.seq});
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{1, 1}, {1, 5}, {2, 0}, {2, 2}, {2, 4}, {2, 6}, {3, 3}}));
  list_clear(&l);
}

// Linking 50 at the head clears the sorted flag and moves the current node 20 from position 2 to
// 3. Find then searches from the head and stops at position 1. The next sorted insert sorts the
// list first, so 25 lands between 20 and 30 and the flag is set again.
TEST(List, LinkFirstMakesTheListUnsortedAndTheNextSortedInsertResorts) {
  IntList t;
  list_set_compare(&t.l, cmp_int);
  for (int v : {10, 20, 30}) list_insert_sorted(&t.l, &v);
  list_goto(&t.l, 2);
  ASSERT_NE(list_link_first(&t.l, int_node(50)), nullptr);
  EXPECT_EQ(t.l.sorted, 0);
  EXPECT_EQ(t.l.position, 3);  // the current node stays current
  EXPECT_EQ(t.current(), 20);
  int key = 50;
  EXPECT_NE(list_find(&t.l, &key), nullptr);  // linear: found at the head
  EXPECT_EQ(t.l.position, 1);
  int v = 25;
  list_insert_sorted(&t.l, &v);
  EXPECT_EQ(t.values(), (std::vector<int>{10, 20, 25, 30, 50}));
  EXPECT_EQ(t.l.sorted, 1);
  t.check_links();
}

// The sort is stable: key 1 keeps seq 1 before 4, and key 3 keeps 0,2,5. Afterwards nothing is
// current, the count is kept and tail is the last node.
TEST(List, SortIsStableAndLeavesNothingCurrent) {
  List l;
  list_init(&l, sizeof(Keyed));
  Keyed in[] = {{3, 0}, {1, 1}, {3, 2}, {2, 3}, {1, 4}, {3, 5}};
  for (const Keyed& k : in) list_append(&l, &k);
  list_goto(&l, 3);
  ASSERT_EQ(list_sort(&l, cmp_key), 1);
  EXPECT_EQ(l.current, nullptr);
  EXPECT_EQ(l.position, 0);
  EXPECT_EQ(l.sorted, 1);
  EXPECT_EQ(l.count, 6);
  std::vector<int> seqs;
  for (ListNode* n = l.head; n; n = n->next) seqs.push_back(static_cast<Keyed*>(list_node_data(n))->seq);
  EXPECT_EQ(seqs, (std::vector<int>{1, 4, 3, 0, 2, 5}));
  EXPECT_EQ(static_cast<Keyed*>(list_node_data(l.tail))->seq, 5);
  list_clear(&l);
}

// Removing the head, which holds 1, shifts current node 3 from position 3 to 2. Removing the
// current node makes the previous node current; when the current node is the head, nothing is
// current afterwards. Both calls return 0 when there is nothing to remove.
TEST(List, RemoveFirstAndCurrentKeepPositionsRight) {
  IntList t;
  t.append({1, 2, 3, 4});
  list_goto(&t.l, 3);
  int out = 0;
  ASSERT_EQ(list_remove_first(&t.l, &out), 1);
  EXPECT_EQ(out, 1);
  EXPECT_EQ(t.l.position, 2);  // 3 is still current, one place earlier
  EXPECT_EQ(t.current(), 3);
  ASSERT_EQ(list_remove_current(&t.l, &out), 1);
  EXPECT_EQ(out, 3);
  EXPECT_EQ(t.current(), 2);  // previous becomes current
  EXPECT_EQ(t.l.position, 1);
  ASSERT_EQ(list_remove_current(&t.l, nullptr), 1);  // removes the head
  EXPECT_EQ(t.l.current, nullptr);
  EXPECT_EQ(t.l.position, 0);
  EXPECT_EQ(list_remove_current(&t.l, nullptr), 0);  // nothing current
  list_goto(&t.l, 1);
  ASSERT_EQ(list_remove_first(&t.l, nullptr), 1);  // the head was current
  EXPECT_EQ(t.l.current, nullptr);
  EXPECT_EQ(t.l.count, 0);
  EXPECT_EQ(list_remove_first(&t.l, nullptr), 0);
  t.check_links();
}

// The unlinked node comes back with cleared links, and the node before it becomes current. Linking
// it after position 2 makes it current at position 3. list_unlink_first hands back the head, which
// the caller frees, and position drops from 3 to 2.
TEST(List, UnlinkDetachesWithClearedLinksAndRelinks) {
  IntList t;
  t.append({1, 2, 3});
  list_goto(&t.l, 2);
  ListNode* n = list_unlink_current(&t.l);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->next, nullptr);
  EXPECT_EQ(n->prev, nullptr);
  EXPECT_EQ(t.current(), 1);
  list_goto(&t.l, 2);
  list_link_after(&t.l, n);
  EXPECT_EQ(t.values(), (std::vector<int>{1, 3, 2}));
  EXPECT_EQ(t.l.position, 3);
  ListNode* h = list_unlink_first(&t.l);
  EXPECT_EQ(*static_cast<int*>(list_node_data(h)), 1);
  EXPECT_EQ(h->next, nullptr);
  EXPECT_EQ(t.l.position, 2);
  std::free(h);
  t.check_links();
}

TEST(List, InsertionIsRefusedAtCapacityWithTheListUnchanged) {
  IntList t;
  // The capacity is lowered directly, so the third insert is refused by every insert path and the
  // list still holds 1,2.
  t.l.capacity = 2;
  t.append({1, 2});
  int v = 3;
  EXPECT_EQ(list_append(&t.l, &v), nullptr);
  EXPECT_EQ(list_insert_after(&t.l, &v), nullptr);
  ListNode* n = int_node(3);
  EXPECT_EQ(list_link_first(&t.l, n), nullptr);
  EXPECT_EQ(list_link_after(&t.l, n), nullptr);
  std::free(n);
  list_set_compare(&t.l, cmp_int);
  EXPECT_EQ(list_insert_sorted(&t.l, &v), nullptr);
  EXPECT_EQ(t.values(), (std::vector<int>{1, 2}));
}

TEST(List, StringListsCopyInAndOut) {
  List l;
  // Elements are texts copied in and out through list_string_ops; a 16-byte buffer holds each of
  // these words.
  ASSERT_EQ(list_init_strings(&l, &list_string_ops), &l);
  list_set_compare(&l, cmp_str);
  for (const char* s : {"PEAR", "APPLE", "FIG"}) ASSERT_NE(list_insert_sorted(&l, s), nullptr);
  // Appending with no data is refused for a table-driven list, unlike the zeroed element an int
  // list gets.
  EXPECT_EQ(list_append(&l, nullptr), nullptr);  // table lists need data
  char buf[16];
  std::string all;
  list_goto(&l, 0);
  while (list_next(&l, buf)) all += std::string(buf) + ",";
  EXPECT_EQ(all, "APPLE,FIG,PEAR,");
  char* fig = static_cast<char*>(list_find(&l, "FIG"));
  ASSERT_NE(fig, nullptr);
  // "FOG" fits in the space that "FIG" takes; "FIGS" is one byte longer and is refused.
  EXPECT_EQ(list_string_ops.copy_in(fig, "FOG"), 1);
  EXPECT_STREQ(fig, "FOG");
  EXPECT_EQ(list_string_ops.copy_in(fig, "FIGS"), 0);  // would not fit
  ASSERT_EQ(list_remove_first(&l, buf), 1);
  EXPECT_STREQ(buf, "APPLE");
  EXPECT_EQ(list_clear(&l), 1);
}

// Copy-out functions that fail for the element "STOP".
int picky_copy_out(void* dest, const void* data) {
  // Refuses "STOP" and copies any other text when a destination is given; it fills both copy-out
  // slots of picky_ops.
  if (std::strcmp(static_cast<const char*>(data), "STOP") == 0) return 0;
  if (dest) std::strcpy(static_cast<char*>(dest), static_cast<const char*>(data));
  return 1;
}
// Reuses the string node maker and copy-in, and puts the refusing copy-out in both remaining
// slots.
const ListOps picky_ops = {list_string_ops.make_node, list_string_ops.copy_in, picky_copy_out,
                           picky_copy_out};

// list_clear removes from the head and stops at "STOP": it returns 0 with A and B gone and two
// nodes left. list_next then fails on the head's copy-out, leaving nothing current at position 0.
// C is removed by position, and "STOP" is unlinked with no copy-out and freed.
TEST(List, ClearStopsAtANodeWhoseCopyOutFails) {
  List l;
  list_init_strings(&l, &picky_ops);
  for (const char* s : {"A", "B", "STOP", "C"}) list_append(&l, s);
  EXPECT_EQ(list_clear(&l), 0);
  EXPECT_EQ(l.count, 2);
  EXPECT_STREQ(static_cast<char*>(list_node_data(l.head)), "STOP");
  EXPECT_EQ(l.sorted, 0);
  // list_next's failing copy-out keeps the previous current node.
  list_goto(&l, 0);
  char buf[8];
  EXPECT_EQ(list_next(&l, buf), nullptr);
  EXPECT_EQ(l.current, nullptr);
  EXPECT_EQ(l.position, 0);
  list_remove_current(&l, nullptr);  // nothing current: no effect
  list_goto(&l, 2);
  ASSERT_EQ(list_remove_current(&l, nullptr), 1);
  std::free(list_unlink_first(&l));
  EXPECT_EQ(l.count, 0);
}

// Counts release calls over the test that follows.
int release_calls = 0;
// Refuses (returns 0) while the list's extra area holds "keep".
int release_ok(void* extra) {
  release_calls++;
  return std::strcmp(static_cast<char*>(extra), "keep") != 0;
}

// An element size of 0, or extra space of 65484, is refused. list_destroy calls the release
// function first: a refusal returns 0 and leaves the list and the pointer alone, while success
// frees the list and sets the pointer to nullptr. Two calls are counted in total.
TEST(List, NewAndDestroyHonourTheReleaseFunction) {
  EXPECT_EQ(list_new(0, 0, nullptr), nullptr);
  EXPECT_EQ(list_new(4, 65484, nullptr), nullptr);
  List* l = list_new(sizeof(int), 8, release_ok);
  ASSERT_NE(l, nullptr);
  std::strcpy(static_cast<char*>(list_extra(l)), "keep");
  int v = 7;
  list_append(l, &v);
  EXPECT_EQ(list_destroy(&l), 0);  // release refuses: nothing freed
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->count, 1);
  std::strcpy(static_cast<char*>(list_extra(l)), "go");
  EXPECT_EQ(list_destroy(&l), 1);
  EXPECT_EQ(l, nullptr);
  EXPECT_EQ(release_calls, 2);
  List* d = list_new(2, 0, nullptr);  // default release always succeeds
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(list_destroy(&d), 1);
}

}  // namespace
