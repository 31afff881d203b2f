// The node buffer pool and the encoding of index entries.
#include "store/isam_nodes.h"

#include <cstring>

namespace {

// Fills the per-node values that come from the member header.
bool node_setup(NodeBuffer* nb, FileControl* member, uint8_t leaf) {
  const FileHeader& mh = member->header;
  FileControl* host = file_host(member);
  uint8_t kt = (uint8_t)(mh.key_type & ~KEY_IGNORED_BIT);
  // After masking the ignored bit, only key types 0, 1, 4, 8 and 12 are accepted. compression
  // keeps just the 4 and 8 bits, so type 1 is backward order with no compression.
  if (kt != 0 && kt != 1 && kt != 4 && kt != 8 && kt != 12) return isam_corrupt(ISAM_FATAL_KEY_TYPE);
  nb->owner = member->file_number;
  nb->host = host->file_number;
  // The node size comes from the host file, which stores the nodes. The key length and fill limits
  // come from the member.
  nb->node_size = host->header.node_size;
  nb->key_length = mh.key_length;
  nb->key_type = kt;
  nb->compression = (uint8_t)(kt & 12);
  nb->dup_suffix = mh.duplicates == 1;
  // Leaf entries of a duplicates index carry no pointer: the record position is the key's 4-byte
  // suffix, read back by entry_record_position. Non-leaf entries always carry a child pointer.
  if (leaf) {
    nb->pointers = !nb->dup_suffix;
    nb->high_slot = mh.leaf_high_slot;
    nb->max_bytes = mh.leaf_max_bytes;
  } else {
    nb->pointers = true;
    nb->high_slot = mh.branch_high_slot;
    nb->max_bytes = mh.branch_max_bytes;
  }
  return true;
}

// Clears the buffer's identity so no lookup matches it. Position 0 also tells buffer_victim there
// is nothing to write.
void buffer_forget(NodeBuffer* nb) {
  nb->position = 0;
  nb->host = -1;
  nb->owner = -1;
  nb->stamp = 0;
  nb->dirty = false;
  nb->walk_number = 0;
}

// Encodes hdr into raw, then writes node_size bytes. dirty is cleared even when the write fails,
// so callers drop the buffer on false, as node_write and buffer_victim do.
bool buffer_flush(NodeBuffer* nb) {
  if (!nb->dirty) return true;
  FileControl* host = &isam_engine.files[nb->host];
  node_header_encode(nb->hdr, nb->raw);
  bool ok = file_write(host, nb->position, nb->raw, nb->node_size);
  nb->dirty = false;
  return ok;
}

// The least recently used buffer, written out first when dirty.
NodeBuffer* buffer_victim() {
  Engine& e = isam_engine;
  // The smallest stamp wins. Every use takes a new stamp from node_stamp_next, so this is the
  // least recently touched buffer. The victim is forgotten either way; after a failed flush its
  // changes are lost and null is returned.
  NodeBuffer* best = &e.pool[0];
  for (int i = 1; i < e.buffer_count; i++)
    if (e.pool[i].stamp < best->stamp) best = &e.pool[i];
  if (best->position != 0 && !buffer_flush(best)) {
    buffer_forget(best);
    return nullptr;
  }
  buffer_forget(best);
  return best;
}

// Counts and lengths a node must satisfy before its entries are decoded.
bool node_check(NodeBuffer* nb) {
  const NodeHeader& h = nb->hdr;
  uint32_t area = entry_area_size(nb);
  // Without compression every entry has the same size, so bytes_used must equal key_count times
  // entry_max_size: 10 entries of 4 + 8 bytes need exactly 120. With compression each entry has at
  // least one count or pad byte, so key_count cannot exceed bytes_used.
  if (h.key_count < 0 || h.bytes_used > area) return isam_corrupt(ISAM_FATAL_ENTRY_NUMBER);
  if (nb->compression == 0) {
    if ((uint32_t)h.key_count * (uint32_t)entry_max_size(nb) != h.bytes_used) return isam_corrupt(ISAM_FATAL_ENTRY_NUMBER);
  } else if (h.key_count > (int)h.bytes_used) {
    return isam_corrupt(ISAM_FATAL_ENTRY_NUMBER);
  }
  // A leaf needs a high-key slot numbered from 1, and its key_length bytes must end inside the
  // entry area.
  if (h.leaf && (nb->high_slot < 1 || high_key_offset(nb) + nb->key_length > area)) return isam_corrupt(ISAM_FATAL_ENTRY_NUMBER);
  return true;
}

NodeBuffer* fetch(uint32_t pos, FileControl* member, bool check_member) {
  Engine& e = isam_engine;
  // Position 0 is reported as corrupt and is never fetched as a node.
  if (pos == 0) {
    isam_corrupt(ISAM_FATAL_NODE_ZERO);
    return nullptr;
  }
  FileControl* host = file_host(member);
  // On a pool hit the buffer is matched on position and host file. A buffer last set up for
  // another member of the same host is set up again for this member with its own leaf byte.
  // node_check is not rerun on a hit.
  for (int i = 0; i < e.buffer_count; i++) {
    NodeBuffer* nb = &e.pool[i];
    if (nb->position != pos || nb->host != host->file_number) continue;
    if (check_member && nb->hdr.member != member->header.member_number) {
      isam_corrupt(ISAM_FATAL_MEMBER_ON_READ);
      return nullptr;
    }
    if (nb->owner != member->file_number && !node_setup(nb, member, nb->hdr.leaf)) return nullptr;
    nb->stamp = node_stamp_next();
    return nb;
  }
  // On a miss a victim buffer is read over. It is forgotten on any later failure, so no lookup can
  // find a node that was only partly set up.
  NodeBuffer* nb = buffer_victim();
  if (!nb) return nullptr;
  if (!file_read(host, pos, nb->raw, host->header.node_size)) return nullptr;
  node_header_decode(nb->raw, nb->hdr);
  nb->position = pos;
  if (!node_setup(nb, member, nb->hdr.leaf)) {
    buffer_forget(nb);
    return nullptr;
  }
  nb->stamp = node_stamp_next();
  // The member byte and the counts are checked only when check_member is set; free-chain fetches
  // skip both checks.
  if (check_member && nb->hdr.member != member->header.member_number) {
    buffer_forget(nb);
    isam_corrupt(ISAM_FATAL_MEMBER_ON_READ);
    return nullptr;
  }
  if (check_member && !node_check(nb)) {
    buffer_forget(nb);
    return nullptr;
  }
  return nb;
}

}  // namespace

