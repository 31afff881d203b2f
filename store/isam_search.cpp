/*
 * Finds keys in B-tree index files whose nodes come from the node pool through node_get.
 * idx_descend walks from the root through interior nodes with node_search, moving along right
 * links when a key lies beyond a node, and ends on a leaf; the idx_find_ functions build on it,
 * while idx_first and idx_last walk the edges. A successful find copies the key to out, returns
 * the entry's record position and sets the index's key position (leaf and entry), from which
 * idx_next and idx_prev step. Positions are stamped with node_generation so idx_find_gt can step
 * on from one while no node has changed. Walks are bounded by node_budget, so a cycle in node
 * links is reported as corruption instead of looping.
 */
#include "store/isam_search.h"

#include <cstring>
#include <vector>

#include "store/isam_keys.h"

namespace {

inline int compare(const NodeBuffer* nb, const uint8_t* a, const uint8_t* b) {
  return key_compare(nb->key_type, nb->key_length, a, b);
}

// The failure codes idx_descend reports for plain searches, with MAX_PATH as the depth limit.
const DescentMessages SEARCH_MESSAGES = {ISAM_FATAL_SEARCH_NO_ENTRY, ISAM_FATAL_SEARCH_NO_LEAF, MAX_PATH};

void clear_position(FileControl* m) {
  m->key_leaf = 0;
  m->key_entry = 0;
}

// The node generation at which each file number's key position was last
// set: while the generation holds, the position still names its entry.
// Beside the engine's file table it serves, which is process-wide too.
std::vector<uint32_t> position_generation;

void set_position(FileControl* m, uint32_t leaf, int entry) {
  m->key_leaf = leaf;
  m->key_entry = (int16_t)entry;
  size_t n = (size_t)m->file_number;
  // The vector grows to take any file number; the slot is stamped with the current
  // node_generation.
  if (n >= position_generation.size()) position_generation.resize(n + 1);
  position_generation[n] = node_generation;
}

// The first entry > key found by stepping on from the current key position
// when that position still holds key itself: no node changed since it was
// taken and its leaf is in the pool. False when a search from the root is
// needed.
bool step_past(FileControl* m, int16_t keyno, const uint8_t* key, uint8_t* out, uint32_t& pos) {
  size_t n = (size_t)m->file_number;
  // No position, an entry below 1, or a node change since the position was set all send the caller
  // to a full search.
  if (m->key_leaf == 0 || m->key_entry < 1 || n >= position_generation.size() ||
      position_generation[n] != node_generation)
    return false;
  NodeBuffer* nb = node_cached(m->key_leaf, m);
  if (!nb || !nb->hdr.leaf || m->key_entry > nb->hdr.key_count) return false;
  EntryView ev;
  if (!entry_at(nb, m->key_entry, ev)) {
    // An unreadable entry is not an error here; its code is cleared and the full search reads it
    // again.
    file_error = 0;
    return false;
  }
  if (key_compare(m->header.key_type, m->header.key_length, ev.key, key) != 0) return false;
  // The stored key equals key, so the next entry is the first one above it.
  pos = idx_next(keyno, out);
  return true;
}

uint32_t not_found(FileControl* m, uint8_t* out) {
  if (m) clear_position(m);
  // An empty out key is marked by a leading zero byte.
  if (out) out[0] = 0;
  return 0;
}

// Takes entry n of leaf nb as the found entry.
uint32_t take(FileControl* m, NodeBuffer* nb, int n, uint8_t* out) {
  EntryView ev;
  if (!entry_at(nb, n, ev)) return not_found(m, out);
  // key_length bytes of the decoded key are copied before the position is set.
  if (out) memcpy(out, ev.key, nb->key_length);
  set_position(m, nb->position, n);
  return entry_record_position(nb, ev);
}

FileControl* lookup_index(int16_t keyno) {
  // Cleared so that callers can tell a failure from a miss by file_error after a 0.
  file_error = 0;
  return file_lookup(keyno);
}

// Where a scan of a pad-compressed node stopped: at the first entry not
// below the key (found), or at the entry it could not read or past the
// last (not found); the last entry below the key gave cmp_prev and its pad.
struct PadScan {
  // The 1-based entry the scan stopped at.
  int pos;
  bool failed = false;  // entry `from` could not be read (file_error set)
  bool found = false;
  int cmp = 0;
  // Byte offset of the found entry in the entry area, handed to entry_at_offset.
  uint16_t offset = 0;
  int cmp_prev = 0;
  int prev_pad = 0;
};

// Compares key with the entries of nb from entry `from` on, each in place:
// its stored bytes, the blanks its pad stands for, its position suffix.
// The comparison is that of key_compare: the sign and 1 + the place of the
// first difference. Stops short of an entry that does not fit the node, so
// that the caller's decoding reports it.
PadScan pad_scan(NodeBuffer* nb, const uint8_t* key, int from) {
  PadScan s;
  s.pos = from;
  int kc = nb->hdr.key_count;
  uint16_t off;
  if (from > kc) return s;
  if (!entry_start(nb, from, off)) {
    s.failed = true;
    return s;
  }
  const uint8_t* ea = entry_area(nb);
  uint32_t limit = nb->hdr.bytes_used;
  // An entry is a 4-byte child pointer when the node has pointers, one pad byte, c - pad stored
  // key bytes, and 4 suffix bytes when dup_suffix is set. Example: c 10 and pad 3 without pointer
  // or suffix give 8 bytes, with key bytes 7 to 9 compared to blanks.
  int ptr = nb->pointers ? 4 : 0;
  int c = compressible_length(nb);
  int suffix = nb->dup_suffix ? 4 : 0;
  for (; s.pos <= kc; s.pos++) {
    if ((uint32_t)off + (uint32_t)ptr + 1 > limit) return s;
    const uint8_t* p = ea + off + ptr;
    int pad = p[0];
    // A pad larger than the compressible length cannot be valid; the scan stops so decoding
    // reports it.
    if (pad > c) return s;
    int stored = c - pad;
    int size = ptr + 1 + stored + suffix;
    if ((uint32_t)off + (uint32_t)size > limit) return s;
    const uint8_t* bytes = p + 1;
    int cmp = 0;
    for (int i = 0; i < stored; i++)
      if (key[i] != bytes[i]) {
        // The result is signed 1 + the byte index: key[2] above the stored byte gives 3.
        cmp = key[i] > bytes[i] ? i + 1 : -(i + 1);
        break;
      }
    if (cmp == 0)
      for (int i = stored; i < c; i++)
        if (key[i] != 0x20) {
          cmp = key[i] > 0x20 ? i + 1 : -(i + 1);
          break;
        }
    if (cmp == 0)
      for (int i = 0; i < suffix; i++)
        if (key[c + i] != bytes[stored + i]) {
          cmp = key[c + i] > bytes[stored + i] ? c + i + 1 : -(c + i + 1);
          break;
        }
    // The first entry not below key ends the scan as found.
    if (cmp <= 0) {
      s.found = true;
      s.cmp = cmp;
      s.offset = off;
      return s;
    }
    s.cmp_prev = cmp;
    s.prev_pad = pad;
    off = (uint16_t)(off + size);
  }
  // Past the last entry: not found, with cmp_prev from the last one.
  return s;
}

}  // namespace

