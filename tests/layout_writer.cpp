/*
 * Rewrites a file set's .DAT and .IDX files in a layout set by an OtherLayout. layout_read_records
 * pulls every record through the ISAM calls, and relayout hands them to write_other_layout. That
 * function lays out record pieces with random slack and free pieces, plus one free node, in the
 * data file, along with a free-space tree. In the index file it writes one header per member and
 * one tree per index. shape_for turns the node size and key form into capacities, and write_tree
 * builds each tree bottom-up over sorted keys, using pack and encode.
 */
#include "tests/layout_writer.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "store/isam_codes.h"
#include "support/byte_order.h"
#include "tests/test_support.h"

namespace {

// One member's tree as its header describes it.
struct Shape {
  uint16_t node_size;
  uint16_t key_length;
  bool lead_bit, pad_bit, duplicates;
  uint8_t member;
  // leaf_slot and branch_slot are 1-based slot numbers for the high key; leaf_max and branch_max
  // are byte limits on the entry area.
  uint16_t leaf_max, branch_max, leaf_slot, branch_slot;
  int fill_percent;
};

struct Entry {
  std::string key;
  uint32_t ptr;  // record (leaves with pointers, or the duplicate suffix) or child
};

// With duplicates the last 4 key bytes hold the record position and are never compressed; only the
// first c bytes take lead or pad compression.
int compressible(const Shape& s) { return s.duplicates ? s.key_length - 4 : s.key_length; }

// Each set bit adds one count byte in front of every stored key.
int flags(const Shape& s) { return (s.lead_bit ? 1 : 0) + (s.pad_bit ? 1 : 0); }

// The byte offset of the leaf high key in the entry area.
int slot_offset(const Shape& s) {
  int w = s.key_length + flags(s);
  // Example: key_length 10, no flags, no duplicates, leaf_slot 35: 34 * 14 + 4 = 480, the key part
  // of the 35th pointer-plus-key slot.
  return s.duplicates ? (s.leaf_slot - 1) * w : (s.leaf_slot - 1) * (w + 4) + 4;
}

// The capacity fields: the last high-key slot that fits the node, split
// thresholds leaving room for one more entry of the largest size, and a
// little to spare as a writer of its own would choose.
Shape shape_for(uint16_t ns, uint16_t key_length, int key_type, bool duplicates, uint8_t member, int fill) {
  // Bit 4 of key_type turns on lead compression and bit 8 turns on pad compression.
  Shape s{ns, key_length, (key_type & 4) != 0, (key_type & 8) != 0, duplicates, member, 0, 0, 0, 0, fill};
  const int area = ns - 14, w = key_length + flags(s), leaf_e = (duplicates ? 0 : 4) + w, branch_e = 4 + w;
  // Example: ns 512, key_length 10, no flags, no duplicates: area 498, leaf_e 14, leaf_slot
  // (498-10-4)/14+1 = 35, slot_offset 480, leaf_max 480-14-7 = 459, branch_max 478, branch_slot
  // 35.
  s.leaf_slot = (uint16_t)((area - key_length - (duplicates ? 0 : 4)) / (duplicates ? w : w + 4) + 1);
  s.leaf_max = (uint16_t)(slot_offset(s) - leaf_e - leaf_e / 2);
  s.branch_max = (uint16_t)(area - branch_e - 6);
  s.branch_slot = (uint16_t)((area - key_length - 4) / branch_e + 1);
  if (s.leaf_max < 2 * leaf_e || s.branch_max < 3 * branch_e) throw std::runtime_error("node size too small");
  return s;
}

int pad_of(const Shape& s, const std::string& k) {
  if (!s.pad_bit) return 0;
  // Counts trailing spaces of the compressible part: "AB  " with c 4 gives 2.
  int c = compressible(s), p = 0;
  while (p < c && k[(size_t)(c - 1 - p)] == ' ') p++;
  return p;
}

// Encodes entries (a node's whole list) into the entry area e; returns the
// bytes used.
int encode(const Shape& s, bool pointers, const std::vector<Entry>& entries, uint8_t* e) {
  // Each entry is an optional little-endian pointer, then either the whole key or a lead byte, a
  // pad byte, the unshared and unpadded middle and the uncompressed suffix. Example: previous
  // "ABCD  ", key "ABXY  ", c 6: lead 2, pad 2, only "XY" stored.
  const int c = compressible(s);
  int off = 0, prev_pad = 0;
  const std::string* prev = nullptr;
  for (const Entry& en : entries) {
    if (pointers) {
      put_le32(e + off, en.ptr);
      off += 4;
    }
    if (!s.lead_bit && !s.pad_bit) {
      memcpy(e + off, en.key.data(), s.key_length);
      off += s.key_length;
    } else {
      int pad = pad_of(s, en.key), lead = 0;
      // The first entry of a list has no previous key, so it is always stored with lead 0.
      if (s.lead_bit && prev) {
        while (lead < c && (*prev)[(size_t)lead] == en.key[(size_t)lead]) lead++;
        // The lead may not reach into this key's padding, nor past the previous key's unpadded
        // bytes.
        lead = std::min({lead, c - pad, c - prev_pad});
      }
      if (s.lead_bit) e[off++] = (uint8_t)lead;
      if (s.pad_bit) e[off++] = (uint8_t)pad;
      memcpy(e + off, en.key.data() + lead, (size_t)(c - lead - pad));
      off += c - lead - pad;
      memcpy(e + off, en.key.data() + c, (size_t)(s.key_length - c));
      off += s.key_length - c;
      prev_pad = pad;
    }
    prev = &en.key;
  }
  return off;
}

// Cuts entries into nodes of at most target bytes (one entry at least).
std::vector<std::vector<Entry>> pack(const Shape& s, bool pointers, const std::vector<Entry>& entries, int target) {
  std::vector<std::vector<Entry>> nodes;
  std::vector<uint8_t> scratch(2u * s.node_size + 256);
  std::vector<Entry> cur;
  for (const Entry& e : entries) {
    cur.push_back(e);
    // The whole node is re-encoded from its first entry, since each entry's size depends on the
    // one before it; an entry too big by itself still gets its own node.
    if (cur.size() > 1 && encode(s, pointers, cur, scratch.data()) > target) {
      cur.pop_back();
      nodes.push_back(cur);
      cur = {e};
    }
  }
  if (!cur.empty()) nodes.push_back(cur);
  return nodes;
}

// 14-byte node header: right and left neighbour, entry count, bytes used, leaf flag, member
// number.
void node_header(uint8_t* n, uint32_t right, uint32_t left, int count, int used, int leaf, int member) {
  put_le32(n, right);
  put_le32(n + 4, left);
  put_le16(n + 8, (uint16_t)count);
  put_le16(n + 10, (uint16_t)used);
  n[12] = (uint8_t)leaf;
  n[13] = (uint8_t)member;
}

// Writes the tree over sorted entries bottom-up; place() gives each new
// node a position, put() stores the node's bytes there. Returns the root
// (0 for no entries).
uint32_t write_tree(const Shape& s, const std::vector<Entry>& sorted, const std::function<uint32_t()>& place,
                    const std::function<void(uint32_t, const std::vector<uint8_t>&)>& put) {
  if (sorted.empty()) return 0;
  const std::string all_ff(s.key_length, '\xFF');
  // Duplicate keys already end in the record position, so their leaves carry no pointers.
  const bool leaf_ptr = !s.duplicates;
  // Example: leaf_max 459 at fill 80 gives a 367-byte target.
  auto nodes = pack(s, leaf_ptr, sorted, std::max(1, s.leaf_max * s.fill_percent / 100));
  std::vector<uint32_t> pos(nodes.size());
  // Positions are taken before any node is written, so each leaf can name both neighbours.
  for (uint32_t& p : pos) p = place();
  std::vector<Entry> up;
  for (size_t i = 0; i < nodes.size(); i++) {
    std::vector<uint8_t> n(s.node_size, 0);
    int used = encode(s, leaf_ptr, nodes[i], n.data() + 14);
    // The last leaf's high key is all 0xFF; the others take their last key.
    const std::string& high = i + 1 == nodes.size() ? all_ff : nodes[i].back().key;
    memcpy(n.data() + 14 + slot_offset(s), high.data(), high.size());
    node_header(n.data(), i + 1 < nodes.size() ? pos[i + 1] : 0, i > 0 ? pos[i - 1] : 0, (int)nodes[i].size(), used,
                1, s.member);
    put(pos[i], n);
    up.push_back({high, pos[i]});
  }
  while (up.size() > 1) {
    const int branch_e = 4 + s.key_length + flags(s);
    // Branches always carry pointers, left neighbours stay 0, and each branch entry's key is the
    // child's high key. The loop stops at one node, so a single leaf is itself the root.
    auto level = pack(s, true, up, std::max(2 * branch_e, s.branch_max * s.fill_percent / 100));
    std::vector<uint32_t> bpos(level.size());
    for (uint32_t& p : bpos) p = place();
    std::vector<Entry> next;
    for (size_t i = 0; i < level.size(); i++) {
      std::vector<uint8_t> n(s.node_size, 0);
      int used = encode(s, true, level[i], n.data() + 14);
      node_header(n.data(), i + 1 < level.size() ? bpos[i + 1] : 0, 0, (int)level[i].size(), used, 0, s.member);
      put(bpos[i], n);
      next.push_back({level[i].back().key, bpos[i]});
    }
    up.swap(next);
  }
  return up[0].ptr;
}

bool key_less(const Entry& a, const Entry& b) {
  // Bytes compare unsigned so 0xFF sorts last, after every real key.
  return std::lexicographical_compare(a.key.begin(), a.key.end(), b.key.begin(), b.key.end(),
                                      [](char x, char y) { return (unsigned char)x < (unsigned char)y; });
}

// The 64-byte header of one file or member.
struct Header {
  uint16_t node_size = 0, record_length = 0, extension_size = 2048, file_mode = 0;
  int16_t file_type = 0;
  uint8_t key_type = 0, duplicates = 0;
  uint32_t active = 0, free_head = 0, logical_end = 0, physical_end = 0, serial = 0, root = 0;
  uint16_t leaf_max = 0, branch_max = 0, leaf_slot = 0, branch_slot = 0, key_length = 0;
  uint16_t member_count = 0, member_number = 0;
};

// The 64 bytes are zeroed first, so the offsets not written below stay zero.
void put_header(std::string& f, size_t at, const Header& h) {
  uint8_t* p = (uint8_t*)f.data() + at;
  memset(p, 0, 64);
  put_le16(p, 0x0061);
  put_le16(p + 2, h.node_size);
  put_le16(p + 4, h.record_length);
  put_le16(p + 6, h.extension_size);
  put_le16(p + 8, h.file_mode);
  put_le16(p + 10, (uint16_t)h.file_type);
  p[17] = h.key_type;
  p[18] = h.duplicates;
  put_le32(p + 20, h.active);
  put_le32(p + 24, h.free_head);
  put_le32(p + 28, h.logical_end);
  put_le32(p + 32, h.physical_end);
  put_le32(p + 36, h.serial);
  put_le32(p + 40, h.root);
  put_le16(p + 50, h.leaf_max);
  put_le16(p + 52, h.branch_max);
  put_le16(p + 54, h.leaf_slot);
  put_le16(p + 56, h.branch_slot);
  put_le16(p + 58, h.key_length);
  put_le16(p + 60, h.member_count);
  put_le16(p + 62, h.member_number);
}

void take_capacity(Header& h, const Shape& s) {
  h.leaf_max = s.leaf_max;
  h.branch_max = s.branch_max;
  h.leaf_slot = s.leaf_slot;
  h.branch_slot = s.branch_slot;
}

// Six-byte piece header: marker, bytes allocated, bytes used; callers keep at + 6, the first byte
// after it.
void put_piece(std::string& f, size_t at, uint16_t marker, uint16_t allocated, uint16_t used) {
  put_le16((uint8_t*)f.data() + at, marker);
  put_le16((uint8_t*)f.data() + at + 2, allocated);
  put_le16((uint8_t*)f.data() + at + 4, used);
}

}  // namespace