uint32_t high_key_offset(const NodeBuffer* nb) {
  // Each slot is sized for the widest entry: the key plus its count and pad bytes, plus 4 when the
  // node has pointers. With pointers, the offset lands past the slot's pointer. Example:
  // key_length 10, both compression bytes, pointers, high_slot 20 gives 19 * 16 + 4 = 308.
  uint32_t w = (uint32_t)nb->key_length + (uint32_t)compression_bytes(nb);
  uint32_t slot = nb->high_slot ? nb->high_slot - 1u : 0u;
  return nb->pointers ? slot * (w + 4) + 4 : slot * w;
}

// Bumped by every node change: cached positions check it. Process-wide,
// because the node pool it stands for is the engine's one pool.
uint32_t node_generation = 0;

NodeBuffer* node_get(uint32_t pos, FileControl* member) { return fetch(pos, member, true); }

// Unlike fetch, the owner must already be this member. Nothing is set up again and the stamp is
// not bumped.
NodeBuffer* node_cached(uint32_t pos, FileControl* member) {
  Engine& e = isam_engine;
  int16_t host = file_host(member)->file_number;
  for (int i = 0; i < e.buffer_count; i++) {
    NodeBuffer* nb = &e.pool[i];
    if (nb->position == pos && nb->host == host && nb->owner == member->file_number &&
        nb->hdr.member == member->header.member_number)
      return nb;
  }
  return nullptr;
}

NodeBuffer* node_get_free(uint32_t pos, FileControl* host) { return fetch(pos, host, false); }

bool node_write(NodeBuffer* nb, int16_t key_count) {
  if (key_count < 0) return isam_corrupt(ISAM_FATAL_NEGATIVE_COUNT);
  Engine& e = isam_engine;
  // The generation is bumped and the walk is reset before any check. Cached positions and decoded
  // entries are therefore invalid even if the write fails. On a member mismatch or a failed write,
  // the buffer is forgotten unwritten.
  node_generation++;
  nb->hdr.key_count = key_count;
  nb->dirty = true;
  nb->stamp = node_stamp_next();
  walk_reset(nb);
  const FileControl* owner = &e.files[nb->owner];
  if (nb->hdr.member != owner->header.member_number) {
    buffer_forget(nb);
    return isam_corrupt(ISAM_FATAL_MEMBER_ON_WRITE);
  }
  if (!buffer_flush(nb)) {
    buffer_forget(nb);
    return false;
  }
  return true;
}

