/*
 * Writes an index B-tree bottom up from sorted keys. layout_of says which compression a key type
 * allows, entry_size, pad_of and lead_of give an entry's size, group splits a level into nodes by
 * those sizes, and encode lays the entries' bytes. write_items writes the leaves, then builds each
 * branch level from the high keys and node positions of the level below until one node is left.
 * Nodes sit in TreeOut.nodes in the order made, and place maps that order to file positions.
 */
#include "tools/tree_writer.h"

#include <algorithm>
#include <cstring>

#include "store/isam_format.h"

namespace {

// lead_bit and pad_bit are both off for a backward key type; c leaves out the 4-byte position
// suffix of a duplicate index, so that suffix is never compressed; kl is the whole key.
struct Layout {
  bool lead_bit, pad_bit;
  int c;  // compressible key bytes
  int kl;
};

Layout layout_of(const TreeShape& s) {
  Layout l;
  bool backward = (s.key_type & ~KEY_IGNORED_BIT) == KEY_BACKWARD;
  l.lead_bit = !backward && (s.key_type & KEY_LEAD_COMPRESSION);
  l.pad_bit = !backward && (s.key_type & KEY_PAD_COMPRESSION);
  l.kl = s.key_length;
  l.c = s.duplicates ? s.key_length - 4 : s.key_length;
  return l;
}

// Trailing spaces of the compressible part: c 6 and key "AB    " give 4.
int pad_of(const Layout& l, const char* k) {
  if (!l.pad_bit) return 0;
  int p = 0;
  while (p < l.c && k[(size_t)(l.c - 1 - p)] == ' ') p++;
  return p;
}

// Lead of key k after prev (0 for a node's first entry).
int lead_of(const Layout& l, const char* prev, const char* k, int pad, int prev_pad) {
  // The common prefix, capped so it never reaches either key's padded tail: c 5, prev "AB   " (pad
  // 3), k "AB  Z" (pad 0) share 4 bytes, but the lead is min(4, 5, 2) = 2.
  if (!l.lead_bit || !prev) return 0;
  int same = 0;
  while (same < l.c && prev[same] == k[same]) same++;
  return std::min({same, l.c - pad, l.c - prev_pad});
}

int entry_size(const Layout& l, bool ptr, int lead, int pad) {
  // Uncompressed: the whole key, after a 4-byte pointer when ptr. Compressed: pointer, a count
  // byte per enabled bit, the stored middle, then the suffix; kl 10, c 10, both bits, lead 3, pad
  // 2 gives 4 + 1 + 1 + 5 = 11.
  if (!l.lead_bit && !l.pad_bit) return l.kl + (ptr ? 4 : 0);
  return (ptr ? 4 : 0) + (l.lead_bit ? 1 : 0) + (l.pad_bit ? 1 : 0) + (l.c - lead - pad) + (l.kl - l.c);
}

// The entries of a level being written, laid end to end: key i (key_length
// bytes) at keys + i * width, its pointer (child or record) ptrs[i].
struct Items {
  const char* keys = nullptr;
  size_t width = 0;
  const uint32_t* ptrs = nullptr;
  size_t n = 0;
  size_t size() const { return n; }
  bool empty() const { return n == 0; }
  const char* key(size_t i) const { return keys + i * width; }
  uint32_t ptr(size_t i) const { return ptrs[i]; }
};

struct Level {
  std::vector<size_t> starts;  // first item of each node
};

// Splits items into nodes of at most target bytes (at least one entry each);
// a last node left under half full shares the entries of the one before.
// Entry sizes are worked out as they are needed, not held for the level.
bool group(const Layout& l, bool ptr, const Items& items, int target, int max_bytes, Level& lv, std::string& why) {
  const size_t n = items.size();
  // first sizes an entry with no lead, as a node's first entry is stored; rest leads against item
  // i - 1, which shares the node when i is not a node start.
  auto first = [&](size_t i) { return entry_size(l, ptr, 0, pad_of(l, items.key(i))); };
  auto rest = [&](size_t i) {
    if (i == 0) return first(0);
    int pad = pad_of(l, items.key(i));
    return entry_size(l, ptr, lead_of(l, items.key(i - 1), items.key(i), pad, pad_of(l, items.key(i - 1))), pad);
  };
  auto bytes = [&](size_t from, size_t to) {
    int b = first(from);
    for (size_t i = from + 1; i < to; i++) b += rest(i);
    return b;
  };
  lv.starts.clear();
  size_t i = 0;
  // Greedy: each node takes one entry (failing only when that alone exceeds max_bytes), then more
  // while the total stays within target.
  while (i < n) {
    int b = first(i);
    if (b > max_bytes) {
      why = "a node cannot hold one entry";
      return false;
    }
    lv.starts.push_back(i++);
    for (; i < n; i++) {
      int r = rest(i);
      if (b + r > target) break;
      b += r;
    }
  }
  size_t g = lv.starts.size();
  if (g >= 2) {
    size_t a = lv.starts[g - 2], m = lv.starts[g - 1];
    // The last node is under half the target: the cut moves so the earlier node keeps the longest
    // run of at most half the pair's bytes, with the later node's first entry resized without a
    // lead, and it is kept only if both nodes fit max_bytes.
    if (bytes(m, n) * 2 < target) {
      int total = bytes(a, n);
      size_t cut = a + 1;
      while (cut + 1 < n && bytes(a, cut + 1) * 2 <= total) cut++;
      if (cut > a && cut < n && bytes(a, cut) <= max_bytes && bytes(cut, n) <= max_bytes) lv.starts[g - 1] = cut;
    }
  }
  return true;
}

// Encodes items [from, to) into node bytes at e (entry area); returns bytes used.
int encode(const Layout& l, bool ptr, const Items& items, size_t from, size_t to, uint8_t* e) {
  // prev_pad is the pad of the previous entry in this node, and the first entry gets no lead, so
  // each node decodes without its neighbours.
  int off = 0;
  int prev_pad = 0;
  for (size_t i = from; i < to; i++) {
    const char* k = items.key(i);
    int pad = pad_of(l, k);
    int lead = lead_of(l, i == from ? nullptr : items.key(i - 1), k, pad, prev_pad);
    if (ptr) {
      put_le32(e + off, items.ptr(i));
      off += 4;
    }
    if (!l.lead_bit && !l.pad_bit) {
      memcpy(e + off, k, (size_t)l.kl);
      off += l.kl;
    } else {
      if (l.lead_bit) e[off++] = (uint8_t)lead;
      if (l.pad_bit) e[off++] = (uint8_t)pad;
      int stored = l.c - lead - pad;
      memcpy(e + off, k + lead, (size_t)stored);
      off += stored;
      memcpy(e + off, k + l.c, (size_t)(l.kl - l.c));
      off += l.kl - l.c;
    }
    prev_pad = pad;
  }
  return off;
}

// Offset of the leaf's high-key slot in the entry area: leaf_high_slot - 1 uncompressed entries
// with their count bytes, plus a pointer each on a non-duplicate leaf; kl 10, both bits, slot 5,
// not duplicate: 4 * 16 + 4 = 68.
int high_slot_offset(const TreeShape& s, const Layout& l) {
  int w = l.kl + (l.lead_bit ? 1 : 0) + (l.pad_bit ? 1 : 0);
  return s.duplicates ? (s.leaf_high_slot - 1) * w : (s.leaf_high_slot - 1) * (w + 4) + 4;
}

}  // namespace

