/*
 * Checks one B-tree of a file image level by level, starting at the root. For each node it decodes
 * the 14-byte header and the entries, and checks the keys against the bounds the parent entry
 * gave. After a whole level is decoded, it checks the right and left links along that level. The
 * caller's nodes set is shared with free_chain_walk, so a position claimed twice is reported by
 * whichever walk reaches it second. Leaf entries are appended to entries in tree order for the
 * caller's own checks.
 */
#include "tools/check_tree.h"

#include "support/byte_order.h"

namespace {

// Limit on levels walked. A tree that goes deeper is reported and the walk stops. Repeated
// positions are caught separately, through the nodes set.
const int kMaxDepth = 40;
// The engine records at most this many levels above a leaf when it inserts
// a key: a deeper tree cannot take another key.
const int kInsertLevels = 9;

// Decoded form of one node. The header holds the right link at byte 0, the left link at 4, a
// signed key count at 8, entry bytes used at 10, the leaf byte at 12 and the member byte at 13.
// Entries start at byte 14. decoded stays false until decode succeeds, and the link checks skip
// nodes that are not decoded.
struct Node {
  uint32_t pos = 0;
  uint32_t right = 0, left = 0;
  int key_count = 0;
  int bytes_used = 0;
  int leaf = 0;
  int member = 0;
  std::vector<std::string> keys;
  std::vector<uint32_t> ptrs;  // child (branch) or record (leaf) positions
  std::string high;            // leaf high key, or last key of a branch node
  bool decoded = false;
};

// Expected place of a node in the tree, as its parent describes it.
struct Slot {
  uint32_t pos = 0;
  // False along the leftmost path, where a parent gives no lower bound; the root starts that way.
  bool has_low = false;
  std::string low;   // keys must be above this (the previous entry's key)
  std::string high;  // keys must not exceed this; the node's high key equals it
  std::string from;  // who pointed here, for messages
};

std::string kind(const Node& n) { return n.leaf ? "leaf" : "branch node"; }

std::string where(const TreeSpec& t, const Node& n) {
  return strf("%s: %s at %u", t.label.c_str(), kind(n).c_str(), n.pos);
}

// Decodes the header and entries of the node at pos. Returns false when the
// entries cannot be decoded at all (the node is then not walked further).
bool decode(const TreeSpec& t, uint32_t pos, Node& n, CheckReport& r) {
  const FileImage& img = *t.img;
  const unsigned char* p = img.bytes.data() + pos;
  n.pos = pos;
  n.right = image_u32(img, pos);
  n.left = image_u32(img, pos + 4);
  // Read as signed, so a count above 0x7FFF comes out negative and is rejected below.
  n.key_count = (int16_t)image_u16(img, pos + 8);
  n.bytes_used = image_u16(img, pos + 10);
  n.leaf = p[12];
  n.member = p[13];
  if (n.leaf != 0 && n.leaf != 1) {
    report_add(r, strf("%s: node at %u has leaf byte %d (must be 0 or 1)", t.label.c_str(), pos, n.leaf));
    return false;
  }
  if (n.member != t.member)
    report_add(r, strf("%s: member byte %d, expected %d", where(t, n).c_str(), n.member, t.member));
  if (n.key_count < 0) {
    report_add(r, strf("%s: negative key count %d", where(t, n).c_str(), n.key_count));
    return false;
  }
  // The space left for entries after the 14 header bytes.
  int area = t.node_size - 14;
  if (n.bytes_used > area) {
    report_add(r, strf("%s: %d entry bytes do not fit a node of %d bytes", where(t, n).c_str(), n.bytes_used,
                       t.node_size));
    return false;
  }
  const unsigned char* e = p + 14;
  // Leaf entries of a duplicates index carry no 4-byte pointer; their record position is the key's
  // last 4 bytes (see the ptrs push below).
  const bool has_ptr = !(n.leaf && t.duplicates);
  // Bit 4 of the key type adds a leading-count byte to each entry and bit 8 adds a pad-count byte.
  // Key type 1 uses neither.
  const bool lead_bit = (t.key_type & 4) != 0 && t.key_type != 1;
  const bool pad_bit = (t.key_type & 8) != 0 && t.key_type != 1;
  const int kl = t.key_length;
  // With duplicates, the last 4 key bytes are always stored whole, so only kl - 4 bytes can be
  // shared or padded.
  const int c = t.duplicates ? kl - 4 : kl;
  int off = 0;
  std::string prev;
  int prev_pad = 0;
  for (int i = 0; i < n.key_count; i++) {
    uint32_t ptr = 0;
    std::string key;
    // Uncompressed entries are fixed-size: an optional pointer, then the whole key. For example,
    // kl 10 with a pointer gives 14 bytes per entry, so 5 entries need 70 entry bytes.
    if (!lead_bit && !pad_bit) {
      int size = kl + (has_ptr ? 4 : 0);
      if (off + size > n.bytes_used) {
        report_add(r, strf("%s: %d entries of %d bytes do not fit its %d entry bytes", where(t, n).c_str(),
                           n.key_count, size, n.bytes_used));
        return false;
      }
      if (has_ptr) ptr = image_u32(img, pos + 14 + off);
      key.assign((const char*)e + off + (has_ptr ? 4 : 0), (size_t)kl);
      off += size;
    } else {
      int head = (has_ptr ? 4 : 0) + (lead_bit ? 1 : 0) + (pad_bit ? 1 : 0);
      if (off + head > n.bytes_used) {
        report_add(r, strf("%s: entry %d runs past its %d entry bytes", where(t, n).c_str(), i + 1, n.bytes_used));
        return false;
      }
      if (has_ptr) ptr = image_u32(img, pos + 14 + off);
      int at = off + (has_ptr ? 4 : 0);
      // lead counts bytes copied from the front of the previous key; pad counts trailing spaces
      // that are not stored.
      int lead = lead_bit ? e[at++] : 0;
      int pad = pad_bit ? e[at++] : 0;
      if (lead + pad > c) {
        report_add(r, strf("%s: entry %d has lead %d + pad %d beyond the %d compressible key bytes",
                           where(t, n).c_str(), i + 1, lead, pad, c));
        return false;
      }
      if (i == 0 && lead != 0) {
        report_add(r, strf("%s: first entry shares %d leading bytes with nothing", where(t, n).c_str(), lead));
        return false;
      }
      // The previous entry really holds only c - prev_pad bytes before its padding, so sharing
      // more is reported; decoding still goes on.
      if (i > 0 && lead > c - prev_pad)
        report_add(r, strf("%s: entry %d shares %d leading bytes, more than the %d stored in entry %d",
                           where(t, n).c_str(), i + 1, lead, c - prev_pad, i));
      // Worked case: c 10, lead 3, pad 2 reads 5 stored bytes. The key is then 3 bytes from the
      // previous key, the 5 stored bytes, 2 spaces and the 4-byte tail when duplicates are on. Its
      // length is always kl.
      int stored = c - lead - pad;
      int tail = t.duplicates ? 4 : 0;
      if (at + stored + tail > n.bytes_used) {
        report_add(r, strf("%s: entry %d runs past its %d entry bytes", where(t, n).c_str(), i + 1, n.bytes_used));
        return false;
      }
      key = prev.substr(0, (size_t)lead);
      key.append((const char*)e + at, (size_t)stored);
      key.append((size_t)pad, ' ');
      key.append((const char*)e + at + stored, (size_t)tail);
      // A space stored just before the padded run could have been counted in pad, so it is
      // reported as an encoding that breaks the pad rule.
      if (pad_bit && c - pad > 0 && (unsigned char)key[(size_t)(c - pad - 1)] == 0x20)
        report_add(r, strf("%s: entry %d stores a trailing space that its pad count %d leaves out",
                           where(t, n).c_str(), i + 1, pad));
      off = at + stored + tail;
      prev_pad = pad;
    }
    // The expanded key is kept as the source of the next entry's leading bytes.
    prev = key;
    n.keys.push_back(key);
    // For leaves of a duplicates index, the record position is read big-endian from the key's last
    // 4 bytes.
    n.ptrs.push_back(t.duplicates && n.leaf ? be32((const unsigned char*)key.data() + kl - 4) : ptr);
  }
  // The entries must use exactly the byte count the header gives; any gap or overrun is reported.
  if (off != n.bytes_used)
    report_add(r, strf("%s: its %d entries take %d bytes but the node says %d", where(t, n).c_str(), n.key_count,
                       off, n.bytes_used));
  if (n.leaf) {
    // A leaf's high key sits at a fixed slot in the entry area. When there is no slot, high stays
    // empty and the high-key checks in tree_walk are skipped.
    int slot = tree_high_slot_offset(t);
    if (slot >= 0) {
      if (n.bytes_used > slot)
        report_add(r, strf("%s: entries (%d bytes) overlap the high-key slot at %d", where(t, n).c_str(),
                           n.bytes_used, slot));
      n.high.assign((const char*)e + slot, (size_t)kl);
    }
  } else if (!n.keys.empty()) {
    // For a branch node, the last key stands as the high key and must equal the bound from the
    // parent.
    n.high = n.keys.back();
  }
  n.decoded = true;
  return true;
}

}  // namespace

