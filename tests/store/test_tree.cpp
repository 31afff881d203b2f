// Index trees through the key-level operations: root creation, splits,
// new roots, removal of emptied nodes, the free-node chain, and every
// search compared with an ordered model on trees of three and more levels.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <tuple>

#include "store/isam_control.h"
#include "store/isam_search.h"
#include "store/isam_update.h"
#include "tests/store/store_fixture.h"
#include "tests/store/tree_check.h"

namespace {

// Describes one index to build. key_type 4 gives lead bytes, 8 gives pad bytes and 12 gives both,
// as the byte-level cases show. fill is passed to the create options as the leaf fill.
struct IndexKind {
  const char* name;
  int key_length;  // with the 4-byte suffix when duplicates
  int key_type;
  bool duplicates;
  double fill;
};

// A one-index set whose keys are the first bytes of the record.
struct TinySet : StoreTest {
  FileSetDef def;
  int16_t keyno = -1;
  IndexKind kind{};

  void make(const IndexKind& k, uint16_t node_size = 128) {
    kind = k;
    def = FileSetDef();
    def.base_name = dir.path + "/TINY";
    def.record_length = 64;
    def.data_extension_size = 512;
    def.index_extension_size = 512;
    def.data_file_mode = 1 | ISAM_MODE_KEPT_OPEN | ISAM_MODE_VARIABLE;
    def.index_file_mode = 1 | ISAM_MODE_KEPT_OPEN;
    IndexDef ix;
    ix.key_length = (int16_t)k.key_length;
    ix.key_type = (int16_t)k.key_type;
    ix.duplicates = k.duplicates ? 1 : 0;
    ix.null_key = 0;
    ix.empty_char = 0;
    // With duplicates the last 4 bytes are the position suffix, so the key segment is shorter by
    // 4.
    ix.segments = {{0, (int16_t)(k.key_length - (k.duplicates ? 4 : 0)), 0}};
    ix.name = "k";
    def.indexes = {ix};
    IsamCreateOptions o;
    o.node_size = node_size;
    o.leaf_fill = k.fill;
    ASSERT_EQ(isam_create_set(def, o), 0);
    ASSERT_EQ(isam_open_set(def), 0);
    // The index file number follows the data file number.
    keyno = (int16_t)(def.used_file_number + 1);
  }
  std::string idx_path() const { return dir.path + "/TINY.IDX"; }
  // The header is fetched on every call, so root changes made by splits and removals show.
  FileHeader member() { return isam_engine.files[keyno].header; }

  // Full key (value and, with duplicates, the position suffix).
  std::string full(const std::string& value, uint32_t pos) const {
    std::string k = value;
    if (kind.duplicates) {
      uint8_t s[4];
      put_be32(s, pos);
      k.append((const char*)s, 4);
    }
    return k;
  }
  // Calls the key-level functions directly; pos is just a number stored with the key, and no data
  // record exists behind it.
  int16_t add(const std::string& key, uint32_t pos) { return idx_add_key(keyno, (const uint8_t*)key.data(), pos, 0); }
  int16_t del(const std::string& key, uint32_t pos) { return idx_delete_key(keyno, (const uint8_t*)key.data(), pos); }

