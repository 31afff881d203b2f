/*
 * Adds and removes keys in one member's index tree. idx_add_key descends to the leaf, inserts the
 * entry and, while the node overflows, splits it and carries the separator up the path that
 * idx_descend recorded, building a new root when the top level splits. idx_delete_key removes the
 * leaf entry; an emptied leaf that has a right sibling is unlinked from both neighbours and freed,
 * and the parents are repaired level by level. Along the way a parent may be freed, a last key may
 * be replaced higher up, or the root may be replaced. A node changed in memory whose update then
 * fails is discarded from the pool.
 */
#include "store/isam_update.h"

#include <algorithm>
#include <cstring>

#include "store/isam_keys.h"
#include "store/isam_search.h"

namespace {

// Insertion may record at most MAX_INSERT_LEVELS non-leaf levels, deletion the whole path; each
// set also names the fatal messages its descent prints.
const DescentMessages INSERT_MESSAGES = {ISAM_FATAL_INSERT_NO_ENTRY, ISAM_FATAL_INSERT_NO_LEAF, MAX_INSERT_LEVELS};
const DescentMessages DELETE_MESSAGES = {ISAM_FATAL_DELETE_NO_ENTRY, ISAM_FATAL_DELETE_NO_LEAF, MAX_PATH};

// Where entries must end for the node to be written as it is.
uint32_t entry_limit(NodeBuffer* nb) {
  // A leaf's entries must stop where its high key begins; a non-leaf node may fill its whole entry
  // area.
  return nb->hdr.leaf ? high_key_offset(nb) : entry_area_size(nb);
}

// Inserts (key, x) at the place left by the last node_search (sr).
bool insert_into_node(NodeBuffer* nb, const uint8_t* key, uint32_t x, const SearchResult& sr) {
  uint8_t* ea = entry_area(nb);
  int kc = nb->hdr.key_count;
  // Position 0, or one past the last entry, appends at bytes_used; otherwise the new entry goes in
  // front of entry pos.
  bool at_end = sr.pos == 0 || sr.pos > kc;
  uint16_t place;
  if (at_end)
    place = nb->hdr.bytes_used;
  else if (!entry_start(nb, sr.pos, place))
    return false;
  int lead = 0;
  if (nb->compression != 0) {
    int c = compressible_length(nb);
    int pad = key_pad_count(nb, key);
    if (nb->compression & KEY_LEAD_COMPRESSION) {
      // cmp_prev - 1 is the number of leading bytes key shares with the smaller entry before it.
      // For example, cmp_prev 5 gives a lead of up to 4, capped by the compressible length less
      // key's pad count and, with pad compression, less the previous entry's pad count.
      if (sr.cmp_prev > 0) {
        lead = std::min(sr.cmp_prev - 1, c - pad);
        if (nb->compression & KEY_PAD_COMPRESSION) lead = std::min(lead, c - sr.prev_pad);
        // A negative lead means the node and the search result disagree, so the insert stops as
        // corrupt.
        if (lead < 0) return isam_corrupt(ISAM_FATAL_INSERT_CONTEXT);
      }
      if (!at_end) {
        // the following entry may now share more leading bytes with key
        EntryView f;
        if (!entry_at(nb, sr.pos, f)) return false;
        // cmp_at is negative here because key sorts before the following entry, so -cmp_at - 1 is
        // the number of bytes they share. If that exceeds what the entry already omits, its stored
        // key loses delta bytes. For example, f.lead 2 and new_lead 5 rewrite the lead byte and
        // cut 3 bytes.
        int new_lead = std::min(-sr.cmp_at - 1, c - f.pad);
        new_lead = std::min(new_lead, c - pad);
        if (new_lead > f.lead) {
          int delta = new_lead - f.lead;
          if (delta > entry_size_for(nb, key, lead)) return isam_corrupt(ISAM_FATAL_INSERT_ADJUST);
          int ptr = nb->pointers ? 4 : 0;
          // The lead byte sits just after the 4-byte pointer, and the stored key bytes start after
          // all of the compression bytes.
          uint32_t stored_at = (uint32_t)place + (uint32_t)ptr + (uint32_t)compression_bytes(nb);
          ea[place + ptr] = (uint8_t)new_lead;
          memmove(ea + stored_at, ea + stored_at + delta, nb->hdr.bytes_used - (stored_at + delta));
          nb->hdr.bytes_used = (uint16_t)(nb->hdr.bytes_used - delta);
        }
      }
    }
  }
  walk_reset(nb);
  int size = entry_size_for(nb, key, lead);
  // The buffer may go past max_bytes so that an overfull node can be split afterwards; only going
  // past the buffer's capacity is corruption.
  if ((uint32_t)nb->hdr.bytes_used + (uint32_t)size > entry_area_capacity(nb)) return isam_corrupt(ISAM_FATAL_INSERT_CONTEXT);
  memmove(ea + place + size, ea + place, nb->hdr.bytes_used - place);
  entry_encode(nb, ea + place, key, x, lead);
  nb->hdr.bytes_used = (uint16_t)(nb->hdr.bytes_used + size);
  nb->hdr.key_count = (int16_t)(kc + 1);
  return true;
}

// Removes entry n; the following entry keeps the bytes it shared with it.
bool remove_entry(NodeBuffer* nb, int n) {
  uint8_t* ea = entry_area(nb);
  int kc = nb->hdr.key_count;
  EntryView e;
  if (!entry_at(nb, n, e)) return false;
  // The last entry has no follower that depends on it, so truncating bytes_used removes it.
  if (n == kc) {
    nb->hdr.bytes_used = e.offset;
  } else {
    // The removed key is copied out so that its bytes stay available while the area is rewritten.
    uint8_t e_key[KEY_BUFFER];
    memcpy(e_key, e.key, nb->key_length);
    int g = e.lead;
    uint16_t oe = e.offset, se = e.size;
    EntryView f;
    if (!entry_at(nb, n + 1, f)) return false;
    int fl = f.lead;
    uint32_t of = f.offset, sf = f.size;
    uint32_t end = nb->hdr.bytes_used;
    // If the follower omits no more bytes than the removed entry, it borrowed nothing from that
    // entry's own bytes and can simply slide down.
    if (nb->compression == 0 || fl <= g) {
      memmove(ea + oe, ea + of, end - of);
      nb->hdr.bytes_used = (uint16_t)(end - se);
    } else {
      // Otherwise the follower is rebuilt with lead g, taking bytes g to fl from the removed key.
      // For example, g 2 and fl 5 copy 3 bytes into it, and the node shrinks by se - 3.
      int shrink = (int)se - (fl - g);
      if (shrink <= 0) return isam_corrupt(ISAM_FATAL_DELETE_ADJUST);
      int ptr = nb->pointers ? 4 : 0;
      int c = compressible_length(nb);
      int f_stored = c - fl - f.pad;
      uint8_t tmp[2 * KEY_BUFFER + 16];
      uint8_t* p = tmp;
      memcpy(p, ea + of, (size_t)ptr);
      p += ptr;
      *p++ = (uint8_t)g;
      if (nb->compression & KEY_PAD_COMPRESSION) *p++ = f.pad;
      memcpy(p, e_key + g, (size_t)(fl - g));
      p += fl - g;
      memcpy(p, ea + of + ptr + compression_bytes(nb), (size_t)f_stored);
      p += f_stored;
      // The 4-byte duplicate suffix at the end of the entry is carried over unchanged.
      if (nb->dup_suffix) {
        memcpy(p, ea + of + sf - 4, 4);
        p += 4;
      }
      uint32_t new_size = (uint32_t)(p - tmp);
      // The bytes after the follower are moved first so that the rebuilt follower, held in tmp,
      // fits directly at the removed entry's offset.
      memmove(ea + oe + new_size, ea + of + sf, end - (of + sf));
      memcpy(ea + oe, tmp, new_size);
      nb->hdr.bytes_used = (uint16_t)(end - (uint32_t)shrink);
    }
  }
  nb->hdr.key_count = (int16_t)(kc - 1);
  walk_reset(nb);
  return true;
}

// Common leading bytes of two keys within the compressible length.
int shared_lead(const NodeBuffer* nb, const uint8_t* a, const uint8_t* b) {
  int c = compressible_length(nb);
  int i = 0;
  while (i < c && a[i] == b[i]) i++;
  return i;
}

// New root of member m: a leaf with one entry, or a non-leaf node over
// left and right separated by s.
bool new_root_leaf(FileControl* m, const uint8_t* key, uint32_t pos) {
  NodeBuffer* nb = node_alloc(m, 1);
  if (!nb) return false;
  int size = entry_encode(nb, entry_area(nb), key, pos, 0);
  nb->hdr.bytes_used = (uint16_t)size;
  // A high key of all 0xFF bytes lets the lone leaf take any key.
  memset(high_key(nb), 0xFF, nb->key_length);
  if (!node_write(nb, 1)) return false;
  m->header.root = nb->position;
  return header_write(file_host(m));
}

// The root gets two entries: s pointing to left, and an all-0xFF key pointing to right, which
// covers every key above s.
bool new_root_branch(FileControl* m, const uint8_t* s, uint32_t left, uint32_t right) {
  NodeBuffer* nb = node_alloc(m, 0);
  if (!nb) return false;
  uint8_t top[KEY_BUFFER];
  memset(top, 0xFF, sizeof top);
  uint8_t* ea = entry_area(nb);
  int size = entry_encode(nb, ea, s, left, 0);
  int lead = 0;
  if (nb->compression & KEY_LEAD_COMPRESSION)
    lead = std::min(shared_lead(nb, s, top), compressible_length(nb) - key_pad_count(nb, s));
  size += entry_encode(nb, ea + size, top, right, lead);
  nb->hdr.bytes_used = (uint16_t)size;
  if (!node_write(nb, 2)) return false;
  m->header.root = nb->position;
  return header_write(file_host(m));
}

// Splits the overflowing node n (positions of both halves and the
// separator s, the last key that stays left, come back).
bool split_node(FileControl* m, NodeBuffer* n, const uint8_t* old_high, int split_mode, uint8_t* s,
                uint32_t& left_pos, uint32_t& right_pos) {
  int b = n->hdr.key_count;
  uint32_t n_pos = n->position;
  // Only leaves carry left links, so only a leaf's right neighbour must point back before the
  // split.
  if (n->hdr.leaf && n->hdr.right != 0) {
    // the right neighbour's link is checked before anything is written
    n->stamp = node_stamp_next();
    NodeBuffer* nb = node_get(n->hdr.right, m);
    if (!nb) return false;
    if (nb->hdr.left != n_pos) {
      file_error = ISAM_NEIGHBOUR_BROKEN;
      return false;
    }
  }
  n->stamp = node_stamp_next();  // keep the overflowing node out of reach of the allocation
  NodeBuffer* r = node_alloc(m, n->hdr.leaf);
  if (!r) return false;
  n = node_get(n_pos, m);  // still in the pool: it is the most recently used node
  if (!n) return false;
  // The split point defaults to half. Mode 1 keeps about six sevenths on the left, and any other
  // nonzero mode keeps about one seventh; with b 14 these give 12 or 3. The code falls back to
  // half when that point is out of range or the left part would pass max_bytes.
  int sp = b / 2;
  if (split_mode != 0) {
    sp = split_mode == 1 ? 6 * b / 7 : b / 7 + 1;
    uint16_t end;
    if (sp < 1 || sp >= b || !entry_start(n, sp + 1, end) || end > n->max_bytes) sp = b / 2;
  }
  if (sp < 1 || sp >= b) return isam_corrupt(ISAM_FATAL_INSERT_ADJUST);
  EntryView ev;
  if (!entry_at(n, sp, ev)) return false;
  // s is the key of entry sp, the last entry that stays left, so the parent can route keys up to s
  // to the left half.
  memcpy(s, ev.key, n->key_length);
  if (!entry_at(n, sp + 1, ev)) return false;
  uint8_t first[KEY_BUFFER];
  memcpy(first, ev.key, n->key_length);
  uint32_t first_ptr = ev.pointer;
  uint32_t rest = (uint32_t)ev.offset + ev.size;
  uint32_t n_end = ev.offset;
  uint8_t* rea = entry_area(r);
  // The first right entry is encoded again with lead 0 because it loses its predecessor; the
  // entries after it are copied raw since their leads still refer to it.
  int size = entry_encode(r, rea, first, first_ptr, 0);
  uint32_t tail = n->hdr.bytes_used - rest;
  if ((uint32_t)size + tail > entry_limit(r) || n_end > entry_limit(n)) return isam_corrupt(ISAM_FATAL_INSERT_ADJUST);
  memcpy(rea + size, entry_area(n) + rest, tail);
  r->hdr.bytes_used = (uint16_t)(size + tail);
  n->hdr.bytes_used = (uint16_t)n_end;
  n->hdr.key_count = (int16_t)sp;
  walk_reset(n);
  if (n->hdr.leaf) {
    // The right half inherits the old high key, and the left half's high key becomes s.
    memcpy(high_key(r), old_high, r->key_length);
    memcpy(high_key(n), s, n->key_length);
  }
  r->hdr.right = n->hdr.right;
  if (n->hdr.leaf) r->hdr.left = n_pos;
  n->hdr.right = r->position;
  right_pos = r->position;
  left_pos = n_pos;
  uint32_t neighbour = r->hdr.right;
  bool leaf = r->hdr.leaf != 0;
  if (!node_write(r, (int16_t)(b - sp))) return false;
  if (!node_write(n, (int16_t)sp)) return false;
  // The old right neighbour's left link is turned to the new right half.
  if (leaf && neighbour != 0) {
    NodeBuffer* nb = node_get(neighbour, m);
    if (!nb) return false;
    nb->hdr.left = right_pos;
    if (!node_write(nb, nb->hdr.key_count)) return false;
  }
  return true;
}

// Fetches node pos and moves right while key lies beyond it.
NodeBuffer* locate_right(FileControl* m, uint32_t pos, const uint8_t* key, SearchResult& sr, int& r, int message) {
  // The budget bounds the rightward moves, so a cycle of right links ends as corruption instead of
  // looping.
  uint32_t budget = node_budget(m);
  for (;;) {
    NodeBuffer* nb = node_get(pos, m);
    if (!nb) return nullptr;
    r = node_search(nb, key, SEARCH_LOCATE, sr);
    if (r == NODE_SEARCH_FAILED) return nullptr;
    if (r >= 1) return nb;
    if (r == -2 || nb->hdr.right == 0 || budget-- == 0) {
      isam_corrupt(message);
      return nullptr;
    }
    pos = nb->hdr.right;
  }
}

}  // namespace