NodeBuffer* node_alloc(FileControl* member, uint8_t leaf) {
  FileControl* host = file_host(member);
  if (file_read_only(host)) {
    file_error = ISAM_READ_ONLY;
    return nullptr;
  }
  uint8_t kt = (uint8_t)(member->header.key_type & ~KEY_IGNORED_BIT);
  if (kt != 0 && kt != 1 && kt != 4 && kt != 8 && kt != 12) {
    isam_corrupt(ISAM_FATAL_KEY_TYPE);
    return nullptr;
  }
  uint16_t ns = host->header.node_size;
  uint32_t pos;
  NodeBuffer* nb;
  if (host->header.free_head != 0) {
    pos = host->header.free_head;
    // the chain entry taken must lie in the file and be marked free whole,
    // and so must the next one it names
    uint32_t first = host->header.file_type == FILE_TYPE_INDEX
                         ? ISAM_HEADER_SIZE * ((uint32_t)host->header.member_count + 1)
                         : (uint32_t)ns + VAR_HEADER_SIZE;
    // inside accepts p only when a whole node from p ends by logical_end + 1, where logical_end is
    // the last byte in use. first lies past member_count + 1 headers of 64 bytes in an index file.
    // In a variable data file it lies past the header area and the first piece header.
    auto inside = [&](uint32_t p) { return p >= first && (uint64_t)p + ns <= (uint64_t)host->header.logical_end + 1; };
    if (!inside(pos)) {
      file_error = ISAM_FREE_NODE_NOT_FREE;
      return nullptr;
    }
    nb = node_get_free(pos, host);
    if (!nb) return nullptr;
    // A free node has left = FREE_NODE_MARK, member 0 and key count 0, as node_free leaves it. Its
    // right link is the next free node or 0.
    if (nb->hdr.left != FREE_NODE_MARK || nb->hdr.member != 0 || nb->hdr.key_count != 0 ||
        (nb->hdr.right != 0 && !inside(nb->hdr.right))) {
      file_error = ISAM_FREE_NODE_NOT_FREE;
      return nullptr;
    }
    // The chain head is unlinked and the header written before the node is reused.
    host->header.free_head = nb->hdr.right;
    if (!header_write(host)) return nullptr;
  } else {
    // a failed write gives the new space back, so that the headers never
    // claim a node that is not on the disk
    uint32_t logical_end = host->header.logical_end, physical_end = host->header.physical_end;
    // Puts back the end counters saved before file_extend and returns null for the caller.
    auto give_back = [&]() {
      host->header.logical_end = logical_end;
      host->header.physical_end = physical_end;
      return nullptr;
    };
    if (host->header.file_type == FILE_TYPE_VARIABLE) {
      // In a variable data file a node is a piece: a 6-byte header marked PIECE_NODE, with
      // allocated and used both node_size. The node begins right after that header.
      uint32_t p = file_extend(host, (uint32_t)ns + VAR_HEADER_SIZE);
      if (p == 0) return nullptr;
      uint8_t vh[VAR_HEADER_SIZE];
      var_header_encode(VarHeader{PIECE_NODE, ns, ns}, vh);
      if (!file_write(host, p, vh, VAR_HEADER_SIZE)) return give_back();
      pos = p + VAR_HEADER_SIZE;
    } else {
      pos = file_extend(host, ns);
      if (pos == 0) return nullptr;
    }
    if (!header_write(host)) return give_back();
    // A buffer is taken only after the new space and the headers are written.
    nb = buffer_victim();
    if (!nb) return nullptr;
  }
  node_generation++;
  // The whole buffer, NODE_SLACK included, is zeroed. node_setup's result is not checked here
  // because the key type was validated above.
  memset(nb->raw, 0, (size_t)ns + NODE_SLACK);
  nb->position = pos;
  node_setup(nb, member, leaf);
  // The header starts with no links and no entries; only leaf and member are set. The node reaches
  // the disk through node_write, or when it is flushed as a victim.
  nb->hdr = NodeHeader();
  nb->hdr.leaf = leaf;
  nb->hdr.member = (uint8_t)member->header.member_number;
  nb->walk_number = 0;
  nb->dirty = true;
  nb->stamp = node_stamp_next();
  return nb;
}