uint32_t node_budget(FileControl* m) {
  const FileHeader& h = file_host(m)->header;
  // Roughly how many nodes the host file can hold, plus 2; a walk that visits more is going round
  // a cycle of links. A node size of 0 is read as 1 to avoid dividing by zero.
  return h.logical_end / (h.node_size ? h.node_size : 1) + 2;
}

// Returns the first entry not below key, -1 to go on to the right neighbour, -2 when the key is
// not here (r.pos tells where it would go), or NODE_SEARCH_FAILED. r.cmp_at holds the comparison
// there; cmp_prev and prev_pad hold those of the entry before.
int node_search(NodeBuffer* nb, const uint8_t* key, SearchMode mode, SearchResult& r) {
  r = SearchResult();
  int kc = nb->hdr.key_count;
  EntryView ev;
  if (nb->hdr.leaf) {
    // A key above the leaf's high key belongs further right.
    if (compare(nb, key, high_key(nb)) > 0) {
      r.cmp_at = 1;
      r.pos = 0;
      return -1;
    }
    // An empty leaf with a right neighbour has nothing to offer SEARCH_GE, so the search moves on.
    if (mode == SEARCH_GE && kc == 0 && nb->hdr.right != 0) return -1;
  } else if (nb->compression == 0 && kc > 0) {
    if (!entry_at(nb, kc, ev)) return NODE_SEARCH_FAILED;
    if (compare(nb, key, ev.key) > 0) return -1;
  }
  if (kc == 0) {
    r.pos = 0;
    r.cmp_at = -1;
    return -2;
  }
  int low = 1;
  if (nb->compression == 0) {
    int high = kc;
    // Binary search narrows the range to at most three entries for the linear scan below; an exact
    // match returns at once. Example: 1..10 gives mid 6; a key above it leaves 7..10 and mid 9; a
    // key below that leaves 7..9.
    while (high - low + 1 > 3) {
      int mid = low + (high - low + 1) / 2;
      if (!entry_at(nb, mid, ev)) return NODE_SEARCH_FAILED;
      int c = compare(nb, key, ev.key);
      if (c > 0) {
        low = mid + 1;
      } else if (c == 0) {
        r.pos = mid;
        r.cmp_at = 0;
        return mid;
      } else {
        // high stays at mid, since mid may be the first entry above key.
        high = mid;
      }
    }
    if (low > high) {
      isam_corrupt(ISAM_FATAL_EMPTY_RANGE);
      return NODE_SEARCH_FAILED;
    }
  } else if (nb->walk_number >= 1 && nb->walk_number <= kc) {
    int w = nb->walk_number;
    if (!entry_at(nb, w, ev)) return NODE_SEARCH_FAILED;
    int c = compare(nb, key, ev.key);
    if (c > 0) {
      low = w + 1;
      r.cmp_prev = c;
      r.prev_pad = ev.pad;
    } else if (c == 0) {
      r.pos = w;
      r.cmp_at = 0;
      return w;
    }
  }
  if (nb->compression == KEY_PAD_COMPRESSION && nb->key_type == KEY_PAD_COMPRESSION) {
    // Entries that stand alone are compared where they lie; only the one
    // found is decoded.
    PadScan scan = pad_scan(nb, key, low);
    if (scan.failed) return NODE_SEARCH_FAILED;
    // The scan's stop becomes the start of the linear loop, which decodes the entry that did not
    // fit and reports it.
    if (scan.pos > low) {
      r.cmp_prev = scan.cmp_prev;
      r.prev_pad = scan.prev_pad;
      low = scan.pos;
    }
    if (scan.found) {
      if (!entry_at_offset(nb, scan.pos, scan.offset, ev)) return NODE_SEARCH_FAILED;
      r.pos = scan.pos;
      r.cmp_at = scan.cmp;
      // In SEARCH_EXACT, stopping at an entry above the key is a miss, but r.pos still names where
      // the key would go.
      if (mode == SEARCH_EXACT && scan.cmp < 0) return -2;
      return scan.pos;
    }
  }
  for (int pos = low; pos <= kc; pos++) {
    if (!entry_at(nb, pos, ev)) return NODE_SEARCH_FAILED;
    int c = compare(nb, key, ev.key);
    if (c > 0) {
      r.cmp_prev = c;
      r.prev_pad = ev.pad;
      continue;
    }
    r.pos = pos;
    r.cmp_at = c;
    if (mode == SEARCH_EXACT && c < 0) return -2;
    return pos;
  }
  // After running past every entry, SEARCH_GE goes on to the right neighbour, and so does a
  // compressed interior node, which had no upper bound check.
  if (mode == SEARCH_GE && nb->hdr.right != 0) return -1;
  if (!nb->hdr.leaf && nb->compression != 0) return -1;
  // A miss past the end: insertion point kc + 1, with the comparison of the last entry.
  r.cmp_at = r.cmp_prev;
  r.pos = kc + 1;
  return -2;
}