int16_t idx_add_key(int16_t keyno, const uint8_t* key, uint32_t pos, int split_mode) {
  file_error = 0;
  FileControl* m = file_lookup(keyno);
  if (!m) return file_error;
  if (file_read_only(file_host(m))) return file_error = ISAM_READ_ONLY;
  if (pos == 0) return file_error = ISAM_KEY_POSITION_ZERO;
  uint16_t kl = m->header.key_length;
  uint8_t work[KEY_BUFFER] = {};
  memcpy(work, key, kl);
  // With duplicates 1, the last 4 key bytes become the record position in big-endian order, so
  // each duplicate key is unique in the tree.
  if (m->header.duplicates == 1) put_be32(work + kl - 4, pos);
  if (m->header.root == 0) {
    new_root_leaf(m, work, pos);
    return file_error;
  }
  Descent d;
  if (!idx_descend(m, work, SEARCH_LOCATE, d, INSERT_MESSAGES)) return file_error;
  // An exact hit on the position-extended key means this entry already exists.
  if (d.result >= 1 && d.sr.cmp_at == 0) return file_error = ISAM_KEY_PRESENT;
  NodeBuffer* n = node_get(d.leaf, m);
  if (!n) return file_error;
  uint8_t k[KEY_BUFFER];
  memcpy(k, work, sizeof k);
  uint32_t x = pos;
  SearchResult sr = d.sr;
  for (;;) {
    uint8_t old_high[KEY_BUFFER];
    if (n->hdr.leaf) memcpy(old_high, high_key(n), n->key_length);
    // a node changed in memory and then not written is read over from the
    // disk, so that no later update builds on an entry that is not there
    uint32_t n_pos = n->position;
    if (!insert_into_node(n, k, x, sr)) return node_discard(n_pos, m), file_error;
    // The node is written as it is only if it fits both max_bytes and its entry limit; otherwise
    // it is split.
    if (n->hdr.bytes_used <= n->max_bytes && n->hdr.bytes_used <= entry_limit(n)) {
      node_write(n, n->hdr.key_count);
      return file_error;
    }
    uint8_t s[KEY_BUFFER];
    uint32_t left_pos = 0, right_pos = 0;
    if (!split_node(m, n, old_high, split_mode, s, left_pos, right_pos)) return node_discard(n_pos, m), file_error;
    if (d.levels == 0) {
      new_root_branch(m, s, left_pos, right_pos);
      return file_error;
    }
    // The parent level is taken off the path, so each split consumes one level; with no levels
    // left the tree grows a new root.
    const PathLevel& pl = d.path[--d.levels];
    int r;
    n = locate_right(m, pl.node, s, sr, r, 218);
    if (!n) return file_error;
    EntryView ev;
    if (!entry_at(n, r, ev)) return file_error;
    // The parent entry found for s keeps its key but now points to the right half, since the
    // pointer is its first 4 bytes. Its old pointer, the left half, goes with s into the next
    // insertion, which lands in front of it.
    x = ev.pointer;
    put_le32(entry_area(n) + ev.offset, right_pos);
    memcpy(k, s, sizeof k);
  }
}

