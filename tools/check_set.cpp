/*
 * Checks one filebase set, a variable-length data file and its index file, and prints a report.
 * check_file_set locates both files and validates the data header. If that header is usable, it
 * walks the data pieces into a PieceMap, checks the free-space tree and free-node chain against
 * those pieces, and checks serial numbers. It then validates each index member's header, walks
 * each tree and matches its entries to the keys of the active records. All steps share one
 * SetCheck; later steps rely on the pieces and the dat_ok, tiled and tiled_to values that earlier
 * steps set. Problems make the exit code 1, while notes never do.
 */
#include "tools/check_set.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "os/dos_find.h"
#include "store/filebase_record.h"
#include "support/byte_order.h"
#include "tools/check_report.h"
#include "tools/check_tree.h"
#include "tools/fb_schema.h"
#include "tools/isam_image.h"
#include "tools/tool_keys.h"
#include "tools/tree_writer.h"

namespace {

// Markers in the first field of each 6-byte piece header: active record, free space and index
// node.
const uint16_t kActive = 0xFAFA, kFree = 0xFDFD, kNode = 0xFBFB;
// Largest node zanchk's engine reads (8 node sectors of 128 bytes).
const uint16_t kLargestNode = 1024;

// Whether a member's split thresholds and high-key slot leave room for one
// more entry in a node of that size (what the engine relies on).
bool capacity_fits(const FileHeader& h, uint16_t node_size, bool duplicates) {
  // The duplicates setting comes from the caller because the free-space index is always checked as
  // allowing duplicates, whatever its header says.
  TreeShape t;
  t.node_size = node_size;
  t.key_length = h.key_length;
  t.key_type = h.key_type;
  t.duplicates = duplicates;
  t.leaf_max_bytes = h.leaf_max_bytes;
  t.branch_max_bytes = h.branch_max_bytes;
  t.leaf_high_slot = h.leaf_high_slot;
  return tree_shape_usable(t);
}

// The three 16-bit fields of a piece header in file order: marker, allocated size and bytes used.
struct Piece {
  uint16_t marker, allocated, used;
};

// The pieces of a data file by position, kept as the walk finds them (in
// ascending order) in one array: a tree node per piece would cost several
// times the piece itself on a large file.
struct PieceMap {
  using Item = std::pair<uint32_t, Piece>;
  // Kept in ascending position order because tile_pieces only appends; find's binary search
  // depends on that order.
  std::vector<Item> items;
  using const_iterator = std::vector<Item>::const_iterator;