// Bytes compare unsigned. Key type 1 (bit 0x10 ignored) compares from the last byte backwards, so
// the last byte counts most. Other types compare from the front. Example with type 1: "\x01\x02"
// against "\x02\x01" compares 0x02 with 0x01 first and returns 1. Equal common parts fall back to
// length, with the shorter key lower.
int tree_key_compare(uint8_t key_type, const std::string& a, const std::string& b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  if ((key_type & ~0x10) == 1) {
    for (size_t i = 0; i < n; i++) {
      unsigned char x = (unsigned char)a[a.size() - 1 - i], y = (unsigned char)b[b.size() - 1 - i];
      if (x != y) return x < y ? -1 : 1;
    }
  } else {
    for (size_t i = 0; i < n; i++) {
      unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
      if (x != y) return x < y ? -1 : 1;
    }
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// leaf_high_slot is a 1-based entry number and w is the widest entry, counting the count bytes.
// Example: kl 10, a type with bit 4 only and no duplicates gives w 11, and slot 3 gives 2 * 15 + 4
// = 34, the key just past that entry's pointer. long keeps the product from overflowing.
int tree_high_slot_offset(const TreeSpec& t) {
  if (t.leaf_high_slot < 1) return -1;
  bool cmp = t.key_type != 1;
  int w = t.key_length + (cmp && (t.key_type & 4) ? 1 : 0) + (cmp && (t.key_type & 8) ? 1 : 0);
  long off = t.duplicates ? (long)(t.leaf_high_slot - 1) * w : (long)(t.leaf_high_slot - 1) * (w + 4) + 4;
  // The slot must hold a whole key inside the entry area, or no slot is used.
  if (off + t.key_length > t.node_size - 14) return -1;
  return (int)off;
}

// Breadth-first walk. level holds the slots expected on one level in tree order, and next collects
// the children for the level below. A zero root means an empty tree, and nothing is walked. The
// root's bound is all 0xFF bytes with no lower bound.
void tree_walk(const TreeSpec& t, CheckReport& r, std::set<uint32_t>& nodes, std::vector<TreeEntry>& entries) {
  if (t.root == 0) return;
  const std::string all_ff((size_t)t.key_length, '\xFF');
  std::vector<Slot> level;
  level.push_back({t.root, false, "", all_ff, "the root"});
  for (int depth = 0; !level.empty(); depth++) {
    if (depth >= kMaxDepth) {
      report_add(r, strf("%s: tree deeper than %d levels; not followed further", t.label.c_str(), kMaxDepth));
      return;
    }
    std::vector<Node> row(level.size());
    int level_leaf = -1;
    std::vector<Slot> next;
    // last_key carries across the nodes of one level, so the first key of each node must be above
    // the last key of the node decoded before it.
    std::string last_key;
    bool have_last = false;
    for (size_t i = 0; i < level.size(); i++) {
      const Slot& s = level[i];
      Node& n = row[i];
      n.pos = s.pos;
      std::string why;
      // A rejected slot still counts as a place on the level. Its node stays undecoded, so its own
      // links and children are not followed.
      if (s.pos == 0) {
        report_add(r, strf("%s: %s points at position 0", t.label.c_str(), s.from.c_str()));
        continue;
      }
      if (!t.node_ok(s.pos, why)) {
        report_add(r, strf("%s: %s points at %u, which cannot hold a node (%s)", t.label.c_str(), s.from.c_str(),
                           s.pos, why.c_str()));
        continue;
      }
      // A position reached a second time is reported and not walked again; this also ends any
      // cycle of child links.
      if (!nodes.insert(s.pos).second) {
        report_add(r, strf("%s: %s points at the node at %u, which is already in use elsewhere", t.label.c_str(),
                           s.from.c_str(), s.pos));
        continue;
      }
      if (!decode(t, s.pos, n, r)) continue;
      // The first decoded node of a level decides whether the level is leaves or branches. A node
      // that differs is left undecoded and is not linked or walked.
      if (level_leaf < 0) level_leaf = n.leaf;
      if (n.leaf != level_leaf) {
        report_add(r, strf("%s: level %d mixes leaves and branch nodes", where(t, n).c_str(), depth + 1));
        n.decoded = false;
        continue;
      }
      const std::string w = where(t, n);
      for (size_t j = 0; j < n.keys.size(); j++) {
        const std::string& k = n.keys[j];
        if (j > 0 && tree_key_compare(t.key_type, n.keys[j - 1], k) >= 0)
          report_add(r, strf("%s: keys out of order at entries %zu and %zu (\"%s\" then \"%s\")", w.c_str(), j,
                             j + 1, render_bytes(n.keys[j - 1]).c_str(), render_bytes(k).c_str()));
        else if (j == 0 && have_last && tree_key_compare(t.key_type, last_key, k) >= 0)
          report_add(r, strf("%s: first key \"%s\" is not above the last key \"%s\" of the node before it",
                             w.c_str(), render_bytes(k).c_str(), render_bytes(last_key).c_str()));
        if (s.has_low && tree_key_compare(t.key_type, k, s.low) <= 0)
          report_add(r, strf("%s: entry %zu key \"%s\" belongs to an earlier subtree (not above \"%s\")", w.c_str(),
                             j + 1, render_bytes(k).c_str(), render_bytes(s.low).c_str()));
        if (tree_key_compare(t.key_type, k, s.high) > 0)
          report_add(r, strf("%s: entry %zu key \"%s\" is above its bound \"%s\" from %s", w.c_str(), j + 1,
                             render_bytes(k).c_str(), render_bytes(s.high).c_str(), s.from.c_str()));
        if (n.leaf && !n.high.empty() && tree_key_compare(t.key_type, k, n.high) > 0)
          report_add(r, strf("%s: entry %zu key \"%s\" is above the leaf's high key \"%s\"", w.c_str(), j + 1,
                             render_bytes(k).c_str(), render_bytes(n.high).c_str()));
      }
      if (!n.keys.empty()) {
        last_key = n.keys.back();
        have_last = true;
      }
      if (!n.leaf && n.keys.empty())
        report_add(r, strf("%s: branch node without entries", w.c_str()));
      else if (!n.high.empty() && n.high != s.high)
        report_add(r, strf("%s: %s \"%s\" differs from \"%s\" given by %s", w.c_str(),
                           n.leaf ? "high key" : "last key", render_bytes(n.high).c_str(),
                           render_bytes(s.high).c_str(), s.from.c_str()));
      if (!n.leaf) {
        for (size_t j = 0; j < n.keys.size(); j++) {
          Slot c;
          c.pos = n.ptrs[j];
          // Child j of a branch may hold keys above key j - 1 (or above the parent's own low bound
          // when j is 0) and up to key j. Example: branch keys "B", "F" with low "A" give children
          // bounded by (A, B] and (B, F].
          c.has_low = j > 0 || s.has_low;
          c.low = j > 0 ? n.keys[j - 1] : s.low;
          c.high = n.keys[j];
          c.from = strf("entry %zu of the branch node at %u", j + 1, n.pos);
          next.push_back(c);
        }
      } else {
        // Keys are moved, not copied, into entries; the node's vectors are cleared right after.
        for (size_t j = 0; j < n.keys.size(); j++) entries.push_back({std::move(n.keys[j]), n.ptrs[j], n.pos});
      }
      // Only the links are looked at again: a level of millions of keys
      // is not held twice.
      std::vector<std::string>().swap(n.keys);
      std::vector<uint32_t>().swap(n.ptrs);
      std::string().swap(n.high);
    }
    // Links along the level: the right chain must visit the nodes in tree
    // order and end at the last; leaves also link back to the left.
    for (size_t i = 0; i < row.size(); i++) {
      const Node& n = row[i];
      if (!n.decoded) continue;
      // The expected right link is the next slot's position, even when that slot was rejected. The
      // last node must link to 0.
      uint32_t want_right = i + 1 < row.size() ? level[i + 1].pos : 0;
      if (n.right != want_right)
        report_add(r, strf("%s: right link is %u, expected %u (%s)", where(t, n).c_str(), n.right, want_right,
                           want_right ? "the next node of its level" : "none, it is the last of its level"));
      if (n.leaf) {
        uint32_t want_left = i > 0 ? level[i - 1].pos : 0;
        if (n.left != want_left)
          report_add(r, strf("%s: left link is %u, expected %u (%s)", where(t, n).c_str(), n.left, want_left,
                             want_left ? "the leaf whose right link leads here" : "none, it is the first leaf"));
      }
    }
    // At a level of leaves the walk ends. depth is then the number of levels above the leaves, so
    // a leaf root has depth 0.
    if (level_leaf == 1) {
      if (depth > kInsertLevels)
        report_add(r, strf("%s: tree of %d levels is deeper than the engine can insert into (%d levels above the "
                           "leaves)",
                           t.label.c_str(), depth + 1, kInsertLevels));
      return;
    }
    // If no node of a branch level was decoded, next is empty and the loop ends.
    level.swap(next);
  }
}

// Follows the chain through each node's first 4 bytes until it reaches position 0. A position that
// cannot hold a node, or one already on the chain, stops the walk. Nodes that are badly marked or
// also used by a tree are still counted.
long free_chain_walk(const TreeSpec& t, uint32_t head, CheckReport& r, std::set<uint32_t>& nodes) {
  std::set<uint32_t> chain;
  long count = 0;
  uint32_t from = 0;
  for (uint32_t pos = head; pos != 0;) {
    std::string why;
    std::string src = from ? strf("the free node at %u", from) : std::string("the header's free-node chain");
    if (!t.node_ok(pos, why)) {
      report_add(r, strf("%s: %s leads to %u, which cannot hold a node (%s)", t.label.c_str(), src.c_str(), pos,
                         why.c_str()));
      break;
    }
    if (chain.count(pos)) {
      report_add(r, strf("%s: %s leads back to %u: the free-node chain loops", t.label.c_str(), src.c_str(), pos));
      break;
    }
    chain.insert(pos);
    // Inserting into the shared set is how a node claimed by both a tree and the chain is found,
    // whichever of the two walks runs first.
    if (!nodes.insert(pos).second)
      report_add(r, strf("%s: the free node at %u is also in use by a tree", t.label.c_str(), pos));
    uint32_t left = image_u32(*t.img, pos + 4);
    int member = t.img->bytes[pos + 13];
    if (left != 0xFFFFFFFFu)
      report_add(r, strf("%s: the node at %u is on the free-node chain but not marked free (left link %u)",
                         t.label.c_str(), pos, left));
    if (member != 0)
      report_add(r, strf("%s: the free node at %u has member byte %d (must be 0)", t.label.c_str(), pos, member));
    count++;
    from = pos;
    pos = image_u32(*t.img, pos);
  }
  return count;
}
