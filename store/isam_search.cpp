#include "store/isam_search.h"

#include <cstring>

#include "store/isam_keys.h"

namespace {

inline int compare(const NodeBuffer* nb, const uint8_t* a, const uint8_t* b) {
  return key_compare(nb->key_type, nb->key_length, a, b);
}

const DescentMessages SEARCH_MESSAGES = {ISAM_FATAL_SEARCH_NO_ENTRY, ISAM_FATAL_SEARCH_NO_LEAF, MAX_PATH};

void clear_position(FileControl* m) {
  m->key_leaf = 0;
  m->key_entry = 0;
}

void set_position(FileControl* m, uint32_t leaf, int entry) {
  m->key_leaf = leaf;
  m->key_entry = (int16_t)entry;
}

uint32_t not_found(FileControl* m, uint8_t* out) {
  if (m) clear_position(m);
  if (out) out[0] = 0;
  return 0;
}

// Takes entry n of leaf nb as the found entry.
uint32_t take(FileControl* m, NodeBuffer* nb, int n, uint8_t* out) {
  EntryView ev;
  if (!entry_at(nb, n, ev)) return not_found(m, out);
  if (out) memcpy(out, ev.key, nb->key_length);
  set_position(m, nb->position, n);
  return entry_record_position(nb, ev);
}

FileControl* lookup_index(int16_t keyno) {
  file_error = 0;
  return file_lookup(keyno);
}

}  // namespace

uint32_t node_budget(FileControl* m) {
  const FileHeader& h = file_host(m)->header;
  return h.logical_end / (h.node_size ? h.node_size : 1) + 2;
}

int node_search(NodeBuffer* nb, const uint8_t* key, SearchMode mode, SearchResult& r) {
  r = SearchResult();
  int kc = nb->hdr.key_count;
  EntryView ev;
  if (nb->hdr.leaf) {
    if (compare(nb, key, high_key(nb)) > 0) {
      r.cmp_at = 1;
      r.pos = 0;
      return -1;
    }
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
  if (mode == SEARCH_GE && nb->hdr.right != 0) return -1;
  if (!nb->hdr.leaf && nb->compression != 0) return -1;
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
    if (d.levels >= msg.max_levels) return isam_corrupt(msg.max_levels == MAX_INSERT_LEVELS ? ISAM_FATAL_PATH_TOO_DEEP : msg.no_child);
    EntryView ev;
    if (!entry_at(nb, r, ev)) return false;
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
  set_position(m, d.leaf, d.leaf ? d.sr.pos : 0);
  if (d.result < 1) return 0;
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
  uint8_t found[KEY_BUFFER];
  uint32_t pos = idx_find_ge(keyno, key, found);
  if (pos == 0) return not_found(nullptr, out);
  FileControl* m = &isam_engine.files[keyno];
  if (key_compare(m->header.key_type, m->header.key_length, key, found) == 0) return idx_next(keyno, out);
  if (out) memcpy(out, found, m->header.key_length);
  return pos;
}

uint32_t idx_find_le(int16_t keyno, const uint8_t* key, uint8_t* out) {
  uint32_t pos = idx_find_eq(keyno, key);
  if (pos != 0) {
    if (out) memcpy(out, key, isam_engine.files[keyno].header.key_length);
    return pos;
  }
  if (file_error != 0) return not_found(nullptr, out);
  return idx_prev(keyno, out);
}

uint32_t idx_find_lt(int16_t keyno, const uint8_t* key, uint8_t* out) {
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
    node = ev.pointer;
    if (node == 0) return isam_corrupt(ISAM_FATAL_FIRST_NO_LEAF), not_found(m, out);
  }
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
  if (n > nb->hdr.key_count + 1) n = nb->hdr.key_count + 1;
  if (n >= 2) return take(m, nb, n - 1, out);
  uint32_t budget = node_budget(m);
  for (;;) {
    uint32_t left = nb->hdr.left;
    if (left == 0) return not_found(m, out);
    if (budget-- == 0) return isam_corrupt(ISAM_FATAL_BACKWARD_COUNT), not_found(m, out);
    nb = node_get(left, m);
    if (!nb) return not_found(m, out);
    if (nb->hdr.right != node) {
      file_error = ISAM_NEIGHBOUR_BROKEN;
      return not_found(m, out);
    }
    if (nb->hdr.key_count < 0) return isam_corrupt(ISAM_FATAL_BACKWARD_COUNT), not_found(m, out);
    if (!nb->hdr.leaf) return isam_corrupt(ISAM_FATAL_ENTRY_NUMBER), not_found(m, out);
    if (nb->hdr.key_count > 0) return take(m, nb, nb->hdr.key_count, out);
    node = left;
  }
}