  // Adds the piece at pos, which lies after every piece added so far.
  void add(uint32_t pos, const Piece& p) { items.emplace_back(pos, p); }
  const_iterator begin() const { return items.begin(); }
  const_iterator end() const { return items.end(); }
  // The piece at pos, or end().
  const_iterator find(uint32_t pos) const {
    // Only an exact piece start matches, so a position inside a piece returns end().
    auto it = std::lower_bound(items.begin(), items.end(), pos,
                               [](const Item& item, uint32_t at) { return item.first < at; });
    return it != items.end() && it->first == pos ? it : items.end();
  }
};

// The state every check step reads and adds to, and the one report they all write to.
struct SetCheck {
  const ToolSchema* schema = nullptr;
  FileImage dat, idx;
  std::string dat_name, idx_name;  // file names used in messages
  CheckReport r;
  FileHeader dh, ih;
  bool dat_ok = false;  // the data header can be trusted enough to walk pieces
  bool tiled = false;   // the pieces were followed to the logical end
  PieceMap pieces;  // by data position
  // records and free_pieces are counted from the walked pieces; free_nodes adds both files'
  // free-node chains.
  long records = 0, free_pieces = 0, free_nodes = 0;
  // When the walk stopped early, tree entries at or beyond this position are skipped rather than
  // reported.
  uint64_t tiled_to = 0;  // pieces were followed up to this position
};

bool exists(const std::string& path) { return os_exists(path); }

std::string lower(std::string s) {
  // Lowercases ASCII letters only; other bytes pass through unchanged.
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return s;
}

std::string describe_record(const SetCheck& s, uint32_t pos) {
  auto it = s.pieces.find(pos);
  // Fields are read only from an active record whose used size covers the fixed part and fits its
  // piece; otherwise only the position is named.
  if (it == s.pieces.end() || it->second.marker != kActive || it->second.used < s.dh.record_length ||
      it->second.used > it->second.allocated)
    return strf("the record at %u", pos);
  const unsigned char* p = s.dat.bytes.data() + pos;
  if (s.schema->name == "FILES") {
    // The FILES name is the first 13 bytes cut at the first NUL. Area and subject are read as
    // signed 16-bit values, giving for example "the record at 1030 (F00000.TXT, area 0, subject
    // 1)".
    std::string name((const char*)p, 13);
    name = name.substr(0, name.find('\0'));
    return strf("the record at %u (%s, area %d, subject %d)", pos, render_bytes(name).c_str(),
                (int16_t)le16(p + FR_AREA), (int16_t)le16(p + FR_SUBJECT));
  }
  // Any other set gets the keyword from byte 8 to the used end, cut at a NUL, and the serial from
  // the 32-bit field at byte 4.
  std::string kw((const char*)p + 8, it->second.used - 8);
  kw = kw.substr(0, kw.find('\0'));
  return strf("the record at %u (keyword %s, serial %u)", pos, render_bytes(kw).c_str(), image_u32(s.dat, pos + 4));
}

// Sizes and end counters common to both files.
void check_ends(SetCheck& s, const std::string& name, const FileHeader& h, const FileImage& img) {
  // logical_end and physical_end name the last byte, so a file needs end + 1 bytes.
  if (h.physical_end < h.logical_end)
    report_add(s.r, strf("%s: physical end %u is below the logical end %u", name.c_str(), h.physical_end,
                         h.logical_end));
  // With logical end 4095 the file must hold at least 4096 bytes. The physical end is checked only
  // if this passes, so a short file yields one line, not two.
  if ((uint64_t)h.logical_end + 1 > img.bytes.size())
    report_add(s.r, strf("%s: the file is %zu bytes long, shorter than its logical end %u + 1", name.c_str(),
                         img.bytes.size(), h.logical_end));
  else if ((uint64_t)h.physical_end + 1 > img.bytes.size())
    report_add(s.r, strf("%s: the file is %zu bytes long but its header says it was extended to %u + 1",
                         name.c_str(), img.bytes.size(), h.physical_end));
  // A nonzero flag is reported, but it stops nothing.
  if (h.update_flag != 0)
    report_add(s.r, strf("%s: update flag 0x%02X is set: the file was not closed cleanly", name.c_str(),
                         h.update_flag));
}

// Returns whether the header is sound enough to walk pieces and the free-space tree. A short
// header, wrong magic or wrong file type stops at once; the later findings are all reported, but
// only some of them clear ok.
bool check_data_header(SetCheck& s) {
  const std::string& n = s.dat_name;
  if (!image_header(s.dat, 0, s.dh)) {
    report_add(s.r, strf("%s: the file is shorter than its 64-byte header", n.c_str()));
    return false;
  }
  const FileHeader& h = s.dh;
  if (h.magic != 0x0061) {
    report_add(s.r, strf("%s: magic number 0x%04X, expected 0x0061: not an ISAM file", n.c_str(), h.magic));
    return false;
  }
  if (h.file_type != 2) {
    report_add(s.r, strf("%s: file type %d, expected 2 (variable-length data file)", n.c_str(), h.file_type));
    return false;
  }
  // Reported, but the header is still used.
  if (h.member_count != 0 || h.member_number != 0)
    report_add(s.r, strf("%s: a data file with member count %u and member number %u (both must be 0)", n.c_str(),
                         h.member_count, h.member_number));
  if (h.record_length != s.schema->record_length)
    report_add(s.r, strf("%s: fixed part of %u bytes, expected %d", n.c_str(), h.record_length,
                         s.schema->record_length));
  check_ends(s, n, h, s.dat);
  bool ok = true;
  // Pieces begin at node_size, so a smaller value would put them inside the 64-byte header.
  if (h.node_size < 64) {
    report_add(s.r, strf("%s: node size %u is smaller than the 64-byte header", n.c_str(), h.node_size));
    ok = false;
  }
  if (h.key_length != 6 || h.duplicates != 1) {
    report_add(s.r, strf("%s: free-space index with key length %u and duplicates %u (must be 6 and 1)", n.c_str(),
                         h.key_length, h.duplicates));
    ok = false;
  }
  // Types 2 and 3 clear ok, while odd types are only reported and the tree is still walked.
  if (h.key_type == 2 || h.key_type == 3) {
    report_add(s.r, strf("%s: free-space index key type %u is not allowed", n.c_str(), h.key_type));
    ok = false;
  } else if (h.key_type & 1) {
    // Free pieces are found by size, smallest first: keys compared backwards
    // would not find them.
    report_add(s.r, strf("%s: free-space index key type %u compares keys backwards", n.c_str(), h.key_type));
  }
  // An oversized node is reported, but ok is kept, so the tree is still walked.
  if (h.node_size > kLargestNode)
    report_add(s.r, strf("%s: node size %u is larger than the %u bytes zanchk reads", n.c_str(), h.node_size,
                         kLargestNode));
  // The capacity check runs only on fields that passed, since it computes with the key length and
  // node size.
  if (ok && !capacity_fits(h, h.node_size, true))
    report_add(s.r, strf("%s: free-space index split thresholds %u/%u and high-key slot %u do not fit the node size %u",
                         n.c_str(), h.leaf_max_bytes, h.branch_max_bytes, h.leaf_high_slot, h.node_size));
  return ok;
}

// Follows the pieces from the end of the header area to the logical end.
void tile_pieces(SetCheck& s) {
  // end is exclusive, one past the logical end.
  const FileHeader& h = s.dh;
  const std::string& n = s.dat_name;
  uint64_t end = (uint64_t)h.logical_end + 1;
  // A logical end before the first piece leaves nothing to walk, and tiled stays false.
  if (end < h.node_size) {
    report_add(s.r, strf("%s: logical end %u lies inside the %u-byte header area", n.c_str(), h.logical_end,
                         h.node_size));
    return;
  }
  uint64_t pos = h.node_size;
  s.tiled_to = pos;
  while (pos < end) {
    // An unreadable header ends the walk, leaving tiled false and tiled_to at this header.
    if (pos + 6 > end || !image_has(s.dat, pos, 6)) {
      report_add(s.r, strf("%s: the piece header at %llu runs past the %s", n.c_str(), (unsigned long long)pos,
                           pos + 6 > end ? "logical end" : "end of the file"));
      return;
    }
    // The data follows its 6-byte header. For example, a header at 1024 with 200 allocated bytes
    // gives data at 1030 and the next header at 1230.
    Piece p{image_u16(s.dat, pos), image_u16(s.dat, pos + 2), image_u16(s.dat, pos + 4)};
    uint32_t data = (uint32_t)(pos + 6);
    // With an unknown marker the length field cannot be relied on, so the walk stops here.
    if (p.marker != kActive && p.marker != kFree && p.marker != kNode) {
      report_add(s.r, strf("%s: bad piece marker 0x%04X at %llu (expected FAFA record, FDFD free space or FBFB "
                           "index node); the pieces after it cannot be followed",
                           n.c_str(), p.marker, (unsigned long long)pos));
      return;
    }
    // A piece running past the logical end or the file ends the walk before the piece is added.
    if (data + (uint64_t)p.allocated > end || !image_has(s.dat, data, p.allocated)) {
      report_add(s.r, strf("%s: the piece at %u (%u bytes) runs past the %s", n.c_str(), data, p.allocated,
                           data + (uint64_t)p.allocated > end ? "logical end" : "end of the file"));
      return;
    }
    // Size faults inside a piece are reported, but the piece is still added and the walk goes on,
    // because its allocated length was in bounds.
    if (p.marker == kActive) {
      if (p.used < h.record_length)
        report_add(s.r, strf("%s: the record at %u is %u bytes, shorter than the fixed part", n.c_str(), data,
                             p.used));
      else if (p.used > p.allocated)
        report_add(s.r, strf("%s: the record at %u is %u bytes, longer than its %u-byte piece", n.c_str(), data,
                             p.used, p.allocated));
    } else if (p.marker == kFree) {
      if (p.used != 0)
        report_add(s.r, strf("%s: the free piece at %u has used %u (must be 0)", n.c_str(), data, p.used));
    } else if (p.allocated != h.node_size || p.used != h.node_size) {
      report_add(s.r, strf("%s: the index node piece at %u has sizes %u/%u, expected the node size %u", n.c_str(),
                           data, p.allocated, p.used, h.node_size));
    }
    // Pieces are keyed by their data position, the value that tree pointers and index entries
    // hold.
    s.pieces.add(data, p);
    pos = data + (uint64_t)p.allocated;
    s.tiled_to = pos;
  }
  // tiled is set only when the walk reaches the logical end exactly.
  s.tiled = true;
}

// The free-space index lives inside the data file, with its nodes as pieces. node_ok captures s by
// reference, so the spec must not outlive s.
TreeSpec data_tree_spec(SetCheck& s) {
  TreeSpec t;
  t.img = &s.dat;
  t.label = s.dat_name + ", free-space index";
  t.root = s.dh.root;
  t.key_type = s.dh.key_type;
  t.duplicates = true;
  t.key_length = 6;
  t.leaf_high_slot = s.dh.leaf_high_slot;
  t.member = 0;
  t.node_size = s.dh.node_size;
  t.node_ok = [&s](uint32_t pos, std::string& why) {
    // Positions are data positions, and the first piece header sits at node_size, so node_size + 6
    // is the lowest possible node.
    if (pos < (uint32_t)s.dh.node_size + 6) return why = "inside the header area", false;
    if ((uint64_t)pos + s.dh.node_size > (uint64_t)s.dh.logical_end + 1) return why = "beyond the logical end", false;
    if (!image_has(s.dat, pos, s.dh.node_size)) return why = "beyond the end of the file", false;
    auto it = s.pieces.find(pos);
    if (it != s.pieces.end()) {
      if (it->second.marker != kNode) {
        why = it->second.marker == kActive ? "an active record" : "a free piece";
        return false;
      }
      return true;
    }
    // After a full walk every piece start is known. Otherwise the marker in the 6 bytes before pos
    // is checked instead.
    if (s.tiled) return why = "not the start of a piece", false;
    if (image_u16(s.dat, pos - 6) != kNode) return why = "not marked as an index node piece", false;
    return true;
  };
  return t;
}

void check_free_space(SetCheck& s) {
  TreeSpec t = data_tree_spec(s);
  std::set<uint32_t> nodes;
  std::vector<TreeEntry> entries;
  // A high-key slot outside the node skips the tree walk, but the free-node chain below is still
  // followed.
  if (t.root != 0 && tree_high_slot_offset(t) < 0)
    report_add(s.r, strf("%s: high-key slot %d does not lie inside a node", t.label.c_str(), t.leaf_high_slot));
  else
    tree_walk(t, s.r, nodes, entries);
  // Chain nodes join the set of nodes in use, so the node-piece check below does not report them
  // as orphans.
  s.free_nodes += free_chain_walk(t, s.dh.free_head, s.r, nodes);
  std::set<uint32_t> listed;
  for (const TreeEntry& e : entries) {
    if (!s.tiled && e.record >= s.tiled_to) continue;  // beyond a piece that cannot be followed
    // The key's first two bytes are the piece size, big-endian; bytes 00 C8 mean 200. The position
    // comes from the entry's record pointer.
    uint16_t size = be16((const unsigned char*)e.key.data());
    auto it = s.pieces.find(e.record);
    if (it == s.pieces.end() || it->second.marker != kFree)
      report_add(s.r, strf("%s: key (size %u, position %u) names %s", t.label.c_str(), size, e.record,
                           it == s.pieces.end() ? "no piece" : (it->second.marker == kActive ? "an active record"
                                                                                             : "an index node")));
    else if (it->second.allocated != size)
      report_add(s.r, strf("%s: key (size %u, position %u) but the free piece there has %u bytes", t.label.c_str(),
                           size, e.record, it->second.allocated));
    // Duplicate positions are reported even when the checks above already failed for that entry.
    if (!listed.insert(e.record).second)
      report_add(s.r, strf("%s: the free piece at %u is listed twice", t.label.c_str(), e.record));
  }
  // Walks the pieces once to count them by kind. A free piece missing from the index is reported
  // only after a full walk, while node pieces outside every tree and chain are always reported.
  for (const auto& [pos, p] : s.pieces) {
    if (p.marker == kFree) {
      s.free_pieces++;
      if (s.tiled && !listed.count(pos))
        report_add(s.r, strf("%s: the free piece at %u (%u bytes) is missing from the free-space index",
                             s.dat_name.c_str(), pos, p.allocated));
    } else if (p.marker == kNode && !nodes.count(pos)) {
      report_add(s.r, strf("%s: the index node piece at %u belongs to no tree and is not on the free-node chain",
                           s.dat_name.c_str(), pos));
    } else if (p.marker == kActive) {
      s.records++;
    }
  }
}

// Checks the index file's headers; returns the number of members whose trees
// can be walked against the schema (0 when the file cannot be used at all).
size_t check_index_headers(SetCheck& s, std::vector<FileHeader>& members, std::vector<bool>& usable) {
  // A short header, wrong magic or type, or a node size of 14 or less returns 0; the other faults
  // are reported and the walk goes on.
  const std::string& n = s.idx_name;
  if (!image_header(s.idx, 0, s.ih)) {
    report_add(s.r, strf("%s: the file is shorter than its 64-byte header", n.c_str()));
    return 0;
  }
  const FileHeader& h = s.ih;
  if (h.magic != 0x0061) {
    report_add(s.r, strf("%s: magic number 0x%04X, expected 0x0061: not an ISAM file", n.c_str(), h.magic));
    return 0;
  }
  if (h.file_type != 1) {
    report_add(s.r, strf("%s: file type %d, expected 1 (index file)", n.c_str(), h.file_type));
    return 0;
  }
  if (h.member_number != 0)
    report_add(s.r, strf("%s: the first header has member number %u (must be 0)", n.c_str(), h.member_number));
  // member_count counts the members after the first, so the file holds member_count + 1 indexes.
  size_t want = s.schema->indexes.size();
  if ((size_t)h.member_count + 1 != want)
    report_add(s.r, strf("%s: holds %u indexes, expected %zu", n.c_str(), h.member_count + 1u, want));
  check_ends(s, n, h, s.idx);
  if (h.node_size <= 14) {
    report_add(s.r, strf("%s: node size %u is too small", n.c_str(), h.node_size));
    return 0;
  }
  if (h.node_size > kLargestNode)
    report_add(s.r, strf("%s: node size %u is larger than the %u bytes zanchk reads", n.c_str(), h.node_size,
                         kLargestNode));
  // Only members present in both the file and the schema are examined.
  size_t count = std::min(want, (size_t)h.member_count + 1);
  for (size_t m = 0; m < count; m++) {
    const ToolIndex& ix = s.schema->indexes[m];
    FileHeader mh;
    // Member m's header is at 64*m, so member 0's is the file's first header read again.
    bool ok = image_header(s.idx, 64 * m, mh);
    std::string w = strf("%s, index %s", n.c_str(), ix.name.c_str());
    if (!ok) {
      report_add(s.r, strf("%s: member header at %zu lies past the end of the file", w.c_str(), 64 * m));
    } else {
      if (mh.magic != 0x0061 || mh.file_type != 1) {
        report_add(s.r, strf("%s: member header with magic 0x%04X and file type %d (expected 0x0061 and 1)",
                             w.c_str(), mh.magic, mh.file_type));
        ok = false;
      }
      if (mh.member_number != m) {
        report_add(s.r, strf("%s: member header says member %u, expected %zu", w.c_str(), mh.member_number, m));
        ok = false;
      }
      if (mh.key_length != ix.key_length || mh.duplicates != (ix.duplicates ? 1 : 0)) {
        report_add(s.r, strf("%s: key length %u and duplicates %u, expected %d and %d", w.c_str(), mh.key_length,
                             mh.duplicates, ix.key_length, ix.duplicates ? 1 : 0));
        ok = false;
      }
      // Bit 0x10 is masked off before comparing, so type 0x11 passes as 1.
      int kt = mh.key_type & ~0x10;
      if (kt != 0 && kt != 1 && kt != 4 && kt != 8 && kt != 12) {
        report_add(s.r, strf("%s: key type %u is not allowed", w.c_str(), mh.key_type));
        ok = false;
      }
      if (ok && !capacity_fits(mh, h.node_size, ix.duplicates))
        report_add(s.r, strf("%s: split thresholds %u/%u and high-key slot %u do not fit the node size %u", w.c_str(),
                             mh.leaf_max_bytes, mh.branch_max_bytes, mh.leaf_high_slot, h.node_size));
    }
    // Pushed even on failure so members and usable stay indexed by member number.
    members.push_back(mh);
    usable.push_back(ok);
  }
  return count;
}

// Every member uses the node size from the file's first header, and the member's label is used in
// messages.
TreeSpec index_tree_spec(SetCheck& s, size_t m, const FileHeader& mh) {
  TreeSpec t;
  t.img = &s.idx;
  t.label = strf("%s, index %s", s.idx_name.c_str(), s.schema->indexes[m].name.c_str());
  t.root = mh.root;
  t.key_type = mh.key_type;
  t.duplicates = mh.duplicates == 1;
  t.key_length = mh.key_length;
  t.leaf_high_slot = mh.leaf_high_slot;
  t.member = (int)m;
  t.node_size = s.ih.node_size;
  // The headers take 64 bytes per member, so with five members the first node can start at 320.
  uint32_t first = 64u * (s.ih.member_count + 1u);
  t.node_ok = [&s, first](uint32_t pos, std::string& why) {
    if (pos < first) return why = "inside the header area", false;
    if ((uint64_t)pos + s.ih.node_size > (uint64_t)s.ih.logical_end + 1) return why = "beyond the logical end", false;
    if (!image_has(s.idx, pos, s.ih.node_size)) return why = "beyond the end of the file", false;
    return true;
  };
  return t;
}

// Every active record must have exactly its keys in the index, and every
// entry must name an active record whose key it is.
void match_records(SetCheck& s, const ToolIndex& ix, const std::string& label, const std::vector<TreeEntry>& entries) {
  // The entries in key order (the first of equal keys first), searched by
  // halving: an index into the entries costs far less than a tree of keys.
  std::vector<uint32_t> by_key(entries.size());
  // Sorts positions into the entries instead of copying keys.
  for (size_t i = 0; i < entries.size(); i++) by_key[i] = (uint32_t)i;
  // The stable sort keeps equal keys in tree-walk order, so lower_bound lands on the first of
  // them.
  std::stable_sort(by_key.begin(), by_key.end(),
                   [&entries](uint32_t a, uint32_t b) { return entries[a].key < entries[b].key; });
  // Returns the position in entries of an exact key match, or -1.
  auto entry_of = [&](const std::string& key) -> long {
    auto it = std::lower_bound(by_key.begin(), by_key.end(), key,
                               [&entries](uint32_t i, const std::string& k) { return entries[i].key < k; });
    return it != by_key.end() && entries[*it].key == key ? (long)*it : -1;
  };
  // The key of the record at pos in this index ("" when it has none).
  auto record_key = [&](uint32_t pos, const Piece& p) {
    std::string rec((const char*)s.dat.bytes.data() + pos, p.used);
    std::string key, why;
    // A failed build clears the key, so an empty result means the record has no key here.
    if (!tool_key_build(ix, s.dh.record_length, rec, pos, key, why)) key.clear();
    return key;
  };
  std::vector<bool> matched(entries.size(), false);
  // Each well-formed active record's key is looked up. A build failure with a reason ends the
  // check of this index after one line, while a failure without a reason means the record has no
  // key here.
  for (const auto& [pos, p] : s.pieces) {
    if (p.marker != kActive || p.used < s.dh.record_length || p.used > p.allocated) continue;
    std::string rec((const char*)s.dat.bytes.data() + pos, p.used);
    std::string key, why;
    if (!tool_key_build(ix, s.dh.record_length, rec, pos, key, why)) {
      if (!why.empty()) {
        report_add(s.r, strf("%s: cannot build keys: %s", label.c_str(), why.c_str()));
        return;
      }
      continue;
    }
    // Of several entries with an equal key, only the first is matched to this record.
    long found = entry_of(key);
    if (found < 0) {
      report_add(s.r, strf("%s: %s has no entry \"%s\"", label.c_str(), describe_record(s, pos).c_str(),
                           render_bytes(key).c_str()));
    } else {
      matched[(size_t)found] = true;
      if (entries[(size_t)found].record != pos)
        report_add(s.r, strf("%s: entry \"%s\" in the leaf at %u points at %u instead of %s", label.c_str(),
                             render_bytes(key).c_str(), entries[(size_t)found].leaf, entries[(size_t)found].record,
                             describe_record(s, pos).c_str()));
    }
  }
  // Entries left unmatched are explained by what their pointer names.
  for (size_t i = 0; i < entries.size(); i++) {
    if (matched[i]) continue;
    const TreeEntry& e = entries[i];
    if (!s.tiled && e.record >= s.tiled_to) continue;  // beyond a piece that cannot be followed
    auto p = s.pieces.find(e.record);
    if (p == s.pieces.end() || p->second.marker != kActive) {
      report_add(s.r, strf("%s: entry \"%s\" in the leaf at %u points at %u, which is not an active record",
                           label.c_str(), render_bytes(e.key).c_str(), e.leaf, e.record));
      continue;
    }
    // records without a key were skipped above, and a key-building failure
    // ended the check: an active record here had its key built then
    std::string k = p->second.used < s.dh.record_length || p->second.used > p->second.allocated
                        ? std::string()
                        : record_key(e.record, p->second);
    if (k.empty())
      report_add(s.r, strf("%s: entry \"%s\" in the leaf at %u points at %s, which has no key in this index",
                           label.c_str(), render_bytes(e.key).c_str(), e.leaf, describe_record(s, e.record).c_str()));
    else
      report_add(s.r, strf("%s: entry \"%s\" in the leaf at %u points at %s, whose key is \"%s\"", label.c_str(),
                           render_bytes(e.key).c_str(), e.leaf, describe_record(s, e.record).c_str(),
                           render_bytes(k).c_str()));
  }
}

void check_serials(SetCheck& s) {
  // Takes the offset of the last segment in any index whose mode has low nibble 3; with no such
  // segment the set has nothing to check.
  int field = -1;
  for (const ToolIndex& ix : s.schema->indexes)
    for (const ToolSegment& seg : ix.segments)
      if ((seg.mode & 0x0F) == 3) field = seg.offset;
  if (field < 0) return;
  std::map<uint32_t, uint32_t> owner;
  for (const auto& [pos, p] : s.pieces) {
    // Records too short to hold the four-byte field are skipped.
    if (p.marker != kActive || p.used < (uint32_t)field + 4) continue;
    uint32_t serial = image_u32(s.dat, (uint64_t)pos + (uint32_t)field);
    // A zero serial or one above the header's counter is reported, and the duplicate check still
    // runs on it.
    if (serial == 0)
      report_add(s.r, strf("%s: %s has serial number 0", s.dat_name.c_str(), describe_record(s, pos).c_str()));
    else if (serial > s.dh.serial_number)
      report_add(s.r, strf("%s: %s has serial number %u, above the last one handed out (%u)", s.dat_name.c_str(),
                           describe_record(s, pos).c_str(), serial, s.dh.serial_number));
    // The map keeps the first record seen with each serial, so each later one is reported against
    // it.
    auto [it, fresh] = owner.emplace(serial, pos);
    if (!fresh)
      report_add(s.r, strf("%s: serial number %u is used by %s and by %s", s.dat_name.c_str(), serial,
                           describe_record(s, it->second).c_str(), describe_record(s, pos).c_str()));
  }
}

// Nodes of the index file must not overlap. They may lie anywhere after
// the headers, with space between them: stretches where a node would fit
// that hold none are only noted (another writer may leave them, and a
// writer that stopped half way leaves its new nodes there).
void check_index_space(SetCheck& s, const std::set<uint32_t>& nodes) {
  const uint64_t ns = s.ih.node_size;
  // The first node may start right after the 64-byte member headers.
  uint64_t cursor = 64u * (s.ih.member_count + 1u);
  const uint64_t end = (uint64_t)s.ih.logical_end + 1;
  uint64_t prev = 0, unused = 0;
  bool have_prev = false;
  long stretches = 0;
  // Only gaps of at least one node count. With 512-byte nodes, a gap from 320 to 1024 counts 704
  // bytes, while a 300-byte gap is ignored.
  auto gap = [&](uint64_t from, uint64_t to) {
    if (to <= from || to - from < ns) return;
    unused += to - from;
    stretches++;
  };
  // The set yields positions in ascending order, so each node only needs comparing with the one
  // before it.
  for (uint32_t pos : nodes) {
    if (have_prev && prev + ns > pos)
      report_add(s.r, strf("%s: the nodes at %llu and %u overlap", s.idx_name.c_str(), (unsigned long long)prev, pos));
    else
      gap(cursor, pos);
    prev = pos;
    have_prev = true;
    // Taking the maximum keeps an overlapping node from moving the cursor back.
    cursor = std::max<uint64_t>(cursor, pos + ns);
  }
  gap(cursor, end);
  // Unused stretches become a note, so they never make the set count as damaged.
  if (stretches > 0)
    report_note(s.r, strf("%s: %llu bytes in %ld stretch%s hold no node of any tree or free-node chain (unused "
                          "space; the format allows it)",
                          s.idx_name.c_str(), (unsigned long long)unused, stretches, stretches == 1 ? "" : "es"));
}

void check_index(SetCheck& s) {
  std::vector<FileHeader> members;
  std::vector<bool> usable;
  size_t count = check_index_headers(s, members, usable);
  // An unusable index file leaves the trees and free-node chain unchecked.
  if (count == 0) return;
  std::set<uint32_t> nodes;
  bool all_walked = true;
  for (size_t m = 0; m < count; m++) {
    // An unusable member is skipped, and all_walked is cleared so its nodes are not taken for
    // unused space.
    if (!usable[m]) {
      all_walked = false;
      continue;
    }
    TreeSpec t = index_tree_spec(s, m, members[m]);
    if (t.root != 0 && tree_high_slot_offset(t) < 0) {
      report_add(s.r, strf("%s: high-key slot %d does not lie inside a node", t.label.c_str(), t.leaf_high_slot));
      all_walked = false;
      continue;
    }
    std::vector<TreeEntry> entries;
    tree_walk(t, s.r, nodes, entries);
    // Matching needs a usable data header; if the walk stopped early, entries beyond it are
    // skipped inside.
    if (s.dat_ok) match_records(s, s.schema->indexes[m], t.label, entries);
  }
  // The free-node chain belongs to the whole file; member 0's spec supplies the bounds, and
  // members[0] exists because count > 0.
  TreeSpec host = index_tree_spec(s, 0, members[0]);
  host.label = s.idx_name;
  s.free_nodes += free_chain_walk(host, s.ih.free_head, s.r, nodes);
  // Space is checked only when every schema member's tree was walked, or unwalked nodes would be
  // counted as unused.
  if (all_walked && count == s.schema->indexes.size()) check_index_space(s, nodes);
}

}  // namespace