bool idx_descend(FileControl* m, const uint8_t* key, SearchMode mode, Descent& d, const DescentMessages& msg) {
  d.levels = 0;
  d.leaf = 0;
  d.result = -2;
  d.sr = SearchResult();
  uint32_t node = m->header.root;
  // An empty tree succeeds with leaf 0 and result -2.
  if (node == 0) return true;
  uint32_t budget = node_budget(m);
  NodeBuffer* nb;
  for (;;) {
    if (budget-- == 0) return isam_corrupt(msg.no_child);
    nb = node_get(node, m);
    if (!nb) return false;
    if (nb->hdr.leaf) break;
    SearchResult sr;
    int r = node_search(nb, key, SEARCH_LOCATE, sr);
    if (r == NODE_SEARCH_FAILED) return false;
    if (r == -1) {
      node = nb->hdr.right;
      if (node == 0) return isam_corrupt(msg.no_child);
      continue;
    }
    if (r == -2) return isam_corrupt(msg.no_entry);
    // Callers passing MAX_INSERT_LEVELS get the path-too-deep code.
    if (d.levels >= msg.max_levels) return isam_corrupt(msg.max_levels == MAX_INSERT_LEVELS ? ISAM_FATAL_PATH_TOO_DEEP : msg.no_child);
    EntryView ev;
    if (!entry_at(nb, r, ev)) return false;
    // Each interior level records its node, the entry followed, its count, and whether one more
    // key of key_length would pass max_bytes, for callers that change the tree.
    PathLevel& pl = d.path[d.levels++];
    pl.node = node;
    pl.entry = r;
    pl.key_count = nb->hdr.key_count;
    pl.nearly_full = (uint32_t)nb->hdr.bytes_used + nb->key_length > nb->max_bytes;
    node = ev.pointer;
    if (node == 0) return isam_corrupt(msg.no_child);
  }
  SearchResult sr;
  int r = node_search(nb, key, mode, sr);
  // At leaf level -1 means the key lies further right; a right neighbour that is not a leaf is
  // corruption.
  while (r == -1) {
    node = nb->hdr.right;
    if (node == 0 || budget-- == 0) return isam_corrupt(msg.no_child);
    nb = node_get(node, m);
    if (!nb) return false;
    if (!nb->hdr.leaf) return isam_corrupt(msg.no_child);
    r = node_search(nb, key, mode, sr);
  }
  if (r == NODE_SEARCH_FAILED) return false;
  d.leaf = node;
  d.result = r;
  d.sr = sr;
  return true;
}