namespace {

// Sets the right link of the node at level `level` of the path that lies
// left of the freed node reached through path[level - 1] (none when the
// freed node was leftmost all the way up).
bool relink_left_neighbour(FileControl* m, const Descent& d, int parent_level, uint32_t right) {
  // The walk goes up while the freed node's branch was the first entry. From the first level where
  // it was not, it takes the entry to the left and follows last entries down to the freed node's
  // level, then sets that node's right link.
  int k = parent_level;
  while (k >= 0 && d.path[k].entry == 1) k--;
  if (k < 0) return true;
  NodeBuffer* nb = node_get(d.path[k].node, m);
  if (!nb) return false;
  EntryView ev;
  if (!entry_at(nb, d.path[k].entry - 1, ev)) return false;
  uint32_t node = ev.pointer;
  for (int level = k + 1; level <= parent_level; level++) {
    nb = node_get(node, m);
    if (!nb) return false;
    if (nb->hdr.key_count < 1 || nb->hdr.leaf) return isam_corrupt(ISAM_FATAL_PARENT_PATH);
    if (!entry_at(nb, nb->hdr.key_count, ev)) return false;
    node = ev.pointer;
  }
  nb = node_get(node, m);
  if (!nb) return false;
  nb->hdr.right = right;
  return node_write(nb, nb->hdr.key_count);
}

// Replaces the entry that led to node `child` in the levels above by key
// k, for as long as the replaced entry was the last of its node.
bool propagate_last_key(FileControl* m, Descent& d, uint32_t child, const uint8_t* k) {
  for (;;) {
    if (d.levels == 0) return isam_corrupt(ISAM_FATAL_LAST_KEY_PATH);
    const PathLevel& pl = d.path[--d.levels];
    SearchResult sr;
    int r;
    NodeBuffer* g = locate_right(m, pl.node, k, sr, r, ISAM_FATAL_LAST_KEY_PATH);
    if (!g) return false;
    if (!insert_into_node(g, k, child, sr)) return false;
    // After the insertion the replaced entry sits at r + 1, so it was its node's last entry when r
    // + 1 equals the new key count. For example, r 4 with 5 keys means the old entry was fourth of
    // four.
    bool was_last = r + 1 == g->hdr.key_count;
    if (!remove_entry(g, r + 1)) return false;
    // An overfull node only prints a message while its entries still fit the limit.
    if (g->hdr.bytes_used > g->max_bytes) {
      isam_fatal_message(ISAM_FATAL_LAST_KEY_OVERFULL);
      if (g->hdr.bytes_used > entry_limit(g)) return isam_corrupt(ISAM_FATAL_LAST_KEY_OVERFULL);
    }
    uint32_t g_pos = g->position;
    if (!node_write(g, g->hdr.key_count)) return false;
    // Only a replaced last entry changes the key that routes to this node, so only then does the
    // walk go one level higher.
    if (!was_last || d.levels == 0) return true;
    child = g_pos;
  }
}

// Removes the entry that led to the node just freed (right: its right
// sibling) from the level above, freeing parents that become empty.
bool repair_parents(FileControl* m, Descent& d, uint32_t right) {
  for (int pass = 0;; pass++) {
    if (d.levels == 0) return isam_corrupt(ISAM_FATAL_PARENT_PATH);
    int level = d.levels - 1;
    uint32_t p_pos = d.path[level].node;
    int e = d.path[level].entry;
    d.levels--;
    if (pass > 0 && !relink_left_neighbour(m, d, level, right)) return false;
    NodeBuffer* p = node_get(p_pos, m);
    if (!p) return false;
    // A root with fewer than 3 keys is not shrunk: the freed node must be its first child, and the
    // right sibling becomes the root while the old root is freed.
    if (p_pos == m->header.root && p->hdr.key_count < 3) {
      if (e != 1) return isam_corrupt(ISAM_FATAL_ROOT_ENTRY);
      if (right == 0) return isam_corrupt(ISAM_FATAL_ROOT_NO_RIGHT);
      m->header.root = right;
      return node_free(p_pos, m);
    }
    if (e < 1 || e > p->hdr.key_count) return isam_corrupt(ISAM_FATAL_PARENT_PATH);
    bool was_last = e == p->hdr.key_count;
    if (!remove_entry(p, e)) return false;
    uint8_t k[KEY_BUFFER];
    // Removing the last entry of a node with others left makes the new last key the one that must
    // replace this node's entry higher up.
    if (was_last && e > 1) {
      EntryView ev;
      if (!entry_at(p, p->hdr.key_count, ev)) return false;
      memcpy(k, ev.key, p->key_length);
    }
    uint32_t p_right = p->hdr.right;
    // An emptied parent is freed, and the next pass removes its own entry one level up, with its
    // right sibling as the new right.
    if (p->hdr.key_count == 0) {
      if (!node_free(p_pos, m)) return false;
      right = p_right;
      continue;
    }
    if (!node_write(p, p->hdr.key_count)) return false;
    if (was_last && e > 1 && d.levels > 0) return propagate_last_key(m, d, p_pos, k);
    return true;
  }
}

}  // namespace