bool layout_key(const IndexDef& ix, size_t record_length, const std::string& rec, uint32_t pos, std::string& key) {
  key.clear();
  for (const SegmentDef& sg : ix.segments) {
    // A negative offset ends the segment list.
    if (sg.offset < 0) break;
    int mode = sg.mode & 0x0F;
    // Mode 4 skips sg.offset NUL-ended fields after the fixed part and takes up to length bytes of
    // the next one, padded with spaces. Example: offset 1 over "ab\0cd\0" gives "cd" plus spaces.
    if (mode == 4) {
      size_t at = record_length;
      for (int i = 0; i < sg.offset && at < rec.size(); i++) {
        size_t nul = rec.find('\0', at);
        at = nul == std::string::npos ? rec.size() : nul + 1;
      }
      std::string part;
      while (at < rec.size() && rec[at] != '\0' && (int)part.size() < sg.length) part += rec[at++];
      part.resize((size_t)sg.length, ' ');
      key += part;
    } else if (mode == 0 || mode == 3) {
      key += rec.substr((size_t)sg.offset, (size_t)sg.length);
    } else {
      throw std::runtime_error("segment mode the layout writer does not build");
    }
  }
  // A key made only of empty_char gets no entry when null_key is 1.
  if (ix.null_key == 1 &&
      std::all_of(key.begin(), key.end(), [&](char c) { return (unsigned char)c == (unsigned char)ix.empty_char; }))
    return false;
  // The big-endian position keeps equal keys apart and orders them by position.
  if (ix.duplicates == 1) {
    uint8_t b[4];
    put_be32(b, pos);
    key.append((const char*)b, 4);
  }
  return true;
}