uint32_t idx_find_eq(int16_t keyno, const uint8_t* key) {
  FileControl* m = lookup_index(keyno);
  if (!m) return 0;
  Descent d;
  if (!idx_descend(m, key, SEARCH_EXACT, d, SEARCH_MESSAGES)) return not_found(m, nullptr);
  // The position is set even on a miss, at the entry where the key would go, so idx_prev from it
  // finds the entry below; for an empty tree (leaf 0) it is cleared.
  set_position(m, d.leaf, d.leaf ? d.sr.pos : 0);
  if (d.result < 1) return 0;
  // The leaf is fetched again for the entry, since the descent keeps only its node number.
  NodeBuffer* nb = node_get(d.leaf, m);
  if (!nb) return 0;
  EntryView ev;
  if (!entry_at(nb, d.result, ev)) return 0;
  return entry_record_position(nb, ev);
}

uint32_t idx_find_ge(int16_t keyno, const uint8_t* key, uint8_t* out) {
  FileControl* m = lookup_index(keyno);
  if (!m) return not_found(nullptr, out);
  Descent d;
  if (!idx_descend(m, key, SEARCH_GE, d, SEARCH_MESSAGES) || d.result < 1) return not_found(m, out);
  NodeBuffer* nb = node_get(d.leaf, m);
  if (!nb) return not_found(m, out);
  return take(m, nb, d.result, out);
}