void node_discard(uint32_t pos, FileControl* member) {
  Engine& e = isam_engine;
  int16_t host = file_host(member)->file_number;
  node_generation++;
  // Every pool copy at pos in the host is forgotten, whichever member last set it up.
  for (int i = 0; i < e.buffer_count; i++)
    if (e.pool[i].position == pos && e.pool[i].host == host) buffer_forget(&e.pool[i]);
}

bool node_free(uint32_t pos, FileControl* member) {
  FileControl* host = file_host(member);
  NodeBuffer* nb = node_get(pos, member);
  if (!nb) return false;
  node_generation++;
  // The node is marked as node_alloc expects a free node, and it links to the current head. owner
  // becomes the host, so node_write's member check is made against the host's header.
  nb->hdr.left = FREE_NODE_MARK;
  nb->hdr.right = host->header.free_head;
  nb->hdr.member = 0;
  nb->owner = host->file_number;
  if (!node_write(nb, 0)) return false;
  // The head moves only after the node is written, so a failed node write leaves the chain as it
  // was.
  host->header.free_head = pos;
  return header_write(host);
}

namespace {

// Decodes the compressed entry at off into the walk state; the walk key
// still holds the previous entry's expanded key.
bool decode_compressed(NodeBuffer* nb, uint16_t off) {
  // An entry holds, in order: an optional 4-byte pointer, a lead byte and a pad byte when enabled,
  // the stored middle bytes, then the duplicates suffix. The lead bytes stay from the previous key
  // in walk_key, and the pad bytes become spaces. Example: c = 12, lead 3, pad 4 stores 5 bytes
  // into walk_key[3..7] and sets walk_key[8..11] to spaces.
  const uint8_t* ea = entry_area(nb);
  uint32_t limit = nb->hdr.bytes_used;
  int ptr = nb->pointers ? 4 : 0;
  int flags = compression_bytes(nb);
  int c = compressible_length(nb);
  // Both bounds use bytes_used, so a corrupt entry cannot be read past the bytes in use.
  if ((uint32_t)off + (uint32_t)(ptr + flags) > limit) return isam_corrupt(ISAM_FATAL_ENTRY_NUMBER);
  const uint8_t* p = ea + off + ptr;
  int lead = (nb->compression & KEY_LEAD_COMPRESSION) ? *p++ : 0;
  int pad = (nb->compression & KEY_PAD_COMPRESSION) ? *p++ : 0;
  if (lead + pad > c) return isam_corrupt(ISAM_FATAL_COMPRESSION);
  int stored = c - lead - pad;
  int size = ptr + flags + stored + (nb->dup_suffix ? 4 : 0);
  if ((uint32_t)off + (uint32_t)size > limit) return isam_corrupt(ISAM_FATAL_ENTRY_NUMBER);
  memcpy(nb->walk_key + lead, p, (size_t)stored);
  memset(nb->walk_key + c - pad, 0x20, (size_t)pad);
  if (nb->dup_suffix) memcpy(nb->walk_key + c, p + stored, 4);
  nb->walk_offset = off;
  nb->walk_size = (uint16_t)size;
  nb->walk_lead = (uint8_t)lead;
  nb->walk_pad = (uint8_t)pad;
  return true;
}

void view_from_walk(NodeBuffer* nb, EntryView& ev) {
  ev.key = nb->walk_key;
  // key points into walk_key, so it changes with the next decode of this node; the pointer is
  // reread from the entry area.
  ev.pointer = nb->pointers ? le32(entry_area(nb) + nb->walk_offset) : 0;
  ev.offset = nb->walk_offset;
  ev.size = nb->walk_size;
  ev.lead = nb->walk_lead;
  ev.pad = nb->walk_pad;
}

}  // namespace