  TreeShape shape() {
    std::vector<TreeShape> s;
    std::string fault = check_index_file(idx_path(), s);
    EXPECT_EQ(fault, "");
    // Only one index exists, so its shape is the first.
    return s.empty() ? TreeShape() : s[0];
  }
};

// Big-endian, so numeric order equals byte order.
std::string key4(uint32_t v) {
  uint8_t b[4];
  put_be32(b, v);
  return std::string((const char*)b, 4);
}

const IndexKind PLAIN4{"plain", 4, 0, false, 0.3};

TEST_F(TinySet, FirstKeyMakesLeafRootWithTopHighKeyAndSplitsOnlyPastTheThreshold) {
  make(PLAIN4);
  // An empty index has no root node.
  EXPECT_EQ(member().root, 0u);
  ASSERT_EQ(add(key4(10), 1000), 0);
  uint32_t root = member().root;
  ASSERT_NE(root, 0u);
  TreeReader r(idx_path());
  NodeHeader nh;
  std::vector<std::string> k;
  std::vector<uint32_t> x;
  std::string high;
  ASSERT_EQ(r.node(member(), root, nh, k, x, high), "");
  EXPECT_EQ(nh.leaf, 1);
  EXPECT_EQ(k, std::vector<std::string>{key4(10)});
  EXPECT_EQ(x, std::vector<uint32_t>{1000});
  // The only leaf's high key is all 0xFF bytes, above every key that can be stored.
  EXPECT_EQ(high, std::string(4, '\xFF'));

  // entries of 8 bytes: the leaf holds leaf_max_bytes / 8 of them
  int fit = member().leaf_max_bytes / 8;
  // The root leaf takes fit keys, one added above and fit - 1 here, without splitting.
  for (int i = 1; i < fit; i++) ASSERT_EQ(add(key4(10 + i), 1000 + i), 0);
  EXPECT_EQ(shape().levels, 1);
  EXPECT_EQ(member().root, root);
  // One more entry splits the leaf and makes a new root above the two halves.
  ASSERT_EQ(add(key4(10 + fit), 1000 + fit), 0);
  TreeShape s = shape();
  EXPECT_EQ(s.levels, 2);
  EXPECT_EQ(s.leaves, 2);
  TreeReader r2(idx_path());
  k.clear();
  x.clear();
  ASSERT_EQ(r2.node(member(), member().root, nh, k, x, high), "");
  EXPECT_EQ(nh.leaf, 0);
  ASSERT_EQ(k.size(), 2u);
  // The root's second key is the top high key, which points to the new right node.
  EXPECT_EQ(k[1], std::string(4, '\xFF'));
  EXPECT_EQ(x[0], root);  // the old root keeps the lower half
}

TEST_F(TinySet, ExistingKeyIsRefusedWithoutChange) {
  make(PLAIN4);
  for (uint32_t i = 1; i <= 40; i++) ASSERT_EQ(add(key4(i * 3), i), 0);
  std::string before = read_file(idx_path());
  // With a unique index the value alone decides, whatever the position.
  EXPECT_EQ(add(key4(30), 99), ISAM_KEY_PRESENT);
  EXPECT_EQ(add(key4(30), 10), ISAM_KEY_PRESENT);
  // A zero position is refused, with code 28, even for a value not yet present.
  EXPECT_EQ(add(key4(31), 0), 28);
  EXPECT_EQ(del(key4(31), 5), ISAM_KEY_ABSENT);
  // The value is present but stored with another position.
  EXPECT_EQ(del(key4(30), 11), ISAM_KEY_OTHER_RECORD);
  EXPECT_EQ(read_file(idx_path()), before);
}

TEST_F(TinySet, EqualValuesOfADuplicateIndexSortByPosition) {
  // Eight bytes: a 4-byte value plus the 4-byte position suffix.
  make({"dup", 8, 0, true, 0.3});
  std::string v = "ABCD";
  // The positions are added out of order to show the tree sorts them.
  for (uint32_t pos : {500u, 20u, 300u, 7u}) ASSERT_EQ(add(full(v, pos), pos), 0);
  ASSERT_EQ(add(full("ABCC", 900), 900), 0);
  // The same value with the same position is an existing key.
  EXPECT_EQ(add(full(v, 300), 300), ISAM_KEY_PRESENT);
  uint8_t out[KEY_BUFFER];
  // a zero suffix finds the value's lowest position
  EXPECT_EQ(idx_find_ge(keyno, (const uint8_t*)full(v, 0).data(), out), 7u);
  std::vector<uint32_t> order;
  for (uint32_t p = idx_first(keyno, out); p; p = idx_next(keyno, out)) order.push_back(p);
  // ABCC sorts before every ABCD, and the ABCD entries follow in ascending position order.
  EXPECT_EQ(order, (std::vector<uint32_t>{900, 7, 20, 300, 500}));
}

TEST_F(TinySet, EmptiedLeavesAreFreedAndTheirNodesReused) {
  make(PLAIN4);  // leaves of three entries
  // With three entries per leaf, five keys give two leaves under one root.
  for (uint32_t i = 1; i <= 5; i++) ASSERT_EQ(add(key4(i), i), 0);
  TreeShape s = shape();
  ASSERT_EQ(s.levels, 2);
  ASSERT_EQ(s.leaves, 2);
  uint32_t old_root = member().root;
  // The logical end is noted so the test can show that later adds reuse freed nodes instead of
  // growing the file.
  uint32_t end = TreeReader(idx_path()).host.logical_end;
  // emptying the first of the root's two children: the second becomes the
  // root, the old root and the leaf go to the free chain
  TreeReader r(idx_path());
  NodeHeader nh;
  std::vector<std::string> k;
  std::vector<uint32_t> x;
  std::string high;
  ASSERT_EQ(r.node(member(), old_root, nh, k, x, high), "");
  uint32_t left_leaf = x[0], right_leaf = x[1];
  k.clear();
  x.clear();
  ASSERT_EQ(r.node(member(), left_leaf, nh, k, x, high), "");
  // Each key was added with its own value as the position, so the position is read back from the
  // key.
  for (auto& key : k) ASSERT_EQ(del(key, be32((const uint8_t*)key.data())), 0);
  EXPECT_EQ(member().root, right_leaf);
  s = shape();
  EXPECT_EQ(s.levels, 1);
  std::set<uint32_t> free_nodes;
  TreeReader r2(idx_path());
  ASSERT_EQ(r2.free_chain(r2.host.free_head, free_nodes), "");
  EXPECT_EQ(free_nodes, (std::set<uint32_t>{old_root, left_leaf}));
  k.clear();
  x.clear();
  ASSERT_EQ(r2.node(member(), right_leaf, nh, k, x, high), "");
  // The surviving leaf is now the only leaf, so its left link is cleared.
  EXPECT_EQ(nh.left, 0u);
  // the next two allocations take the freed nodes before the file grows
  for (uint32_t i = 100; i <= 101; i++) ASSERT_EQ(add(key4(i), i), 0);
  EXPECT_EQ(shape().levels, 2);
  TreeReader r3(idx_path());
  EXPECT_EQ(r3.host.free_head, 0u);
  EXPECT_EQ(r3.host.logical_end, end);
}

TEST_F(TinySet, FreedNodeKeepsItsByteCountAndEntries) {
  make(PLAIN4);  // leaves of three entries
  for (uint32_t i = 1; i <= 5; i++) ASSERT_EQ(add(key4(i), i), 0);
  uint32_t root = member().root;
  TreeReader r(idx_path());
  NodeHeader nh;
  std::vector<std::string> k;
  std::vector<uint32_t> x;
  std::string high;
  ASSERT_EQ(r.node(member(), root, nh, k, x, high), "");
  ASSERT_EQ(k.size(), 2u);
  uint32_t left_leaf = x[0];
  // The root's bytes are copied before it is freed, for comparison afterwards.
  std::string root_before = r.bytes.substr(root, r.host.node_size);
  k.clear();
  x.clear();
  ASSERT_EQ(r.node(member(), left_leaf, nh, k, x, high), "");
  for (auto& key : k) ASSERT_EQ(del(key, be32((const uint8_t*)key.data())), 0);
  ASSERT_NE(member().root, root);
  // the emptied leaf went to the chain first, then the old root; a freed
  // node changes its links, key count and member byte only
  std::string after = read_file(idx_path());
  // The expected freed root is its old bytes with only these changes. The first four bytes link to
  // the leaf freed just before it, the next four hold FREE_NODE_MARK, the key count is 0 and byte
  // 13 is cleared. The byte count is kept.
  std::string want = root_before;
  uint8_t* w = (uint8_t*)want.data();
  put_le32(w, left_leaf);
  put_le32(w + 4, FREE_NODE_MARK);
  put_le16(w + 8, 0);
  w[13] = 0;
  EXPECT_EQ(after.substr(root, want.size()), want);
  NodeHeader freed_leaf;
  node_header_decode((const uint8_t*)after.data() + left_leaf, freed_leaf);
  // The leaf was freed first, so it ends the chain with a zero link.
  EXPECT_EQ(freed_leaf.right, 0u);
  EXPECT_EQ(freed_leaf.left, FREE_NODE_MARK);
  EXPECT_EQ(freed_leaf.key_count, 0);
  // The leaf was emptied before it was freed, so its byte count is already 0.
  EXPECT_EQ(freed_leaf.bytes_used, 0);
}

// Spaces in the text are skipped, and each pair of hex digits becomes one byte; a trailing odd
// digit is dropped.
std::string unhex(const std::string& text) {
  std::string out;
  std::string digits;
  for (char ch : text)
    if (ch != ' ') digits += ch;
  for (size_t i = 0; i + 1 < digits.size(); i += 2) out += (char)std::stoi(digits.substr(i, 2), nullptr, 16);
  return out;
}

// The exact entry bytes of one compressed leaf after a few adds and
// deletes: lead and pad bytes, the following entry re-encoded on an
// insertion and rebuilt on a removal.
struct LeafBytesCase {
  const char* what;
  IndexKind kind;
  std::vector<std::tuple<bool, std::string, uint32_t>> ops;  // add (true) or delete, value, position
  // Non-duplicate entries are a 4-byte little-endian position, a lead count, a pad count and the
  // remaining key bytes. Duplicate entries have no position prefix: a pad count, the stored bytes
  // and then the big-endian suffix.
  const char* entries;                                       // the entry area in hex
};

TEST_F(TinySet, CompressedLeafEntriesAreEncodedByteForByte) {
  const IndexKind both{"both", 6, 12, false, 1.0};
  const IndexKind pad_dup{"pad_dup", 10, 8, true, 1.0};
  // For example, in the third case "AB    " sorts first and is stored with lead 0, pad 4. The
  // following "AB  X " is re-encoded with lead 2 (shared up to the new key's pad), pad 1 and the
  // three bytes "  X".
  const std::vector<LeafBytesCase> cases = {
      {"lead shared with the previous entry", both, {{true, "ABCD  ", 1}, {true, "ABCE  ", 2}},
       "01000000 00 02 41424344  02000000 03 02 45"},
      {"a key of pad characters only stores nothing", both, {{true, "      ", 1}, {true, "A     ", 2}},
       "01000000 00 06  02000000 00 05 41"},
      {"the following entry takes over the leading bytes it shares, up to the new key's pad", both,
       {{true, "AB  X ", 1}, {true, "AB    ", 2}}, "02000000 00 04 4142  01000000 02 01 202058"},
      {"the lead stops where the previous entry's pad begins", both, {{true, "AB    ", 1}, {true, "AB  X ", 2}},
       "01000000 00 04 4142  02000000 02 01 202058"},
      {"removal hands the removed entry's bytes on to the next", both,
       {{true, "A     ", 1}, {true, "ABC   ", 2}, {true, "ABCD  ", 3}, {false, "ABC   ", 2}},
       "01000000 00 05 41  03000000 01 02 424344"},
      {"removal of the first entry", both,
       {{true, "A     ", 1}, {true, "ABC   ", 2}, {true, "ABCD  ", 3}, {false, "A     ", 1}},
       "02000000 00 03 414243  03000000 03 02 44"},
      {"removal before an entry that shares less", both,
       {{true, "ABCD  ", 1}, {true, "ABCE  ", 2}, {true, "ABX   ", 3}, {false, "ABCE  ", 2}},
       "01000000 00 02 41424344  03000000 02 03 58"},
      {"duplicate leaves: pad byte, stored bytes, position suffix", pad_dup,
       {{true, "AB    ", 7}, {true, "AB    ", 3}, {true, "ABC D ", 5}},
       "04 4142 00000003  04 4142 00000007  01 41424320 44 00000005"},
  };
  for (const LeafBytesCase& c : cases) {
    // TINY is rebuilt in the same directory for each case, so the previous set is closed first;
    // keyno is -1 before the first make.
    if (keyno >= 0) isam_close_set(def);
    ASSERT_NO_FATAL_FAILURE(make(c.kind, 256)) << c.what;
    int count = 0;
    for (const auto& [adding, value, pos] : c.ops) {
      if (adding) {
        ASSERT_EQ(add(full(value, pos), pos), 0) << c.what;
        count++;
      } else {
        ASSERT_EQ(del(full(value, pos), pos), 0) << c.what;
        count--;
      }
    }
    TreeReader r(idx_path());
    uint32_t root = member().root;
    NodeHeader nh;
    node_header_decode(r.u8(root), nh);
    std::string want = unhex(c.entries);
    EXPECT_EQ(nh.leaf, 1) << c.what;
    EXPECT_EQ(nh.key_count, count) << c.what;
    // The byte count must equal the expected entry area exactly before the bytes themselves are
    // compared.
    ASSERT_EQ(nh.bytes_used, want.size()) << c.what;
    EXPECT_EQ(r.bytes.substr(root + NODE_HEADER_SIZE, want.size()), want) << c.what;
  }
}

TEST_F(TinySet, SplitLeavesTheFirstHalfAndStartsTheRightNodeAfresh) {
  make({"both", 8, 12, false, 1.0}, 128);
  int added = 0;
  // Zero-padded numbers keep the keys in add order and let them share long prefixes. The loop
  // stops at the first split, with a guard against never splitting.
  while (shape().levels < 2) {
    char v[16];
    snprintf(v, sizeof v, "KEY%05d", added + 1);
    ASSERT_EQ(add(std::string(v, 8), (uint32_t)(added + 1)), 0);
    added++;
    ASSERT_LT(added, 100);
  }
  TreeReader r(idx_path());
  uint32_t root = member().root;
  NodeHeader nh;
  std::vector<std::string> k;
  std::vector<uint32_t> x;
  std::string high;
  ASSERT_EQ(r.node(member(), root, nh, k, x, high), "");
  ASSERT_EQ(k.size(), 2u);
  uint32_t left = x[0], right = x[1];
  std::vector<std::string> lk, rk;
  std::vector<uint32_t> lx, rx;
  std::string lhigh, rhigh;
  NodeHeader lh, rh;
  ASSERT_EQ(r.node(member(), left, lh, lk, lx, lhigh), "");
  ASSERT_EQ(r.node(member(), right, rh, rk, rx, rhigh), "");
  // split point: half of the entries (the new one counted) stay left
  EXPECT_EQ((int)lk.size(), added / 2);
  EXPECT_EQ((int)(lk.size() + rk.size()), added);
  // the separator is the left node's last key, its new high key and the
  // root's first key; the right node takes over the top high key
  EXPECT_EQ(k[0], lk.back());
  EXPECT_EQ(lhigh, lk.back());
  EXPECT_EQ(rhigh, std::string(8, '\xFF'));
  EXPECT_EQ(lh.right, right);
  EXPECT_EQ(rh.left, left);
  EXPECT_EQ(rh.right, 0u);
  // the right node's first entry is stored whole: lead 0, pad 0, 8 bytes
  std::string first = r.bytes.substr(right + NODE_HEADER_SIZE, 4 + 2 + 8);
  EXPECT_EQ(le32((const uint8_t*)first.data()), rx[0]);
  // The right node's first entry has lead 0 and pad 0 even though it shares "KEY" with the left
  // node, because a new node starts without a previous entry.
  EXPECT_EQ(first.substr(4), std::string("\0\0", 2) + rk[0]);
  // the new root: (separator, left) and (all 0xFF, right), both whole
  std::string root_entries = r.bytes.substr(root + NODE_HEADER_SIZE, nh.bytes_used);
  uint8_t lp[4], rp[4];
  put_le32(lp, left);
  put_le32(rp, right);
  // Both root entries are stored whole, with zero lead and zero pad.
  EXPECT_EQ(root_entries, std::string((const char*)lp, 4) + std::string("\0\0", 2) + lk.back() +
                              std::string((const char*)rp, 4) + std::string("\0\0", 2) + std::string(8, '\xFF'));
}

TEST_F(TinySet, RightmostLeafStaysWhenEmptyAndSearchesFindNothing) {
  make(PLAIN4);
  for (uint32_t i = 1; i <= 30; i++) ASSERT_EQ(add(key4(i), i), 0);
  // Thirty keys with leaves of three build at least three levels, so the deletes also remove
  // non-leaf nodes.
  ASSERT_GE(shape().levels, 3);
  for (uint32_t i = 1; i <= 30; i++) ASSERT_EQ(del(key4(i), i), 0) << i;
  TreeShape s = shape();  // also: every other node is on the free chain
  EXPECT_EQ(s.levels, 1);
  EXPECT_TRUE(s.keys.empty());
  uint8_t out[KEY_BUFFER];
  // The preset byte shows that a failed search clears the output.
  out[0] = 1;
  EXPECT_EQ(idx_first(keyno, out), 0u);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(idx_last(keyno, out), 0u);
  EXPECT_EQ(idx_find_ge(keyno, (const uint8_t*)key4(0).data(), out), 0u);
  // An empty index is not an error.
  EXPECT_EQ(file_error, 0);
  // The kept empty leaf takes new keys again.
  ASSERT_EQ(add(key4(7), 7), 0);
  EXPECT_EQ(idx_first(keyno, out), 7u);
}

TEST_F(TinySet, KeysOfAllFFBytesSitBesideTheTopHighKeys) {
  make(PLAIN4);
  // the greatest key equals the high key of the rightmost leaf and the
  // top entries of the non-leaf levels
  for (uint32_t i = 0; i < 20; i++) ASSERT_EQ(add(key4(0xFFFFFFFFu - i), i + 1), 0);
  ASSERT_GE(shape().levels, 3);
  uint8_t out[KEY_BUFFER];
  // The all-0xFF key is found even though it equals every top high key.
  EXPECT_EQ(idx_find_eq(keyno, (const uint8_t*)key4(0xFFFFFFFFu).data()), 1u);
  EXPECT_EQ(idx_last(keyno, out), 1u);
  EXPECT_EQ(idx_find_gt(keyno, (const uint8_t*)key4(0xFFFFFFFEu).data(), out), 1u);
  // Nothing is greater than the all-0xFF key.
  EXPECT_EQ(idx_find_gt(keyno, (const uint8_t*)key4(0xFFFFFFFFu).data(), out), 0u);
  EXPECT_EQ(add(key4(0xFFFFFFFFu), 99), ISAM_KEY_PRESENT);
  ASSERT_EQ(del(key4(0xFFFFFFFFu), 1), 0);
  // After the largest key goes, the next, 0xFFFFFFFE with position 2, is last.
  EXPECT_EQ(idx_last(keyno, out), 2u);
  // Run for the checker's expectation that the tree is still sound.
  shape();
}

// Random adds and deletes against an ordered model; every search kind is
// probed at random keys after each round.
struct ModelCase {
  // One parameterized run: the index to build and how many rounds of 40 operations to apply.
  IndexKind kind;
  int rounds;
};

// How the test listing and failure messages show a case.
void PrintTo(const ModelCase& c, std::ostream* os) {
  *os << c.kind.name << " (key length " << c.kind.key_length << ", key type " << c.kind.key_type
      << (c.kind.duplicates ? ", duplicates" : "") << ", leaf fill " << c.kind.fill << ", " << c.rounds
      << " rounds)";
}

class TreeModel : public TinySet, public ::testing::WithParamInterface<ModelCase> {};

std::string random_value(std::mt19937& rng, const IndexKind& k) {
  // c is the value length, without the position suffix.
  int c = k.key_length - (k.duplicates ? 4 : 0);
  std::string v;
  if (k.key_type & 8) {
    // words over a small alphabet with trailing blanks: long shared
    // prefixes, pads, and the all-blank value
    int len = (int)(rng() % (unsigned)(c + 1));
    // Two of the five symbols are blanks, so runs of blanks and shared prefixes are frequent.
    for (int i = 0; i < len; i++) v += "AB  Z"[rng() % 5];
    v.resize((size_t)c, ' ');
  } else {
    // A small set of byte values, including 0x00 and 0xFF, makes equal bytes and all-0xFF keys
    // common.
    static const char bytes[] = {0x00, 0x01, 0x41, 0x7F, (char)0xFF};
    for (int i = 0; i < c; i++) v += bytes[rng() % 5];
  }
  return v;
}

TEST_P(TreeModel, MatchesOrderedModel) {
  const ModelCase& mc = GetParam();
  make(mc.kind);
  // A fixed seed makes every run replay the same operations.
  std::mt19937 rng(1234);
  std::map<std::string, uint32_t> model;
  uint32_t next_pos = 1;
  int deepest = 0;
  bool saw_empty_leaf = false;
  uint8_t out[KEY_BUFFER];
  for (int round = 0; round < mc.rounds; round++) {
    // Four rounds in six add and two delete, so the tree grows overall but is also cut back.
    bool grow = round % 6 < 4;
    for (int op = 0; op < 40; op++) {
      if (grow || model.empty()) {
        std::string v = random_value(rng, mc.kind);
        // Positions only rise, so with duplicates every full key is new. Without duplicates full()
        // returns the bare value, and repeated values must be refused.
        uint32_t pos = next_pos++;
        std::string k = full(v, pos);
        int16_t rc = add(k, pos);
        if (model.count(k)) {
          ASSERT_EQ(rc, ISAM_KEY_PRESENT);
        } else {
          ASSERT_EQ(rc, 0) << "round " << round;
          model[k] = pos;
        }
      } else {
        auto it = model.begin();
        // Deletes a random model entry, using its stored position.
        std::advance(it, rng() % model.size());
        ASSERT_EQ(del(it->first, it->second), 0) << "round " << round;
        model.erase(it);
      }
    }
    std::vector<TreeShape> shapes;
    ASSERT_EQ(check_index_file(idx_path(), shapes), "") << "round " << round;
    const TreeShape& s = shapes[0];
    deepest = std::max(deepest, s.levels);
    if (s.empty_leaves > 0) saw_empty_leaf = true;
    std::vector<std::string> keys;
    for (auto& [k, p] : model) keys.push_back(k);
    // std::string compares bytes as unsigned char, so the model orders keys the same way the tree
    // stores them.
    ASSERT_EQ(s.keys, keys);
    // walks both ways
    std::vector<std::string> walked;
    for (uint32_t p = idx_first(keyno, out); p; p = idx_next(keyno, out)) {
      walked.push_back(std::string((const char*)out, mc.kind.key_length));
      ASSERT_EQ(p, model[walked.back()]);
    }
    ASSERT_EQ(walked, keys);
    walked.clear();
    // Inserting at the front turns the backward walk into ascending order for the comparison.
    for (uint32_t p = idx_last(keyno, out); p; p = idx_prev(keyno, out))
      walked.insert(walked.begin(), std::string((const char*)out, mc.kind.key_length));
    ASSERT_EQ(walked, keys);
    // probes: existing keys, their neighbours and random values
    for (int probe = 0; probe < 30; probe++) {
      std::string k;
      // One probe in three uses an existing key; the rest use random values, with positions up to
      // next_pos that may or may not be stored.
      if (probe % 3 == 0 && !model.empty()) {
        auto it = model.begin();
        std::advance(it, rng() % model.size());
        k = it->first;
      } else {
        k = full(random_value(rng, mc.kind), rng() % (next_pos + 1));
      }
      const uint8_t* kp = (const uint8_t*)k.data();
      auto ge = model.lower_bound(k);
      auto gt = model.upper_bound(k);
      // On a miss the search must return 0 and clear the first output byte; on a hit it must
      // return the position and the full key.
      auto expect = [&](uint32_t got, std::map<std::string, uint32_t>::iterator want, const char* what) {
        if (want == model.end()) {
          EXPECT_EQ(got, 0u) << what;
          EXPECT_EQ(out[0], 0) << what;
        } else {
          EXPECT_EQ(got, want->second) << what;
          EXPECT_EQ(std::string((const char*)out, mc.kind.key_length), want->first) << what;
        }
      };
      expect(idx_find_ge(keyno, kp, out), ge, "ge");
      expect(idx_find_gt(keyno, kp, out), gt, "gt");
      // The largest key not above k is the one before upper_bound, and the largest below k is the
      // one before lower_bound; none exists when that bound is the first entry.
      auto le = gt == model.begin() ? model.end() : std::prev(gt);
      expect(idx_find_le(keyno, kp, out), le, "le");
      auto lt = ge == model.begin() ? model.end() : std::prev(ge);
      expect(idx_find_lt(keyno, kp, out), lt, "lt");
      auto eq = model.find(k);
      EXPECT_EQ(idx_find_eq(keyno, kp), eq == model.end() ? 0u : eq->second);
      ASSERT_EQ(file_error, 0);
    }
  }
  // At least three levels must have been reached, so splits and removals above the leaves were
  // exercised.
  EXPECT_GE(deepest, 3);
  if (mc.kind.key_type & 8) {
    // With pad kinds the checker must have seen an empty leaf kept at least once.
    EXPECT_TRUE(saw_empty_leaf) << "no empty leaf was kept";
  }
}

// Covers plain, lead, pad and both encodings, with and without duplicates; each case's name
// becomes its test name.
INSTANTIATE_TEST_SUITE_P(Kinds, TreeModel,
                         ::testing::Values(ModelCase{{"plain", 4, 0, false, 0.3}, 30},
                                           ModelCase{{"plain_dup", 8, 0, true, 0.3}, 30},
                                           ModelCase{{"lead", 12, 4, false, 0.4}, 30},
                                           ModelCase{{"pad_dup", 23, 8, true, 0.5}, 40},
                                           ModelCase{{"both_dup", 16, 12, true, 0.5}, 40}),
                         [](const ::testing::TestParamInfo<ModelCase>& i) { return std::string(i.param.kind.name); });

}  // namespace
