#include "tools/rebuild_set.h"

#include <algorithm>
#include <map>

#include "store/filebase_schema.h"
#include "store/isam_create.h"
#include "store/isam_format.h"
#include "tools/check_report.h"
#include "tools/piece_walk.h"
#include "tools/tool_keys.h"
#include "tools/tree_writer.h"

namespace {

const uint16_t kDefaultNodeSize = 1024;
// Largest node zanchk reads: its engine starts with 8 node sectors of 128.
const uint16_t kLargestNode = 1024;

struct Rec {
  uint32_t old_pos = 0;
  uint32_t new_pos = 0;
  std::string bytes;
  bool keep = true;
};

std::string describe(const ToolSchema& schema, const std::string& b, uint32_t pos) {
  const unsigned char* p = (const unsigned char*)b.data();
  if (schema.name == "FILES") {
    std::string name = b.substr(0, 13);
    name = name.substr(0, name.find('\0'));
    return strf("the record at %u (%s, area %d, subject %d)", pos, render_bytes(name).c_str(),
                (int16_t)(p[19] | (p[20] << 8)), (int16_t)(p[13] | (p[14] << 8)));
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

bool data_header_sane(const FileImage& dat, const ToolSchema& schema, FileHeader& h) {
  if (dat.bytes.size() < ISAM_HEADER_SIZE) return false;
  header_decode(dat.bytes.data(), h);
  return h.magic == ISAM_MAGIC && h.file_type == FILE_TYPE_VARIABLE && h.record_length == schema.record_length &&
         h.node_size >= 64 && h.member_count == 0 && h.member_number == 0;
}

// First believable piece header when the data header cannot say where the
// pieces start: the usual header-area sizes first, then every position.
uint32_t guess_start(const FileImage& dat) {
  const uint32_t sizes[] = {1024, 512, 2048, 4096, 256, 128, 8192};
  for (uint32_t s : sizes) {
    if (s + VAR_HEADER_SIZE > dat.bytes.size()) continue;
    uint16_t m = le16(&dat.bytes[s]);
    if (m == PIECE_ACTIVE || m == PIECE_FREE || m == PIECE_NODE) return s;
  }
  return ISAM_HEADER_SIZE;
}

bool index_member_fits(const FileImage& idx, size_t m, const ToolIndex& ix, uint16_t node_size, double fill,
                       FileHeader& h) {
  if (idx.bytes.size() < ISAM_HEADER_SIZE * (m + 1)) return false;
  header_decode(idx.bytes.data() + ISAM_HEADER_SIZE * m, h);
  int kt = h.key_type & ~KEY_IGNORED_BIT;
  if (h.magic != ISAM_MAGIC || h.file_type != FILE_TYPE_INDEX || h.member_number != m) return false;
  if (h.key_length != ix.key_length || (h.duplicates == 1) != ix.duplicates) return false;
  if (kt != 0 && kt != 1 && kt != 4 && kt != 8 && kt != 12) return false;
  if (m == 0 && h.node_size != node_size) return false;
  return tree_shape_usable(shape_of(h, node_size, (uint8_t)m, fill));
}

void write_piece_header(std::vector<unsigned char>& b, uint32_t pos, uint16_t marker, uint16_t allocated,
                        uint16_t used) {
  VarHeader v{marker, allocated, used};
  var_header_encode(v, &b[pos - VAR_HEADER_SIZE]);
}

}  // namespace

int rebuild_images(const ToolSchema& schema, const FileImage& dat, const FileImage* idx, const RebuildOptions& o,
                   RebuildResult& r, std::string& why) {
  const FileSetDef def = set_def(schema);
  FileHeader dh;
  bool sane = data_header_sane(dat, schema, dh);
  if (!sane && !o.salvage) {
    why = "its header is not that of a variable-length data file of this set (try salvage)";
    return 3;
  }
  if (!sane) {
    std::vector<FileHeader> unused;
    IsamCreateOptions co;
    co.node_size = kDefaultNodeSize;
    isam_set_headers(def, co, dh, unused);
    r.fixed.push_back("the data file's header could not be used: a new one was made");
  }
  const uint16_t ns = dh.node_size;
  PieceRules rules{dh.record_length, sane ? ns : (uint16_t)0};

  // The pieces.
  std::vector<DataPiece> pieces;
  if (!o.salvage) {
    uint64_t end = (uint64_t)dh.logical_end + 1;
    if (end < ns) {
      why = strf("its logical end %u lies inside the %u-byte header area (try salvage)", dh.logical_end, ns);
      return 3;
    }
    uint32_t stop = 0;
    std::string w;
    if (!piece_walk_strict(dat.bytes, ns, (uint32_t)end, rules, pieces, stop, w)) {
      why = strf("its pieces cannot be followed past %u: %s (use salvage)", stop, w.c_str());
      return 3;
    }
  } else {
    std::vector<PieceLoss> losses;
    uint32_t start = sane ? ns : guess_start(dat);
    uint32_t end = (uint32_t)std::min<uint64_t>(dat.bytes.size(), 0xFFFFFFFFu);
    piece_walk_salvage(dat.bytes, start, end, rules, pieces, losses);
    for (const PieceLoss& l : losses)
      r.lost.push_back(strf("%u bytes at %u: %s", l.length, l.pos, l.why.c_str()));
  }

  // Whole records.
  std::vector<Rec> recs;
  for (const DataPiece& p : pieces) {
    if (p.marker != PIECE_ACTIVE) continue;
    if (p.used < dh.record_length || p.used > p.allocated) {
      r.lost.push_back(strf("the record at %u: %s", p.pos,
                            p.used < dh.record_length
                                ? strf("%u bytes, shorter than its fixed part of %u", p.used, dh.record_length).c_str()
                                : strf("%u bytes in a piece of %u", p.used, p.allocated).c_str()));
      continue;
    }
    Rec rec;
    rec.old_pos = rec.new_pos = p.pos;
    rec.bytes.assign((const char*)dat.bytes.data() + p.pos, p.used);
    recs.push_back(std::move(rec));
  }
  r.records_found = (long)recs.size();
  if (o.salvage && recs.empty() && !sane) {
    why = "no record could be found in it";
    return 3;
  }

  // Serial numbers: the header's counter covers every serial held; a
  // record without one gets the next.
  uint32_t last_serial = sane ? dh.serial_number : 0;
  int sf = serial_field(schema);
  if (sf >= 0) {
    for (const Rec& rec : recs) last_serial = std::max(last_serial, le32((const uint8_t*)rec.bytes.data() + sf));
    if (sane && last_serial != dh.serial_number)
      r.fixed.push_back(strf("last serial number handed out: %u (was %u)", last_serial, dh.serial_number));
    for (Rec& rec : recs) {
      if (le32((const uint8_t*)rec.bytes.data() + sf) != 0) continue;
      put_le32((uint8_t*)rec.bytes.data() + sf, ++last_serial);
      r.fixed.push_back(strf("%s had serial number 0; it now has %u", describe(schema, rec.bytes, rec.old_pos).c_str(),
                             last_serial));
    }
  }

  // Records that must go: keywords of no file, repeated keywords of one
  // file, and records whose key another record of a unique index holds.
  std::vector<size_t> order(recs.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = o.keep_last ? order.size() - 1 - i : i;
  if (o.drop_orphans && schema.name == "FILEKEY") {
    std::map<std::string, uint32_t> seen;
    for (size_t i : order) {
      Rec& rec = recs[i];
      uint32_t serial = le32((const uint8_t*)rec.bytes.data() + 4);
      if (o.file_serials && !o.file_serials->count(serial)) {
        rec.keep = false;
        r.dropped.push_back(strf("%s: no file record has serial %u", describe(schema, rec.bytes, rec.old_pos).c_str(),
                                 serial));
        continue;
      }
      std::string kw = rec.bytes.substr(8);
      kw = kw.substr(0, kw.find('\0'));
      auto [it, fresh] = seen.emplace(rec.bytes.substr(4, 4) + kw, rec.old_pos);
      if (!fresh) {
        rec.keep = false;
        r.dropped.push_back(strf("%s: the file already has this keyword in the record at %u",
                                 describe(schema, rec.bytes, rec.old_pos).c_str(), it->second));
      }
    }
  }
  std::vector<std::map<std::string, uint32_t>> taken(schema.indexes.size());
  for (size_t i : order) {
    Rec& rec = recs[i];
    if (!rec.keep) continue;
    std::vector<std::string> keys(schema.indexes.size());
    for (size_t m = 0; m < schema.indexes.size() && rec.keep; m++) {
      const ToolIndex& ix = schema.indexes[m];
      std::string w;
      if (ix.duplicates || !tool_key_build(ix, dh.record_length, rec.bytes, 0, keys[m], w)) continue;
      auto it = taken[m].find(keys[m]);
      if (it != taken[m].end()) {
        rec.keep = false;
        r.dropped.push_back(strf("%s: its %s key is already held by the record at %u",
                                 describe(schema, rec.bytes, rec.old_pos).c_str(), ix.name.c_str(), it->second));
      }
    }
    if (!rec.keep) continue;
    for (size_t m = 0; m < schema.indexes.size(); m++)
      if (!keys[m].empty()) taken[m].emplace(keys[m], rec.old_pos);
  }

  // The data file's free-space index shape.
  FileHeader fresh_dh;
  std::vector<FileHeader> fresh_members;
  {
    IsamCreateOptions co;
    co.node_size = ns;
    if (isam_set_headers(def, co, fresh_dh, fresh_members) != 0) {
      why = strf("node size %u is too small for this set", ns);
      return 3;
    }
  }
  TreeShape fs = shape_of(dh, ns, 0, o.fill);
  if (dh.key_length != 6 || dh.duplicates != 1 || !tree_shape_usable(fs)) {
    dh.key_type = fresh_dh.key_type;
    dh.duplicates = 1;
    dh.key_length = 6;
    dh.leaf_max_bytes = fresh_dh.leaf_max_bytes;
    dh.branch_max_bytes = fresh_dh.branch_max_bytes;
    dh.leaf_high_slot = fresh_dh.leaf_high_slot;
    dh.branch_high_slot = fresh_dh.branch_high_slot;
    fs = shape_of(dh, ns, 0, o.fill);
    if (sane) r.fixed.push_back("the free-space index's header fields were made afresh");
  }

  // The new data file.
  std::vector<unsigned char>& out = r.dat;
  std::vector<TreeKey> free_keys;
  if (!o.salvage) {
    out.assign(dat.bytes.begin(), dat.bytes.begin() + (size_t)dh.logical_end + 1);
    std::map<uint32_t, size_t> by_pos;
    for (size_t i = 0; i < recs.size(); i++) by_pos[recs[i].old_pos] = i;
    // Every piece that holds no kept record becomes free space; runs of
    // free pieces are joined while the size fits.
    uint32_t run = 0, run_end = 0;
    auto close_run = [&]() {
      if (run == 0) return;
      uint16_t size = (uint16_t)(run_end - run);
      write_piece_header(out, run, PIECE_FREE, size, 0);
      std::string k(6, '\0');
      k[0] = (char)(size >> 8);
      k[1] = (char)size;
      put_be32((uint8_t*)k.data() + 2, run);
      free_keys.push_back({k, run});
      run = 0;
    };
    long old_nodes = 0;
    for (const DataPiece& p : pieces) {
      auto it = by_pos.find(p.pos);
      bool record = it != by_pos.end() && recs[it->second].keep;
      if (record) {
        close_run();
        const Rec& rec = recs[it->second];
        std::copy(rec.bytes.begin(), rec.bytes.end(), out.begin() + rec.new_pos);  // a renumbered serial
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
      r.fixed.push_back(strf("%ld node piece%s of the old free-space index became free space", old_nodes,
                              old_nodes == 1 ? "" : "s"));
  } else {
    out.assign(ns, 0);
    if (sane) std::copy(dat.bytes.begin(), dat.bytes.begin() + ns, out.begin());
    for (Rec& rec : recs) {
      if (!rec.keep) continue;
      uint64_t at = out.size() + VAR_HEADER_SIZE;
      if (at + rec.bytes.size() > 0xFFFFFFF0ull) {
        why = "the records do not fit a data file";
        return 3;
      }
      rec.new_pos = (uint32_t)at;
      out.resize(at + rec.bytes.size());
      write_piece_header(out, rec.new_pos, PIECE_ACTIVE, (uint16_t)rec.bytes.size(), (uint16_t)rec.bytes.size());
      std::copy(rec.bytes.begin(), rec.bytes.end(), out.begin() + rec.new_pos);
    }
  }
  std::sort(free_keys.begin(), free_keys.end(),
            [&](const TreeKey& a, const TreeKey& b) { return tree_key_less(fs.key_type, a.key, b.key); });
  r.free_pieces = (long)free_keys.size();
  TreeOut ft;
  const uint32_t node_base = (uint32_t)out.size();
  auto fs_place = [&](size_t k) { return node_base + (uint32_t)(k * (ns + VAR_HEADER_SIZE)) + VAR_HEADER_SIZE; };
  if (!tree_write(fs, free_keys, fs_place, ft, why)) return 3;
  out.resize(node_base + ft.count * (ns + VAR_HEADER_SIZE));
  for (size_t k = 0; k < ft.count; k++) {
    uint32_t at = fs_place(k);
    write_piece_header(out, at, PIECE_NODE, ns, ns);
    std::copy(ft.nodes.begin() + k * ns, ft.nodes.begin() + (k + 1) * ns, out.begin() + at);
  }
  long kept = 0;
  for (const Rec& rec : recs) kept += rec.keep ? 1 : 0;
  r.records_kept = kept;
  if (sane && dh.update_flag != 0) r.fixed.push_back(strf("the data file's update flag 0x%02X was cleared", dh.update_flag));
  dh.update_flag = 0;
  dh.root = ft.root;
  dh.free_head = 0;
  dh.logical_end = (uint32_t)out.size() - 1;
  dh.physical_end = dh.logical_end;
  dh.serial_number = last_serial;
  dh.active_records = (uint32_t)kept;
  header_encode(dh, out.data());
  r.written.push_back(strf("data file: %ld records, %ld free pieces, free-space index of %zu node%s", kept,
                           r.free_pieces, ft.count, ft.count == 1 ? "" : "s"));

  // The new index file.
  size_t nidx = schema.indexes.size();
  uint16_t ins = ns;
  // The old index file's node size stays when its first header is sound
  // as a whole and zanchk's node buffers hold such nodes; otherwise nodes
  // take the data file's node size, within the same bound.
  if (ins > kLargestNode) ins = kLargestNode;
  FileHeader old_host;
  if (idx && idx->bytes.size() >= ISAM_HEADER_SIZE) {
    header_decode(idx->bytes.data(), old_host);
    FileHeader probe;
    if (old_host.member_count + 1u == nidx && old_host.node_size >= 128 && old_host.node_size <= kLargestNode &&
        index_member_fits(*idx, 0, schema.indexes[0], old_host.node_size, o.fill, probe))
      ins = old_host.node_size;
  }
  IsamCreateOptions co;
  co.node_size = ins;
  if (isam_set_headers(def, co, fresh_dh, fresh_members) != 0) {
    co.node_size = ins = ns;
    isam_set_headers(def, co, fresh_dh, fresh_members);
  }
  std::vector<FileHeader> members(nidx);
  for (size_t m = 0; m < nidx; m++) {
    if (idx && index_member_fits(*idx, m, schema.indexes[m], ins, o.fill, members[m])) continue;
    members[m] = fresh_members[m];
    if (idx) r.fixed.push_back(strf("index %s: its header was made afresh", schema.indexes[m].name.c_str()));
  }
  std::vector<unsigned char>& xo = r.idx;
  xo.assign(ISAM_HEADER_SIZE * nidx, 0);
  for (size_t m = 0; m < nidx; m++) {
    const ToolIndex& ix = schema.indexes[m];
    std::vector<TreeKey> keys;
    keys.reserve((size_t)kept);
    for (const Rec& rec : recs) {
      if (!rec.keep) continue;
      TreeKey k;
      std::string w;
      if (!tool_key_build(ix, dh.record_length, rec.bytes, rec.new_pos, k.key, w)) continue;
      k.record = rec.new_pos;
      keys.push_back(std::move(k));
    }
    uint8_t kt = members[m].key_type;
    std::sort(keys.begin(), keys.end(), [&](const TreeKey& a, const TreeKey& b) { return tree_key_less(kt, a.key, b.key); });
    TreeOut t;
    const uint32_t base = (uint32_t)xo.size();
    if (!tree_write(shape_of(members[m], ins, (uint8_t)m, o.fill), keys,
                    [&](size_t k) { return base + (uint32_t)(k * ins); }, t, why)) {
      why = "index " + ix.name + ": " + why;
      return 3;
    }
    xo.insert(xo.end(), t.nodes.begin(), t.nodes.begin() + t.count * ins);
    members[m].root = t.root;
    r.written.push_back(strf("index %s: %zu keys, %d level%s, %zu node%s", ix.name.c_str(), keys.size(), t.levels,
                             t.levels == 1 ? "" : "s", t.count, t.count == 1 ? "" : "s"));
  }
  FileHeader& host = members[0];
  host.update_flag = 0;
  host.free_head = 0;
  host.member_count = (uint16_t)(nidx - 1);
  host.member_number = 0;
  host.logical_end = (uint32_t)xo.size() - 1;
  host.physical_end = host.logical_end;
  for (size_t m = 0; m < nidx; m++) {
    members[m].update_flag = 0;
    header_encode(members[m], xo.data() + ISAM_HEADER_SIZE * m);
  }
  return 0;
}