bool entry_at(NodeBuffer* nb, int n, EntryView& ev) {
  if (n < 1 || n > nb->hdr.key_count) return isam_corrupt(ISAM_FATAL_ENTRY_NUMBER);
  // Uncompressed entries are found by arithmetic. Compressed entries must be decoded in order,
  // because each lead borrows from the key before it. The walk state lets any n at or after the
  // last decoded entry continue from there: with the walk at 5 and n = 7, only 6 and 7 are
  // decoded.
  if (nb->compression == 0) {
    int e = entry_max_size(nb);
    uint32_t off = (uint32_t)(n - 1) * (uint32_t)e;
    if (off + (uint32_t)e > entry_area_capacity(nb)) return isam_corrupt(ISAM_FATAL_ENTRY_NUMBER);
    uint8_t* p = entry_area(nb) + off;
    ev.pointer = nb->pointers ? le32(p) : 0;
    ev.key = p + (nb->pointers ? 4 : 0);
    ev.offset = (uint16_t)off;
    ev.size = (uint16_t)e;
    ev.lead = 0;
    ev.pad = 0;
    return true;
  }
  int i;
  uint16_t off;
  if (nb->walk_number >= 1 && nb->walk_number <= n) {
    if (nb->walk_number == n) {
      view_from_walk(nb, ev);
      return true;
    }
    i = nb->walk_number + 1;
    off = (uint16_t)(nb->walk_offset + nb->walk_size);
  } else {
    i = 1;
    off = 0;
    // When the walk starts over, walk_key is zeroed, so any lead on entry 1 copies zeros.
    memset(nb->walk_key, 0, sizeof nb->walk_key);
  }
  for (; i <= n; i++) {
    if (!decode_compressed(nb, off)) {
      // A failed decode drops the walk, so the next call restarts from entry 1.
      nb->walk_number = 0;
      return false;
    }
    nb->walk_number = (int16_t)i;
    off = (uint16_t)(nb->walk_offset + nb->walk_size);
  }
  view_from_walk(nb, ev);
  return true;
}

bool entry_at_offset(NodeBuffer* nb, int n, uint16_t offset, EntryView& ev) {
  // This is refused under lead compression, where an entry cannot be expanded alone. With pad
  // compression only, the entry at offset fills walk_key completely and becomes walk position n.
  if (n < 1 || n > nb->hdr.key_count || (nb->compression & KEY_LEAD_COMPRESSION)) return isam_corrupt(ISAM_FATAL_ENTRY_NUMBER);
  if (nb->compression == 0) return entry_at(nb, n, ev);
  if (!decode_compressed(nb, offset)) {
    nb->walk_number = 0;
    return false;
  }
  nb->walk_number = (int16_t)n;
  view_from_walk(nb, ev);
  return true;
}

bool entry_start(NodeBuffer* nb, int n, uint16_t& offset) {
  // n = key_count + 1 names the end of the entries, where an append goes.
  if (n == nb->hdr.key_count + 1) {
    offset = nb->hdr.bytes_used;
    return true;
  }
  EntryView ev;
  if (!entry_at(nb, n, ev)) return false;
  offset = ev.offset;
  return true;
}

uint32_t entry_record_position(const NodeBuffer* nb, const EntryView& ev) {
  // Without pointers (a duplicates leaf), the position is the key's last 4 bytes, big-endian, as
  // key_build appends it.
  return nb->pointers ? ev.pointer : be32(ev.key + nb->key_length - 4);
}

int key_pad_count(const NodeBuffer* nb, const uint8_t* key) {
  if (!(nb->compression & KEY_PAD_COMPRESSION)) return 0;
  int c = compressible_length(nb);
  int pad = 0;
  while (pad < c && key[c - 1 - pad] == 0x20) pad++;
  return pad;
}

int entry_size_for(const NodeBuffer* nb, const uint8_t* key, int lead) {
  if (nb->compression == 0) return entry_max_size(nb);
  int c = compressible_length(nb);
  int pad = key_pad_count(nb, key);
  // Example: pointers, both compression bytes, c = 12, lead 3, pad 4 and no suffix give 4 + 2 + 5
  // = 11.
  return (nb->pointers ? 4 : 0) + compression_bytes(nb) + (c - lead - pad) + (nb->dup_suffix ? 4 : 0);
}

int entry_encode(NodeBuffer* nb, uint8_t* at, const uint8_t* key, uint32_t x, int lead) {
  uint8_t* p = at;
  if (nb->pointers) {
    put_le32(p, x);
    p += 4;
  }
  if (nb->compression == 0) {
    memcpy(p, key, nb->key_length);
    return (int)(p - at) + nb->key_length;
  }
  int c = compressible_length(nb);
  int pad = key_pad_count(nb, key);
  if (nb->compression & KEY_LEAD_COMPRESSION) *p++ = (uint8_t)lead;
  else lead = 0;
  if (nb->compression & KEY_PAD_COMPRESSION) *p++ = (uint8_t)pad;
  int stored = c - lead - pad;
  memcpy(p, key + lead, (size_t)stored);
  p += stored;
  if (nb->dup_suffix) {
    memcpy(p, key + c, 4);
    p += 4;
  }
  return (int)(p - at);
}