uint32_t idx_find_gt(int16_t keyno, const uint8_t* key, uint8_t* out) {
  FileControl* m = lookup_index(keyno);
  if (!m) return not_found(nullptr, out);
  uint32_t stepped;
  if (step_past(m, keyno, key, out, stepped)) return stepped;
  uint8_t found[KEY_BUFFER];
  uint32_t pos = idx_find_ge(keyno, key, found);
  if (pos == 0) return not_found(nullptr, out);
  // On an equal key, step to the next entry from the position take has just set.
  if (key_compare(m->header.key_type, m->header.key_length, key, found) == 0) return idx_next(keyno, out);
  // Otherwise the first entry not below key is already above it.
  if (out) memcpy(out, found, m->header.key_length);
  return pos;
}

uint32_t idx_find_le(int16_t keyno, const uint8_t* key, uint8_t* out) {
  uint32_t pos = idx_find_eq(keyno, key);
  if (pos != 0) {
    // The found key compares equal, so the given key is copied as the found one.
    if (out) memcpy(out, key, isam_engine.files[keyno].header.key_length);
    return pos;
  }
  if (file_error != 0) return not_found(nullptr, out);
  // After a miss the position names the first entry above key, so idx_prev gives the one below.
  // Example: entries 10, 20, 30 and key 25 leave position 3, and idx_prev takes entry 2, key 20.
  return idx_prev(keyno, out);
}

uint32_t idx_find_lt(int16_t keyno, const uint8_t* key, uint8_t* out) {
  // Hit or miss, idx_find_eq leaves the position at the key's own entry or at the first above it,
  // so the entry before that is the first below key.
  idx_find_eq(keyno, key);
  if (file_error != 0) return not_found(nullptr, out);
  return idx_prev(keyno, out);
}

uint32_t idx_first(int16_t keyno, uint8_t* out) {
  FileControl* m = lookup_index(keyno);
  if (!m) return not_found(nullptr, out);
  uint32_t node = m->header.root;
  if (node == 0) return not_found(m, out);
  uint32_t budget = node_budget(m);
  NodeBuffer* nb;
  for (;;) {
    if (budget-- == 0) return isam_corrupt(ISAM_FATAL_FIRST_NO_LEAF), not_found(m, out);
    nb = node_get(node, m);
    if (!nb) return not_found(m, out);
    if (nb->hdr.leaf) break;
    EntryView ev;
    if (nb->hdr.key_count < 1) return isam_corrupt(ISAM_FATAL_FIRST_NO_LEAF), not_found(m, out);
    if (!entry_at(nb, 1, ev)) return not_found(m, out);
    // Interior nodes are followed down through their first entry's pointer.
    node = ev.pointer;
    if (node == 0) return isam_corrupt(ISAM_FATAL_FIRST_NO_LEAF), not_found(m, out);
  }
  // Empty leaves are passed over to the right.
  while (nb->hdr.key_count == 0) {
    node = nb->hdr.right;
    if (node == 0) return not_found(m, out);
    if (budget-- == 0) return isam_corrupt(ISAM_FATAL_FIRST_NO_LEAF), not_found(m, out);
    nb = node_get(node, m);
    if (!nb) return not_found(m, out);
  }
  return take(m, nb, 1, out);
}