bool tree_key_less(uint8_t key_type, const std::string& a, const std::string& b) {
  // Backward compares from the last byte; when one key ends the other, the shorter sorts first.
  if ((key_type & ~KEY_IGNORED_BIT) == KEY_BACKWARD) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; i++) {
      unsigned char x = (unsigned char)a[a.size() - 1 - i], y = (unsigned char)b[b.size() - 1 - i];
      if (x != y) return x < y;
    }
    return a.size() < b.size();
  }
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return (unsigned char)x < (unsigned char)y; });
}

bool tree_shape_usable(const TreeShape& s) {
  if (s.node_size <= NODE_HEADER_SIZE || s.key_length < 1 || s.key_length > MAX_KEY_LENGTH) return false;
  // A duplicate key needs at least one byte beyond its 4-byte position suffix.
  if (s.duplicates && s.key_length < 5) return false;
  if (s.leaf_high_slot < 1) return false;
  Layout l = layout_of(s);
  int area = s.node_size - NODE_HEADER_SIZE;
  // Sizes with lead and pad 0 are the largest an entry can take.
  int leaf_e = entry_size(l, !s.duplicates, 0, 0);
  int branch_e = entry_size(l, true, 0, 0);
  int slot = high_slot_offset(s, l);
  if (slot + s.key_length > area) return false;
  // A leaf must hold one entry, and its threshold plus one more entry must stay below the high-key
  // slot; a branch needs two entries and must keep threshold plus one entry within the area.
  if (s.leaf_max_bytes < leaf_e || s.leaf_max_bytes + leaf_e > slot) return false;
  if (s.branch_max_bytes < 2 * branch_e || s.branch_max_bytes + branch_e > area) return false;
  return true;
}