// Tries the extension as given, then in lower case, then base_name_upper of the name with the
// extension, then the lowercased name and extension. For example, base "d/FILES" with "DAT" first
// tries "d/FILES.DAT". If none exists, the first candidate is returned so the read error names it.
std::string find_set_file(const std::string& base, const std::string& ext) {
  const std::filesystem::path base_path(base);
  // remove_filename keeps the trailing separator, so the directory and a name can simply be
  // joined.
  std::string dir = std::filesystem::path(base_path).remove_filename().string();  // with its separator
  std::string name = base_path.filename().string();
  std::string upper_name = base_name_upper(name);
  const std::string candidates[] = {
      base + "." + ext, base + "." + lower(ext), dir + upper_name + "." + ext, dir + lower(name) + "." + lower(ext),
  };
  for (const std::string& c : candidates)
    if (exists(c)) return c;
  return candidates[0];
}

// Returns 2 when the set or its files cannot be read, 1 when problems were found and 0 when the
// set is sound.
int check_file_set(const std::string& base, FILE* out, FILE* err, size_t max_lines) {
  SetCheck s;
  s.schema = tool_schema_for(base);
  if (!s.schema) {
    fprintf(err, "zanfb check: %s is not a filebase set (the name must be FILES or FILEKEY)\n", base.c_str());
    return 2;
  }
  std::string why;
  std::string dat_path = find_set_file(base, "DAT"), idx_path = find_set_file(base, "IDX");
  if (!image_load(dat_path, s.dat, why)) {
    fprintf(err, "zanfb check: cannot read %s: %s\n", dat_path.c_str(), why.c_str());
    return 2;
  }
  if (!image_load(idx_path, s.idx, why)) {
    fprintf(err, "zanfb check: cannot read %s: %s\n", idx_path.c_str(), why.c_str());
    return 2;
  }
  s.dat_name = std::filesystem::path(dat_path).filename().string();
  s.idx_name = std::filesystem::path(idx_path).filename().string();
  // The index file is checked even with a bad data header, but then its entries are not matched to
  // records.
  s.dat_ok = check_data_header(s);
  if (s.dat_ok) {
    tile_pieces(s);
    check_free_space(s);
    check_serials(s);
  }
  check_index(s);
  size_t shown = 0;
  for (const std::string& line : s.r.problems) {
    // With max_lines 3 and 5 problems, 3 lines print followed by "... and 2 more problems";
    // max_lines 0 prints only that line.
    if (shown++ == max_lines) {
      fprintf(out, "... and %zu more problems\n", s.r.problems.size() - max_lines);
      break;
    }
    fprintf(out, "%s\n", line.c_str());
  }
  // Notes are always printed in full, whatever max_lines is.
  for (const std::string& line : s.r.notes) fprintf(out, "note: %s\n", line.c_str());
  std::string label = std::filesystem::path(base).filename().string();
  size_t n = s.r.problems.size();
  if (n == 0)
    fprintf(out, "%s: sound: %ld records, %zu indexes, %ld free pieces, %ld free nodes\n", label.c_str(),
            s.records, s.schema->indexes.size(), s.free_pieces, s.free_nodes);
  else
    fprintf(out, "%s: DAMAGED: %zu problem%s found (%ld records)\n", label.c_str(), n, n == 1 ? "" : "s",
            s.records);
  // Only problems decide the exit code; notes never do.
  return n == 0 ? 0 : 1;
}