uint32_t idx_last(int16_t keyno, uint8_t* out) {
  FileControl* m = lookup_index(keyno);
  if (!m) return not_found(nullptr, out);
  uint32_t node = m->header.root;
  if (node == 0) return not_found(m, out);
  uint32_t budget = node_budget(m);
  NodeBuffer* nb;
  for (;;) {
    if (budget-- == 0) return isam_corrupt(ISAM_FATAL_LAST_NO_LEAF), not_found(m, out);
    nb = node_get(node, m);
    if (!nb) return not_found(m, out);
    if (nb->hdr.leaf) break;
    // At each interior level the walk first goes right to the level's last node, then down through
    // its last entry.
    if (nb->hdr.right != 0) {
      node = nb->hdr.right;
      continue;
    }
    EntryView ev;
    if (nb->hdr.key_count < 1) return isam_corrupt(ISAM_FATAL_LAST_NO_LEAF), not_found(m, out);
    if (!entry_at(nb, nb->hdr.key_count, ev)) return not_found(m, out);
    node = ev.pointer;
    if (node == 0) return isam_corrupt(ISAM_FATAL_LAST_NO_LEAF), not_found(m, out);
  }
  // Empty leaves are passed over to the left.
  while (nb->hdr.key_count == 0) {
    node = nb->hdr.left;
    if (node == 0) return not_found(m, out);
    if (budget-- == 0) return isam_corrupt(ISAM_FATAL_LAST_NO_LEAF), not_found(m, out);
    nb = node_get(node, m);
    if (!nb) return not_found(m, out);
  }
  return take(m, nb, nb->hdr.key_count, out);
}

uint32_t idx_next(int16_t keyno, uint8_t* out) {
  FileControl* m = lookup_index(keyno);
  if (!m) return not_found(nullptr, out);
  uint32_t node = m->key_leaf;
  int n = m->key_entry;
  if (node == 0) return not_found(m, out);
  uint32_t budget = node_budget(m);
  for (;;) {
    NodeBuffer* nb = node_get(node, m);
    if (!nb) return not_found(m, out);
    if (!nb->hdr.leaf) return isam_corrupt(ISAM_FATAL_ENTRY_NUMBER), not_found(m, out);
    // A negative entry counts as before the first, so entry 1 is taken.
    if (n < 0) n = 0;
    if (n < nb->hdr.key_count) return take(m, nb, n + 1, out);
    node = nb->hdr.right;
    n = 0;
    if (node == 0) return not_found(m, out);
    if (budget-- == 0) return isam_corrupt(ISAM_FATAL_ENTRY_NUMBER), not_found(m, out);
  }
}

uint32_t idx_prev(int16_t keyno, uint8_t* out) {
  FileControl* m = lookup_index(keyno);
  if (!m) return not_found(nullptr, out);
  uint32_t node = m->key_leaf;
  int n = m->key_entry;
  if (node == 0) return not_found(m, out);
  NodeBuffer* nb = node_get(node, m);
  if (!nb) return not_found(m, out);
  if (!nb->hdr.leaf) return isam_corrupt(ISAM_FATAL_ENTRY_NUMBER), not_found(m, out);
  // An entry past the end is clamped to one after the last, so stepping back takes the last entry.
  if (n > nb->hdr.key_count + 1) n = nb->hdr.key_count + 1;
  if (n >= 2) return take(m, nb, n - 1, out);
  uint32_t budget = node_budget(m);
  for (;;) {
    uint32_t left = nb->hdr.left;
    if (left == 0) return not_found(m, out);
    if (budget-- == 0) return isam_corrupt(ISAM_FATAL_BACKWARD_COUNT), not_found(m, out);
    nb = node_get(left, m);
    if (!nb) return not_found(m, out);
    // The left neighbour must link back to the leaf it was reached from; otherwise the leaf chain
    // is broken.
    if (nb->hdr.right != node) {
      file_error = ISAM_NEIGHBOUR_BROKEN;
      return not_found(m, out);
    }
    if (nb->hdr.key_count < 0) return isam_corrupt(ISAM_FATAL_BACKWARD_COUNT), not_found(m, out);
    if (!nb->hdr.leaf) return isam_corrupt(ISAM_FATAL_ENTRY_NUMBER), not_found(m, out);
    // Empty leaves are skipped leftward until one with entries gives its last.
    if (nb->hdr.key_count > 0) return take(m, nb, nb->hdr.key_count, out);
    node = left;
  }
}
