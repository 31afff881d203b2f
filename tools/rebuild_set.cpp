#include "tools/rebuild_set.h"

#include <algorithm>
#include <map>
#include <set>

#include "store/filebase_record.h"
#include "store/filebase_schema.h"
#include "store/isam_create.h"
#include "store/isam_format.h"
#include "support/byte_order.h"
#include "tools/check_report.h"
#include "tools/check_tree.h"
#include "tools/piece_walk.h"
#include "tools/tool_keys.h"
#include "tools/tree_writer.h"

namespace {

const uint16_t kDefaultNodeSize = 1024;
// Largest node zanchk reads: its engine starts with 8 node sectors of 128.
const uint16_t kLargestNode = 1024;

// A whole record of the old data file, read from there when needed rather
// than copied: a large set holds millions.
struct Rec {
  uint32_t old_pos = 0;
  uint32_t new_pos = 0;
  uint16_t length = 0;
  bool keep = true;
  uint32_t serial = 0;  // the serial number it was given (0: it keeps its own)
};

std::string describe(const ToolSchema& schema, const std::string& b, uint32_t pos) {
  const unsigned char* p = (const unsigned char*)b.data();
  if (schema.name == "FILES") {
    std::string name = b.substr(0, 13);
    name = name.substr(0, name.find('\0'));
    return strf("the record at %u (%s, area %d, subject %d)", pos, render_bytes(name).c_str(),
                (int16_t)le16(p + FR_AREA), (int16_t)le16(p + FR_SUBJECT));
  }
  std::string kw = b.substr(8);
  kw = kw.substr(0, kw.find('\0'));
  return strf("the keyword record at %u (%s, serial %u)", pos, render_bytes(kw).c_str(),
              le32((const uint8_t*)p + 4));
}

FileSetDef set_def(const ToolSchema& schema) {
  FileSetDef def;
  if (schema.name == "FILES")
    files_set_def(def, "", false);
  else
    filekey_set_def(def, "", false);
  return def;
}

// Offset of the serial-number field the engine fills (-1: none).
int serial_field(const ToolSchema& schema) {
  for (const ToolIndex& ix : schema.indexes)
    for (const ToolSegment& seg : ix.segments)
      if ((seg.mode & 0x0F) == 3) return seg.offset;
  return -1;
}

TreeShape shape_of(const FileHeader& h, uint16_t node_size, uint8_t member, double fill) {
  TreeShape s;
  s.node_size = node_size;
  s.key_length = h.key_length;
  s.key_type = h.key_type;
  s.duplicates = h.duplicates == 1;
  s.leaf_max_bytes = h.leaf_max_bytes;
  s.branch_max_bytes = h.branch_max_bytes;
  s.leaf_high_slot = h.leaf_high_slot;
  s.member = member;
  s.fill = fill;
  return s;
}

// Whether the header at 0 is one the engine could have written for this set
// (the schema's fixed fields); the others are weighed against the data.
bool data_header_sane(const FileImage& dat, const ToolSchema& schema, FileHeader& h) {
  if (dat.bytes.size() < ISAM_HEADER_SIZE) return false;
  header_decode(dat.bytes.data(), h);
  return h.magic == ISAM_MAGIC && h.file_type == FILE_TYPE_VARIABLE && h.record_length == schema.record_length &&
         h.member_count == 0 && h.member_number == 0;
}

// How far the pieces can be followed strictly from start (a header
// position) towards end.
uint64_t piece_reach(const FileImage& dat, uint32_t start, uint32_t end, const PieceRules& rules) {
  std::vector<DataPiece> pieces;
  uint32_t stop = 0;
  std::string why;
  return piece_walk_strict(dat.bytes, start, end, rules, pieces, stop, why) ? end : stop;
}

// The first position from smallest on where a piece header lies that
// leads through a few more to the next (or to the end): where the header
// area ends when no header field can be believed. 0 when there is none.
uint16_t first_piece_chain(const FileImage& dat, uint16_t record_length, uint16_t smallest) {
  const uint64_t end = dat.bytes.size();
  for (uint64_t at = smallest; at <= 0xFFFF && at + VAR_HEADER_SIZE <= end; at++) {
    uint64_t p = at;
    int held = 0;
    while (held < 4 && p + VAR_HEADER_SIZE <= end) {
      uint16_t marker = le16(&dat.bytes[p]), allocated = le16(&dat.bytes[p + 2]), used = le16(&dat.bytes[p + 4]);
      bool ok = (marker == PIECE_ACTIVE && used >= record_length && used <= allocated) ||
                (marker == PIECE_FREE && used == 0) || (marker == PIECE_NODE && used == allocated);
      if (!ok || allocated == 0 || p + VAR_HEADER_SIZE + allocated > end) break;
      p += VAR_HEADER_SIZE + allocated;
      held++;
    }
    if (held == 4 || (held > 0 && p == end)) return (uint16_t)at;
  }
  return 0;
}

// The node size of the data file as its pieces show it: the header area is
// one node long, so the first piece header lies at the node size, and the
// pieces of the free-space index are node-sized. Of the header's value, the
// index file's and the usual sizes, the one whose pieces lead furthest; the
// header's value when it leads as far as any. When none leads to a single
// piece, the first place from which pieces follow each other. 0 when there
// is none.
uint16_t data_node_size(const FileImage& dat, uint16_t header_ns, uint16_t index_ns, uint16_t record_length,
                        uint16_t smallest) {
  const uint16_t candidates[] = {header_ns, index_ns, 1024, 512, 256, 128, 2048, 4096, 8192};
  const uint32_t end = (uint32_t)std::min<uint64_t>(dat.bytes.size(), 0xFFFFFFFFu);
  uint16_t best = 0;
  uint64_t best_reach = 0;
  for (uint16_t c : candidates) {
    if (c < smallest || (uint64_t)c + VAR_HEADER_SIZE > end) continue;
    uint64_t reach = piece_reach(dat, c, end, {record_length, c});
    if (reach > c && reach > best_reach) {
      best = c;
      best_reach = reach;
    }
  }
  return best != 0 ? best : first_piece_chain(dat, record_length, smallest);
}

// What the old index file says the set held: the record positions named
// by its trees that can be walked without a fault, wherever their nodes
// lie. readable only when one of them is an index that has a key for every
// record.
struct OldIndex {
  bool readable = false;
  uint16_t node_size = 0;  // the node size under which its trees walk
  std::vector<uint32_t> positions;  // ascending, each once
};

// Walks the trees of the old index file as if its nodes were node_size
// bytes long.
OldIndex walk_old_index(const ToolSchema& schema, const FileImage& idx, uint16_t node_size) {
  OldIndex o;
  o.node_size = node_size;
  const uint32_t first = ISAM_HEADER_SIZE * (uint32_t)schema.indexes.size();
  for (size_t m = 0; m < schema.indexes.size(); m++) {
    const ToolIndex& ix = schema.indexes[m];
    FileHeader mh;
    if (!image_header(idx, ISAM_HEADER_SIZE * m, mh)) continue;
    if (mh.member_number != m || mh.key_length != ix.key_length || (mh.duplicates == 1) != ix.duplicates) continue;
    TreeSpec t;
    t.img = &idx;
    t.root = mh.root;
    t.key_type = mh.key_type;
    t.duplicates = ix.duplicates;
    t.key_length = mh.key_length;
    t.leaf_high_slot = mh.leaf_high_slot;
    t.member = (int)m;
    t.node_size = node_size;
    t.node_ok = [&](uint32_t pos, std::string& why) {
      if (pos < first) return why = "inside the header area", false;
      if (!image_has(idx, pos, node_size)) return why = "beyond the end of the file", false;
      return true;
    };
    if (t.root != 0 && tree_high_slot_offset(t) < 0) continue;
    CheckReport rep;
    std::set<uint32_t> nodes;
    std::vector<TreeEntry> entries;
    tree_walk(t, rep, nodes, entries);
    if (!rep.problems.empty()) continue;
    for (const TreeEntry& e : entries) o.positions.push_back(e.record);
    if (!ix.null_key) o.readable = true;
  }
  std::sort(o.positions.begin(), o.positions.end());
  o.positions.erase(std::unique(o.positions.begin(), o.positions.end()), o.positions.end());
  return o;
}

// The old index file as far as it can be read: under the node size its
// header gives, or, when that byte is damaged, under the first of the data
// file's node size and the usual sizes whose trees walk.
OldIndex read_old_index(const ToolSchema& schema, const FileImage* idx, uint16_t data_ns) {
  if (!idx) return OldIndex();
  FileHeader host;
  uint16_t header_ns = image_header(*idx, 0, host) ? host.node_size : 0;
  const uint16_t candidates[] = {header_ns, data_ns, 1024, 512, 256, 128, 2048, 4096, 8192};
  for (uint16_t ns : candidates) {
    if (ns <= NODE_HEADER_SIZE) continue;
    OldIndex o = walk_old_index(schema, *idx, ns);
    if (o.readable) return o;
  }
  return OldIndex();
}

void write_piece_header(std::vector<unsigned char>& b, uint32_t pos, uint16_t marker, uint16_t allocated,
                        uint16_t used) {
  VarHeader v{marker, allocated, used};
  var_header_encode(v, &b[pos - VAR_HEADER_SIZE]);
}

// The capacity fields of a member: where its nodes split and where the
// leaf high key lies.
void take_capacity(FileHeader& to, const FileHeader& from) {
  to.leaf_max_bytes = from.leaf_max_bytes;
  to.branch_max_bytes = from.branch_max_bytes;
  to.leaf_high_slot = from.leaf_high_slot;
  to.branch_high_slot = from.branch_high_slot;
}

// The bytes the engine carries through every header write unchanged.
void take_reserved(FileHeader& to, const FileHeader& from) {
  std::copy(std::begin(from.reserved12), std::end(from.reserved12), to.reserved12);
  to.reserved19 = from.reserved19;
  std::copy(std::begin(from.reserved44), std::end(from.reserved44), to.reserved44);
}

void note_change(RebuildResult& r, const char* what, unsigned now, unsigned was) {
  if (now != was) r.fixed.push_back(strf("%s: %u (was %u)", what, now, was));
}

// What the phases of one rebuild or salvage share.
struct Work {
  const ToolSchema& schema;
  const FileImage& dat;
  const FileImage* idx;
  const RebuildOptions& o;
  RebuildResult& r;
  FileSetDef def;
  FileHeader old;           // the old data header as read (zeros when too short)
  bool sane = false;        // it has the fixed fields of this set's data file
  FileHeader dh;            // the new data header
  uint16_t ns = 0;          // the data file's node size
  bool ns_found = false;    // the pieces showed it
  std::vector<DataPiece> pieces;
  std::vector<Rec> recs;
  long listed_lost = 0;     // records among what was listed as lost
  uint32_t last_serial = 0;
  OldIndex old_index;       // what the old index file still says
  int sf = -1;              // offset of the serial number the engine fills (-1: none)
};

// The bytes of a record as the new files hold them: as read, with the
// serial number it was given put in. Held in scratch.
const std::string& rec_bytes(const Work& w, const Rec& rec, std::string& scratch) {
  scratch.assign((const char*)w.dat.bytes.data() + rec.old_pos, rec.length);
  if (rec.serial != 0) put_le32((uint8_t*)scratch.data() + w.sf, rec.serial);
  return scratch;
}

// The new data header: the fields the set fixes from the schema, the node
// size from where the pieces lie, the free-space index's capacity from the
// old header when it fits that node size. False with why when the data
// file cannot be used.
bool settle_data_header(Work& w, std::string& why) {
  const FileImage& dat = w.dat;
  w.sane = data_header_sane(dat, w.schema, w.old);
  if (!w.sane && !w.o.salvage) {
    why = "its header is not that of a variable-length data file of this set (try salvage)";
    return false;
  }
  uint16_t index_ns = 0;
  FileHeader ih;
  if (w.idx && image_header(*w.idx, 0, ih) && ih.magic == ISAM_MAGIC) index_ns = ih.node_size;
  uint16_t header_ns = dat.bytes.size() >= ISAM_HEADER_SIZE ? w.old.node_size : 0;
  w.ns = data_node_size(dat, header_ns, index_ns, (uint16_t)w.schema.record_length, 128);
  w.ns_found = w.ns != 0;
  if (!w.ns_found) {
    if (!w.o.salvage) {
      why = strf("no piece lies where its node size %u puts the first (try salvage)", header_ns);
      return false;
    }
    w.ns = kDefaultNodeSize;
  }
  FileHeader fresh;
  std::vector<FileHeader> unused;
  IsamCreateOptions co;
  co.node_size = w.ns;
  if (isam_set_headers(w.def, co, fresh, unused) != 0) {
    why = strf("node size %u is too small for this set", w.ns);
    return false;
  }
  w.dh = fresh;
  if (!w.sane) {
    w.r.fixed.push_back("the data file's header could not be used: a new one was made");
    return true;
  }
  const FileHeader& old = w.old;
  take_reserved(w.dh, old);
  w.dh.logical_end = old.logical_end;
  w.dh.update_flag = old.update_flag;
  note_change(w.r, "the data file's node size", w.ns, old.node_size);
  note_change(w.r, "the data file's extension size", fresh.extension_size, old.extension_size);
  FileHeader kept = fresh;
  take_capacity(kept, old);
  if (old.key_length != fresh.key_length || old.duplicates != fresh.duplicates ||
      (old.key_type & ~KEY_IGNORED_BIT) != fresh.key_type || !tree_shape_usable(shape_of(kept, w.ns, 0, w.o.fill)))
    w.r.fixed.push_back("the free-space index's header fields were made afresh");
  else
    take_capacity(w.dh, old);
  return true;
}

// The pieces of the data file: followed strictly up to the logical end
// (rebuild), or past every break to the end of the file (salvage).
bool gather_pieces(Work& w, std::string& why) {
  const PieceRules rules{w.dh.record_length, w.ns_found ? w.ns : (uint16_t)0};
  if (!w.o.salvage) {
    uint64_t end = (uint64_t)w.dh.logical_end + 1;
    if (end < w.ns) {
      why = strf("its logical end %u lies inside the %u-byte header area (try salvage)", w.dh.logical_end, w.ns);
      return false;
    }
    uint32_t stop = 0;
    std::string fault;
    if (!piece_walk_strict(w.dat.bytes, w.ns, (uint32_t)end, rules, w.pieces, stop, fault)) {
      why = strf("its pieces cannot be followed past %u: %s (use salvage)", stop, fault.c_str());
      return false;
    }
    return true;
  }
  std::vector<PieceLoss> losses;
  uint32_t start = w.ns_found ? (uint32_t)w.ns : (uint32_t)ISAM_HEADER_SIZE;
  uint32_t end = (uint32_t)std::min<uint64_t>(w.dat.bytes.size(), 0xFFFFFFFFu);
  piece_walk_salvage(w.dat.bytes, start, end, rules, w.pieces, losses);
  // A file shorter than its header's logical end lost its end (a copy that
  // stopped early), even when it stops right between two pieces.
  if (w.sane && (uint64_t)w.old.logical_end + 1 > w.dat.bytes.size()) {
    w.r.lost.push_back(strf("%llu bytes at %zu: the file ends there, short of its logical end %u",
                            (unsigned long long)((uint64_t)w.old.logical_end + 1 - w.dat.bytes.size()),
                            w.dat.bytes.size(), w.old.logical_end));
    w.listed_lost++;
  }
  for (const PieceLoss& l : losses) {
    w.r.lost.push_back(strf("%u bytes at %u: %s", l.length, l.pos, l.why.c_str()));
    // A stretch skipped whole as one free or node piece held no record;
    // otherwise it held at least one, and one more per record header in it.
    const uint64_t stretch_end = (uint64_t)l.pos + l.length;
    uint16_t marker = (uint64_t)l.pos + 2 <= w.dat.bytes.size() ? le16(&w.dat.bytes[l.pos]) : 0;
    long held = 0;
    for (uint64_t at = l.pos; at + 2 <= stretch_end; at++)
      if (le16(&w.dat.bytes[at]) == PIECE_ACTIVE) held++;
    if (marker != PIECE_FREE && marker != PIECE_NODE) held = std::max(held, 1L);
    w.listed_lost += held;
  }
  return true;
}

// The records whose sizes hold; the others are listed as lost.
void whole_records(Work& w) {
  const uint16_t fixed = w.dh.record_length;
  for (const DataPiece& p : w.pieces) {
    if (p.marker != PIECE_ACTIVE) continue;
    if (p.used < fixed || p.used > p.allocated) {
      w.r.lost.push_back(strf("the record at %u: %s", p.pos,
                              p.used < fixed ? strf("%u bytes, shorter than its fixed part of %u", p.used, fixed).c_str()
                                             : strf("%u bytes in a piece of %u", p.used, p.allocated).c_str()));
      w.listed_lost++;
      continue;
    }
    Rec rec;
    rec.old_pos = rec.new_pos = p.pos;
    rec.length = p.used;
    w.recs.push_back(rec);
  }
  w.r.records_found = (long)w.recs.size();
}

// Serial numbers: the header's counter covers every serial held; a record
// without one gets the next.
void settle_serials(Work& w) {
  w.last_serial = w.sane ? w.old.serial_number : 0;
  const int sf = w.sf;
  if (sf < 0) return;
  const uint8_t* data = w.dat.bytes.data();
  for (const Rec& rec : w.recs) w.last_serial = std::max(w.last_serial, le32(data + rec.old_pos + sf));
  if (w.sane && w.last_serial != w.old.serial_number)
    w.r.fixed.push_back(strf("last serial number handed out: %u (was %u)", w.last_serial, w.old.serial_number));
  std::string scratch;
  for (Rec& rec : w.recs) {
    if (le32(data + rec.old_pos + sf) != 0) continue;
    rec.serial = ++w.last_serial;
    w.r.fixed.push_back(strf("%s had serial number 0; it now has %u",
                             describe(w.schema, rec_bytes(w, rec, scratch), rec.old_pos).c_str(), w.last_serial));
  }
}

// Records that must go: keywords of no file, repeated keywords of one file,
// and records whose key another record of a unique index holds.
void drop_unwanted(Work& w) {
  const ToolSchema& schema = w.schema;
  std::vector<Rec>& recs = w.recs;
  std::string scratch;
  std::vector<size_t> order(recs.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = w.o.keep_last ? order.size() - 1 - i : i;
  if (w.o.drop_orphans && schema.name == "FILEKEY") {
    std::map<std::string, uint32_t> seen;
    for (size_t i : order) {
      Rec& rec = recs[i];
      const std::string& bytes = rec_bytes(w, rec, scratch);
      uint32_t serial = le32((const uint8_t*)bytes.data() + 4);
      if (w.o.file_serials && !w.o.file_serials->count(serial)) {
        rec.keep = false;
        w.r.dropped.push_back(strf("%s: no file record has serial %u",
                                   describe(schema, bytes, rec.old_pos).c_str(), serial));
        continue;
      }
      std::string kw = bytes.substr(8);
      kw = kw.substr(0, kw.find('\0'));
      auto [it, fresh] = seen.emplace(bytes.substr(4, 4) + kw, rec.old_pos);
      if (!fresh) {
        rec.keep = false;
        w.r.dropped.push_back(strf("%s: the file already has this keyword in the record at %u",
                                   describe(schema, bytes, rec.old_pos).c_str(), it->second));
      }
    }
  }
  std::vector<std::map<std::string, uint32_t>> taken(schema.indexes.size());
  for (size_t i : order) {
    Rec& rec = recs[i];
    if (!rec.keep) continue;
    const std::string& bytes = rec_bytes(w, rec, scratch);
    std::vector<std::string> keys(schema.indexes.size());
    for (size_t m = 0; m < schema.indexes.size() && rec.keep; m++) {
      const ToolIndex& ix = schema.indexes[m];
      std::string why;
      if (ix.duplicates || !tool_key_build(ix, w.dh.record_length, bytes, 0, keys[m], why)) continue;
      auto it = taken[m].find(keys[m]);
      if (it != taken[m].end()) {
        rec.keep = false;
        w.r.dropped.push_back(strf("%s: its %s key is already held by the record at %u",
                                   describe(schema, bytes, rec.old_pos).c_str(), ix.name.c_str(), it->second));
      }
    }
    if (!rec.keep) continue;
    for (size_t m = 0; m < schema.indexes.size(); m++)
      if (!keys[m].empty()) taken[m].emplace(keys[m], rec.old_pos);
  }
}

// Rebuild: the old file up to its logical end, every piece that holds no
// kept record made free space (runs joined while the size fits). Returns
// the free-space keys.
std::vector<TreeKey> data_in_place(Work& w) {
  std::vector<unsigned char>& out = w.r.dat;
  std::vector<TreeKey> free_keys;
  out.assign(w.dat.bytes.begin(), w.dat.bytes.begin() + (size_t)w.dh.logical_end + 1);
  size_t next = 0;  // the records lie in the order of their pieces
  uint32_t run = 0, run_end = 0;
  auto close_run = [&]() {
    if (run == 0) return;
    uint16_t size = (uint16_t)(run_end - run);
    write_piece_header(out, run, PIECE_FREE, size, 0);
    std::string k(6, '\0');
    put_be16((uint8_t*)k.data(), size);
    put_be32((uint8_t*)k.data() + 2, run);
    free_keys.push_back({k, run});
    run = 0;
  };
  long old_nodes = 0;
  for (const DataPiece& p : w.pieces) {
    while (next < w.recs.size() && w.recs[next].old_pos < p.pos) next++;
    bool record = next < w.recs.size() && w.recs[next].old_pos == p.pos && w.recs[next].keep;
    if (record) {
      close_run();
      const Rec& rec = w.recs[next];
      if (rec.serial != 0) put_le32(&out[rec.new_pos + w.sf], rec.serial);
      continue;
    }
    if (p.marker == PIECE_NODE) old_nodes++;
    uint32_t end = p.pos + p.allocated;
    if (run != 0 && (uint64_t)end - run <= 0xFFFF) {
      run_end = end;
      continue;
    }
    close_run();
    run = p.pos;
    run_end = end;
  }
  close_run();
  if (old_nodes > 0)
    w.r.fixed.push_back(strf("%ld node piece%s of the old free-space index became free space", old_nodes,
                             old_nodes == 1 ? "" : "s"));
  return free_keys;
}

// Salvage: a header area, then every kept record one after the other.
bool data_compacted(Work& w, std::string& why) {
  std::vector<unsigned char>& out = w.r.dat;
  out.assign(w.ns, 0);
  if (w.sane) std::copy(w.dat.bytes.begin(), w.dat.bytes.begin() + std::min<size_t>(w.ns, w.dat.bytes.size()), out.begin());
  std::string scratch;
  for (Rec& rec : w.recs) {
    if (!rec.keep) continue;
    const std::string& bytes = rec_bytes(w, rec, scratch);
    uint64_t at = out.size() + VAR_HEADER_SIZE;
    if (at + bytes.size() > 0xFFFFFFF0ull) {
      why = "the records do not fit a data file";
      return false;
    }
    rec.new_pos = (uint32_t)at;
    out.resize(at + bytes.size());
    write_piece_header(out, rec.new_pos, PIECE_ACTIVE, (uint16_t)bytes.size(), (uint16_t)bytes.size());
    std::copy(bytes.begin(), bytes.end(), out.begin() + rec.new_pos);
  }
  return true;
}

// The new data file: its pieces, its free-space index after them, and its
// header.
bool write_data_file(Work& w, std::string& why) {
  std::vector<unsigned char>& out = w.r.dat;
  std::vector<TreeKey> free_keys;
  if (!w.o.salvage)
    free_keys = data_in_place(w);
  else if (!data_compacted(w, why))
    return false;
  const uint16_t ns = w.ns;
  FileHeader& dh = w.dh;
  TreeShape fs = shape_of(dh, ns, 0, w.o.fill);
  std::sort(free_keys.begin(), free_keys.end(),
            [&](const TreeKey& a, const TreeKey& b) { return tree_key_less(fs.key_type, a.key, b.key); });
  w.r.free_pieces = (long)free_keys.size();
  TreeOut ft;
  const uint32_t node_base = (uint32_t)out.size();
  auto fs_place = [&](size_t k) { return node_base + (uint32_t)(k * (ns + VAR_HEADER_SIZE)) + VAR_HEADER_SIZE; };
  if (!tree_write(fs, free_keys, fs_place, ft, why)) return false;
  out.resize(node_base + ft.count * (ns + VAR_HEADER_SIZE));
  for (size_t k = 0; k < ft.count; k++) {
    uint32_t at = fs_place(k);
    write_piece_header(out, at, PIECE_NODE, ns, ns);
    std::copy(ft.nodes.begin() + k * ns, ft.nodes.begin() + (k + 1) * ns, out.begin() + at);
  }
  long kept = 0;
  for (const Rec& rec : w.recs) kept += rec.keep ? 1 : 0;
  w.r.records_kept = kept;
  if (w.sane && dh.update_flag != 0)
    w.r.fixed.push_back(strf("the data file's update flag 0x%02X was cleared", dh.update_flag));
  dh.update_flag = 0;
  dh.root = ft.root;
  dh.free_head = 0;
  dh.logical_end = (uint32_t)out.size() - 1;
  dh.physical_end = dh.logical_end;
  dh.serial_number = w.last_serial;
  dh.active_records = (uint32_t)kept;
  header_encode(dh, out.data());
  w.r.written.push_back(strf("data file: %ld records, %ld free pieces, free-space index of %zu node%s", kept,
                             w.r.free_pieces, ft.count, ft.count == 1 ? "" : "s"));
  return true;
}

// Node size of the new index file: the one the old index file's trees
// walk under, when zanchk's node buffers hold such nodes and the set's
// indexes fit it; otherwise the data file's, within the same bound.
uint16_t index_node_size(const Work& w) {
  uint16_t ins = std::min(w.ns, kLargestNode);
  uint16_t old = w.old_index.readable ? w.old_index.node_size : 0;
  if (old < 128 || old > kLargestNode) return ins;
  FileHeader fresh;
  std::vector<FileHeader> members;
  IsamCreateOptions co;
  co.node_size = old;
  return isam_set_headers(w.def, co, fresh, members) == 0 ? old : ins;
}

// The new index file: every member's header from the schema (capacity kept
// from the old header when it fits), every tree written afresh.
bool write_index_file(Work& w, std::string& why) {
  const ToolSchema& schema = w.schema;
  const size_t nidx = schema.indexes.size();
  uint16_t ins = index_node_size(w);
  FileHeader fresh_dh;
  std::vector<FileHeader> members;
  IsamCreateOptions co;
  co.node_size = ins;
  if (isam_set_headers(w.def, co, fresh_dh, members) != 0) {
    why = strf("node size %u is too small for this set's indexes", ins);
    return false;
  }
  for (size_t m = 0; m < nidx && w.idx; m++) {
    FileHeader old;
    bool have = w.idx->bytes.size() >= ISAM_HEADER_SIZE * (m + 1);
    if (have) header_decode(w.idx->bytes.data() + ISAM_HEADER_SIZE * m, old);
    FileHeader& h = members[m];
    FileHeader kept = h;
    if (have) take_capacity(kept, old);
    bool same = have && old.magic == h.magic && old.file_type == h.file_type && old.key_length == h.key_length &&
                old.duplicates == h.duplicates && (old.key_type & ~KEY_IGNORED_BIT) == h.key_type &&
                old.member_number == h.member_number && (m != 0 || (old.node_size == ins && old.member_count == h.member_count));
    if (have) take_reserved(h, old);
    if (have && tree_shape_usable(shape_of(kept, ins, (uint8_t)m, w.o.fill))) take_capacity(h, old);
    else same = false;
    if (!same) w.r.fixed.push_back(strf("index %s: its header was made afresh", schema.indexes[m].name.c_str()));
  }
  std::vector<unsigned char>& xo = w.r.idx;
  xo.assign(ISAM_HEADER_SIZE * nidx, 0);
  std::string scratch, key, fault;
  for (size_t m = 0; m < nidx; m++) {
    const ToolIndex& ix = schema.indexes[m];
    // One flat array of the keys, not a string each: millions of them.
    FlatKeys keys;
    keys.width = members[m].key_length;
    keys.bytes.reserve((size_t)w.r.records_kept * keys.width);
    keys.records.reserve((size_t)w.r.records_kept);
    for (const Rec& rec : w.recs) {
      if (!rec.keep) continue;
      if (!tool_key_build(ix, w.dh.record_length, rec_bytes(w, rec, scratch), rec.new_pos, key, fault)) continue;
      if (key.size() != keys.width) {
        why = "index " + ix.name + ": a key is not as long as the index's keys";
        return false;
      }
      keys.bytes.insert(keys.bytes.end(), key.begin(), key.end());
      keys.records.push_back(rec.new_pos);
    }
    flat_keys_sort(members[m].key_type, keys);
    TreeOut t;
    const uint32_t base = (uint32_t)xo.size();
    if (!tree_write(shape_of(members[m], ins, (uint8_t)m, w.o.fill), keys,
                    [&](size_t k) { return base + (uint32_t)(k * ins); }, t, why)) {
      why = "index " + ix.name + ": " + why;
      return false;
    }
    const size_t written = keys.size();
    keys = FlatKeys();  // let go of the keys before the file grows
    if (m == 0) xo.reserve(xo.size() + t.count * ins * nidx);  // a guess: the first index is usually the largest
    xo.insert(xo.end(), t.nodes.begin(), t.nodes.begin() + t.count * ins);
    members[m].root = t.root;
    w.r.written.push_back(strf("index %s: %zu keys, %d level%s, %zu node%s", ix.name.c_str(), written, t.levels,
                               t.levels == 1 ? "" : "s", t.count, t.count == 1 ? "" : "s"));
  }
  FileHeader& host = members[0];
  host.free_head = 0;
  host.logical_end = (uint32_t)xo.size() - 1;
  host.physical_end = host.logical_end;
  for (size_t m = 0; m < nidx; m++) {
    members[m].update_flag = 0;
    header_encode(members[m], xo.data() + ISAM_HEADER_SIZE * m);
  }
  return true;
}

// Records of the old data that did not come through: when the old index
// file can be read, the records it names that were not found whole;
// otherwise those counted among what was listed as lost.
long count_lost(const Work& w) {
  if (!w.old_index.readable) return w.listed_lost;
  // Both ascending: the records lie in the order of their pieces.
  long lost = 0;
  size_t next = 0;
  for (uint32_t pos : w.old_index.positions) {
    while (next < w.recs.size() && w.recs[next].old_pos < pos) next++;
    lost += next < w.recs.size() && w.recs[next].old_pos == pos ? 0 : 1;
  }
  return lost;
}

}  // namespace

int rebuild_images(const ToolSchema& schema, const FileImage& dat, const FileImage* idx, const RebuildOptions& o,
                   RebuildResult& r, std::string& why) {
  Work w{schema, dat, idx, o, r, set_def(schema), {}, false, {}, 0, false, {}, {}, 0, 0, {}, serial_field(schema)};
  if (!settle_data_header(w, why) || !gather_pieces(w, why)) return 3;
  w.old_index = read_old_index(schema, idx, w.ns);
  whole_records(w);
  if (o.salvage && w.recs.empty() && !w.sane && !w.ns_found) {
    why = "no record could be found in it";
    return 3;
  }
  settle_serials(w);
  drop_unwanted(w);
  if (!write_data_file(w, why) || !write_index_file(w, why)) return 3;
  r.records_lost = count_lost(w);
  return 0;
}