int16_t idx_delete_key(int16_t keyno, const uint8_t* key, uint32_t pos) {
  file_error = 0;
  FileControl* m = file_lookup(keyno);
  if (!m) return file_error;
  if (file_read_only(file_host(m))) return file_error = ISAM_READ_ONLY;
  uint16_t kl = m->header.key_length;
  uint8_t work[KEY_BUFFER] = {};
  memcpy(work, key, kl);
  if (m->header.duplicates == 1) put_be32(work + kl - 4, pos);
  if (m->header.root == 0) return file_error = ISAM_KEY_ABSENT;
  Descent d;
  if (!idx_descend(m, work, SEARCH_LOCATE, d, DELETE_MESSAGES)) return file_error;
  // The descent must end on an entry whose key, including any position suffix, matches exactly.
  if (d.result < 1 || d.sr.cmp_at != 0) return file_error = ISAM_KEY_ABSENT;
  NodeBuffer* l = node_get(d.leaf, m);
  if (!l) return file_error;
  EntryView ev;
  if (!entry_at(l, d.result, ev)) return file_error;
  // The entry's record position must equal pos, so a key entry is removed only for its own record.
  if (entry_record_position(l, ev) != pos) return file_error = ISAM_KEY_OTHER_RECORD;
  if (!remove_entry(l, d.result)) return file_error;
  // An entry remains or the leaf is the rightmost, so the leaf is written in place, even when
  // empty.
  if (l->hdr.key_count > 0 || l->hdr.right == 0) {
    node_write(l, l->hdr.key_count);
    return file_error;
  }
  // With pad compression, the levels above are checked from the bottom, up to and including the
  // first one whose entry was not its node's last. If any of them is nearly full, the empty leaf
  // is written and kept.
  if (l->compression & KEY_PAD_COMPRESSION) {
    for (int level = d.levels - 1; level >= 0; level--) {
      if (d.path[level].nearly_full) {
        node_write(l, 0);
        return file_error;
      }
      if (d.path[level].entry != d.path[level].key_count) break;
    }
  }
  if (d.levels == 0) return isam_corrupt(ISAM_FATAL_LEAF_NO_PARENT), file_error;
  uint32_t l_pos = l->position, l_left = l->hdr.left, l_right = l->hdr.right;
  // both neighbours must link back to the leaf before it is unlinked
  for (uint32_t side : {l_left, l_right}) {
    if (side == 0) continue;
    l->stamp = node_stamp_next();
    NodeBuffer* nb = node_get(side, m);
    if (!nb) return node_discard(l_pos, m), file_error;
    if (!nb->hdr.leaf || (side == l_left ? nb->hdr.right : nb->hdr.left) != l_pos)
      return node_discard(l_pos, m), file_error = ISAM_NEIGHBOUR_BROKEN;
  }
  // The leaf's right link is nonzero here, so the right neighbour always exists. The left
  // neighbour is relinked first, then the parents, then the right neighbour's left link.
  if (!node_free(l_pos, m)) return file_error;
  if (l_left != 0) {
    NodeBuffer* nb = node_get(l_left, m);
    if (!nb) return file_error;
    nb->hdr.right = l_right;
    if (!node_write(nb, nb->hdr.key_count)) return file_error;
  }
  if (!repair_parents(m, d, l_right)) return file_error;
  NodeBuffer* r = node_get(l_right, m);
  if (!r) return file_error;
  r->hdr.left = l_left;
  node_write(r, r->hdr.key_count);
  return file_error;
}