namespace {

// Writes the tree over items (sorted leaf entries, key_length bytes each).
bool write_items(const TreeShape& s, const Items& items, const std::function<uint32_t(size_t)>& place,
                 TreeOut& out, std::string& why) {
  out = TreeOut();
  // An empty tree leaves out at its defaults: no nodes, root 0, levels 0.
  if (items.empty()) return true;
  const Layout l = layout_of(s);
  const size_t ns = s.node_size;
  const std::string all_ff((size_t)s.key_length, '\xFF');
  // max 400 at fill 0.85 targets 340 bytes.
  auto target_of = [&](int max_bytes) { return std::max(1, (int)(max_bytes * s.fill)); };
  auto new_node = [&]() {
    out.nodes.resize((out.count + 1) * ns, 0);
    return out.count++;
  };

  // Leaves.
  bool leaf_ptr = !s.duplicates;
  Level lv;
  if (!group(l, leaf_ptr, items, target_of(s.leaf_max_bytes), s.leaf_max_bytes, lv, why)) return false;
  const int slot = high_slot_offset(s, l);
  std::string highs;  // the keys the level above points with, end to end
  std::vector<uint32_t> positions;
  // Room for the leaves and the levels above at a fan-out of eight or more
  // (usual by far; past it the buffer grows as it would), so a large
  // tree is not copied while it grows.
  out.nodes.reserve((lv.starts.size() + lv.starts.size() / 7 + 4) * ns);
  size_t first = out.count;
  // Every node of the level is made before any is written, so the node pointers taken below stay
  // valid while nodes grows.
  for (size_t g = 0; g < lv.starts.size(); g++) new_node();
  for (size_t g = 0; g < lv.starts.size(); g++) {
    size_t from = lv.starts[g], to = g + 1 < lv.starts.size() ? lv.starts[g + 1] : items.size();
    uint8_t* node = out.nodes.data() + (first + g) * ns;
    int used = encode(l, leaf_ptr, items, from, to, node + NODE_HEADER_SIZE);
    bool last = g + 1 == lv.starts.size();
    // A leaf's high key is its last key; the last leaf gets all 0xFF bytes, which later becomes
    // every rightmost branch key.
    const char* high = last ? all_ff.data() : items.key(to - 1);
    memcpy(node + NODE_HEADER_SIZE + slot, high, (size_t)s.key_length);
    NodeHeader h;
    h.right = last ? 0 : place(first + g + 1);
    // Leaves link both ways; branch nodes keep a right link only.
    h.left = g == 0 ? 0 : place(first + g - 1);
    h.key_count = (int16_t)(to - from);
    h.bytes_used = (uint16_t)used;
    h.leaf = 1;
    h.member = s.member;
    node_header_encode(h, node);
    // highs and positions pair each leaf's high key with its position: the entries of the first
    // branch level.
    highs.append(high, (size_t)s.key_length);
    positions.push_back(place(first + g));
  }
  out.levels = 1;

  // Levels above, until one node remains.
  // A branch node takes at least two entries, or the levels would not shrink.
  const int branch_target = std::min((int)s.branch_max_bytes,
                                     std::max(target_of(s.branch_max_bytes), 2 * entry_size(l, true, 0, 0)));
  // Each pass makes the previous level's high keys and positions into branch entries, and each
  // node's high is its last entry's key.
  while (positions.size() > 1) {
    Items up{highs.data(), (size_t)s.key_length, positions.data(), positions.size()};
    if (!group(l, true, up, branch_target, s.branch_max_bytes, lv, why)) return false;
    // A level that does not shrink would loop for ever.
    if (lv.starts.size() >= positions.size()) {
      why = "a branch node cannot hold two entries";
      return false;
    }
    first = out.count;
    for (size_t g = 0; g < lv.starts.size(); g++) new_node();
    std::string next_highs;
    std::vector<uint32_t> next_positions;
    for (size_t g = 0; g < lv.starts.size(); g++) {
      size_t from = lv.starts[g], to = g + 1 < lv.starts.size() ? lv.starts[g + 1] : up.size();
      uint8_t* node = out.nodes.data() + (first + g) * ns;
      int used = encode(l, true, up, from, to, node + NODE_HEADER_SIZE);
      NodeHeader h;
      h.right = g + 1 == lv.starts.size() ? 0 : place(first + g + 1);
      h.left = 0;
      h.key_count = (int16_t)(to - from);
      h.bytes_used = (uint16_t)used;
      h.leaf = 0;
      h.member = s.member;
      node_header_encode(h, node);
      next_highs.append(up.key(to - 1), (size_t)s.key_length);
      next_positions.push_back(place(first + g));
    }
    highs.swap(next_highs);
    positions.swap(next_positions);
    out.levels++;
  }
  // With a single leaf this is that leaf, at levels 1.
  out.root = positions[0];
  return true;
}

}  // namespace