void write_other_layout(const FileSetDef& def, const std::vector<std::string>& records, const OtherLayout& o,
                        const std::string& base) {
  const uint16_t ns = o.node_size;
  uint32_t rng = 0x2545F491u + (uint32_t)records.size();
  // Seeded from the record count, so the same records always give the same layout; the high bits
  // of the generator are used.
  auto next = [&rng] { return rng = rng * 1664525u + 1013904223u, rng >> 9; };

  // The data file: header area, records and free pieces, one free node
  // piece half way, then the free-space index's node pieces.
  std::string dat(ns, '\0');
  std::vector<uint32_t> positions;
  std::vector<Entry> free_keys;
  uint32_t data_free_head = 0;
  int serial_at = -1;
  for (const IndexDef& ix : def.indexes)
    for (const SegmentDef& sg : ix.segments)
      if ((sg.mode & 0x0F) == 3) serial_at = sg.offset;
  uint32_t serial = serial_at < 0 ? (uint32_t)records.size() : 0;
  for (size_t i = 0; i < records.size(); i++) {
    const std::string& r = records[i];
    // Serial is the largest little-endian value at the last mode-3 segment, or else the record
    // count.
    if (serial_at >= 0) serial = std::max(serial, le32((const uint8_t*)r.data() + serial_at));
    uint16_t slack = (uint16_t)(o.slack_max > 0 ? next() % (uint32_t)(o.slack_max + 1) : 0);
    size_t at = dat.size();
    dat.resize(at + 6 + r.size() + slack, 'S');
    put_piece(dat, at, 0xFAFA, (uint16_t)(r.size() + slack), (uint16_t)r.size());
    memcpy(dat.data() + at + 6, r.data(), r.size());
    positions.push_back((uint32_t)at + 6);
    // After every free_piece_every-th record comes a free piece of 1 to 90 bytes, keyed by
    // big-endian size then position so the free tree orders by size.
    if (o.free_piece_every > 0 && i % (size_t)o.free_piece_every == (size_t)o.free_piece_every - 1) {
      uint16_t size = (uint16_t)(1 + next() % 90);
      at = dat.size();
      dat.resize(at + 6 + size, 'F');
      put_piece(dat, at, 0xFDFD, size, 0);
      Entry k{std::string(6, '\0'), (uint32_t)at + 6};
      put_be16((uint8_t*)k.key.data(), size);
      put_be32((uint8_t*)k.key.data() + 2, (uint32_t)at + 6);
      free_keys.push_back(k);
    }
    // One free node piece follows the middle record; its header has left 0xFFFFFFFF and it heads
    // the data file's free list.
    if (i == records.size() / 2) {
      at = dat.size();
      dat.resize(at + 6 + ns, '\0');
      put_piece(dat, at, 0xFBFB, ns, ns);
      node_header((uint8_t*)dat.data() + at + 6, 0, 0xFFFFFFFFu, 0, 0, 0, 0);
      data_free_head = (uint32_t)at + 6;
    }
  }
  std::sort(free_keys.begin(), free_keys.end(), key_less);
  // The free-space tree has 6-byte duplicate keys with the position as suffix, so its leaves carry
  // no pointers; its node pieces go after all records.
  const Shape fs = shape_for(ns, 6, 0, true, 0, o.fill_percent);
  uint32_t free_root = write_tree(
      fs, free_keys,
      [&]() {
        size_t at = dat.size();
        dat.resize(at + 6 + ns, '\0');
        put_piece(dat, at, 0xFBFB, ns, ns);
        return (uint32_t)at + 6;
      },
      [&](uint32_t pos, const std::vector<uint8_t>& n) { memcpy(dat.data() + pos, n.data(), n.size()); });
  Header dh;
  dh.node_size = ns;
  dh.record_length = def.record_length;
  // The read-only bit is cleared so the written header never carries it.
  dh.file_mode = (uint16_t)(def.data_file_mode & ~ISAM_MODE_READ_ONLY);
  dh.file_type = 2;
  dh.duplicates = 1;
  dh.key_length = 6;
  take_capacity(dh, fs);
  dh.free_head = data_free_head;
  dh.root = free_root;
  dh.serial = serial;
  dh.logical_end = (uint32_t)dat.size() - 1;
  // Pads to the next 512 boundary plus 512 more 0xFF bytes: 1000 bytes become 1536, physical_end
  // 1535, while logical_end stays 999.
  dat.resize((dat.size() + 511) / 512 * 512 + 512, '\xFF');
  dh.physical_end = (uint32_t)dat.size() - 1;
  put_header(dat, 0, dh);

  // The index file: headers, padding to whole nodes, then every member's
  // tree with gaps, the free chain, and a tail of unused bytes.
  const size_t members = def.indexes.size();
  size_t first = 64 * members;
  // Example: 3 members take 192 header bytes, rounded up to 512 with ns 512.
  if (o.pad_headers) first = (first + ns - 1) / ns * ns;
  std::string idx(first, '\0');
  int made = 0;
  auto place = [&]() {
    // Every gap_every-th node after the first gets a node-sized 0xEE gap before it: with 3, gaps
    // come before the 4th, 7th and later nodes. Trees and the free chain share this counter.
    if (o.gap_every > 0 && made > 0 && made % o.gap_every == 0) idx.resize(idx.size() + ns, '\xEE');
    made++;
    size_t at = idx.size();
    idx.resize(at + ns, '\0');
    return (uint32_t)at;
  };
  auto put = [&](uint32_t pos, const std::vector<uint8_t>& n) { memcpy(idx.data() + pos, n.data(), n.size()); };
  std::vector<Header> mh(members);
  for (size_t m = 0; m < members; m++) {
    const IndexDef& ix = def.indexes[m];
    Shape s = shape_for(ns, (uint16_t)ix.key_length, ix.key_type, ix.duplicates == 1, (uint8_t)m, o.fill_percent);
    std::vector<Entry> keys;
    for (size_t i = 0; i < records.size(); i++) {
      Entry e{"", positions[i]};
      if (layout_key(ix, def.record_length, records[i], positions[i], e.key)) keys.push_back(e);
    }
    std::sort(keys.begin(), keys.end(), key_less);
    // Positions keep duplicate-index keys apart, so this only fires for an index without
    // duplicates.
    for (size_t i = 1; i < keys.size(); i++)
      if (keys[i].key == keys[i - 1].key) throw std::runtime_error("two records with one key in " + ix.name);
    Header& h = mh[m];
    h.node_size = ns;
    h.file_mode = (uint16_t)(def.index_file_mode & ~ISAM_MODE_READ_ONLY);
    h.file_type = 1;
    h.key_type = (uint8_t)ix.key_type;
    h.duplicates = ix.duplicates == 1 ? 1 : 0;
    h.key_length = (uint16_t)ix.key_length;
    take_capacity(h, s);
    h.member_number = (uint16_t)m;
    h.root = write_tree(s, keys, place, put);
  }
  uint32_t chain = 0;
  // Each free node points right at the one placed before it, so the chain starts at the last one
  // placed and ends at 0.
  for (int i = 0; i < o.free_nodes; i++) {
    uint32_t at = place();
    node_header((uint8_t*)idx.data() + at, chain, 0xFFFFFFFFu, 0, 0, 0, 0);
    chain = at;
  }
  idx.resize(idx.size() + (size_t)o.tail_bytes, '\0');
  // Only member 0's header holds the free head, the file ends and the count of further members.
  mh[0].free_head = chain;
  mh[0].logical_end = mh[0].physical_end = (uint32_t)idx.size() - 1;
  mh[0].member_count = (uint16_t)(members - 1);
  for (size_t m = 0; m < members; m++) put_header(idx, 64 * m, mh[m]);
  write_file(base + ".DAT", dat);
  write_file(base + ".IDX", idx);
}

std::vector<std::string> layout_read_records(FileSetDef def) {
  std::vector<std::string> records;
  // def is a copy, so the caller's modes keep their bits.
  def.data_file_mode |= ISAM_MODE_READ_ONLY;
  def.index_file_mode |= ISAM_MODE_READ_ONLY;
  if (isam_init(12, 26, 8) != 0 || isam_open_set(def) != 0) throw std::runtime_error("cannot open " + def.base_name);
  const int16_t datno = def.used_file_number;
  std::vector<uint8_t> buf(65535);
  int16_t rc;
  for (rc = isam_first(datno, buf.data(), (uint16_t)buf.size()); rc == 0;
       rc = isam_next(datno, buf.data(), (uint16_t)buf.size())) {
    uint16_t len = isam_var_length(datno);
    // A zero length or failed read leaves rc at 0, which the check below treats as an error.
    if (len == 0 || isam_read_var(datno, buf.data(), (uint16_t)buf.size()) != 0) break;
    records.emplace_back((const char*)buf.data(), len);
  }
  // Files are closed before any throw, so a failure leaves none open.
  isam_close_all();
  if (rc != ISAM_NO_KEY) throw std::runtime_error("cannot read every record of " + def.base_name);
  return records;
}

void relayout(const FileSetDef& def, const OtherLayout& o) {
  // All records are read and the files closed before the same base name is written over.
  write_other_layout(def, layout_read_records(def), o, def.base_name);
}