void flat_keys_sort(uint8_t key_type, FlatKeys& keys) {
  const size_t n = keys.size(), w = keys.width;
  const bool backward = (key_type & ~KEY_IGNORED_BIT) == KEY_BACKWARD;
  std::vector<uint32_t> order(n);
  for (size_t i = 0; i < n; i++) order[i] = (uint32_t)i;
  // The sort moves indexes, not keys; keys of equal width need no length tie-break.
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    const unsigned char* x = (const unsigned char*)keys.key(a);
    const unsigned char* y = (const unsigned char*)keys.key(b);
    if (!backward) return memcmp(x, y, w) < 0;
    for (size_t i = w; i-- > 0;)
      if (x[i] != y[i]) return x[i] < y[i];
    return false;
  });
  // Moves each key to its place by following the permutation's cycles, so
  // no second copy of the keys is needed.
  std::string held(w, '\0');
  // order[j] is the key that belongs at j; setting order[j] = j marks it done. order [2, 0, 1]:
  // key 0 is held, slot 0 takes key 2, slot 2 takes key 1, slot 1 takes key 0.
  for (size_t i = 0; i < n; i++) {
    if (order[i] == i) continue;
    memcpy(held.data(), keys.key(i), w);
    uint32_t held_record = keys.records[i];
    size_t j = i;
    for (;;) {
      size_t k = order[j];
      order[j] = (uint32_t)j;
      if (k == i) {
        memcpy(keys.bytes.data() + j * w, held.data(), w);
        keys.records[j] = held_record;
        break;
      }
      memcpy(keys.bytes.data() + j * w, keys.key(k), w);
      keys.records[j] = keys.records[k];
      j = k;
    }
  }
}

bool tree_write(const TreeShape& s, const std::vector<TreeKey>& keys, const std::function<uint32_t(size_t)>& place,
                TreeOut& out, std::string& why) {
  FlatKeys flat;
  flat.width = s.key_length;
  // Each key is checked here, as the flat form has one width for all.
  for (const TreeKey& k : keys) {
    if (k.key.size() != s.key_length) {
      why = "a key is not as long as the index's keys";
      return false;
    }
    flat.bytes.insert(flat.bytes.end(), k.key.begin(), k.key.end());
    flat.records.push_back(k.record);
  }
  return tree_write(s, flat, place, out, why);
}

bool tree_write(const TreeShape& s, const FlatKeys& keys, const std::function<uint32_t(size_t)>& place,
                TreeOut& out, std::string& why) {
  // An empty key set writes an empty tree whatever its width.
  if (keys.size() > 0 && keys.width != s.key_length) {
    why = "a key is not as long as the index's keys";
    return false;
  }
  return write_items(s, Items{keys.bytes.data(), keys.width, keys.records.data(), keys.size()}, place, out, why);
}
