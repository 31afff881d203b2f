/*
 * Builds the headers of a new file set from its definition and options, then writes a data file
 * (.DAT) and, when there are indexes, an index file (.IDX). isam_set_headers checks the definition
 * and fills every header, sizing each node's capacity through member_capacity. isam_create_set
 * encodes those headers and writes each file in one write through a temporary pager. The data file
 * starts with its header area zero-filled; the index file holds only the headers, one per index,
 * the first carrying the member count and the file's end.
 */
#include "store/isam_create.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "store/isam_format.h"
#include "store/pager.h"

namespace {

// Node-capacity fields of one member.
bool member_capacity(uint16_t node_size, uint16_t key_length, uint8_t key_type, bool duplicates, double fill,
                     FileHeader& h) {
  // One flag byte per compression bit widens each entry. Leaf entries carry a 4-byte pointer only
  // without duplicates, and branch entries always do. With an area of 100 bytes, a 10-byte key, no
  // compression and no duplicates: e = 14, slot = 7, slot_offset = 88, usable = 74; branch entries
  // take 14 bytes, busable is 86 and the branch high slot is 7.
  int area = (int)node_size - (int)NODE_HEADER_SIZE;
  int flags = ((key_type & KEY_LEAD_COMPRESSION) ? 1 : 0) + ((key_type & KEY_PAD_COMPRESSION) ? 1 : 0);
  int w = key_length + flags;
  // A fill outside (0, 1] means full nodes; the clamps still keep room for 2 leaf and 3 branch
  // entries.
  if (fill <= 0 || fill > 1) fill = 1;
  int lp = duplicates ? 0 : 4;
  int e = lp + w;
  if (area < key_length + lp) return false;
  int slot = (area - key_length - lp) / e + 1;
  int slot_offset = (slot - 1) * e + lp;
  int usable = slot_offset - e;
  if (usable < 2 * e) return false;
  int leaf_max = std::clamp((int)(fill * usable), 2 * e, usable);
  int eb = 4 + w;
  int busable = area - eb;
  if (busable < 3 * eb) return false;
  int branch_max = std::clamp((int)(fill * busable), 3 * eb, busable);
  h.leaf_max_bytes = (uint16_t)leaf_max;
  h.branch_max_bytes = (uint16_t)branch_max;
  h.leaf_high_slot = (uint16_t)slot;
  h.branch_high_slot = (uint16_t)((area - key_length - 4) / eb + 1);
  h.key_type = key_type;
  h.duplicates = duplicates ? 1 : 0;
  h.key_length = key_length;
  return true;
}

int16_t write_new_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  Pager p;
  if (!pager_create(p, 0, path, false)) return ISAM_CANNOT_OPEN;
  bool written = pager_write(p, 0, 0, bytes.data(), (uint32_t)bytes.size());
  // Both the write and the close must succeed; either failure gives ISAM_SHORT_WRITE.
  return pager_close(p, 0) && written ? 0 : ISAM_SHORT_WRITE;
}

}  // namespace

int16_t isam_set_headers(const FileSetDef& def, const IsamCreateOptions& options, FileHeader& dh,
                         std::vector<FileHeader>& members) {
  uint16_t ns = options.node_size;
  size_t nidx = def.indexes.size();
  if (nidx > MAX_MEMBERS + 1) return ISAM_TOO_MANY_INDEXES;
  bool variable = (def.data_file_mode & ISAM_MODE_VARIABLE) != 0;
  // A nonzero extension size in the options overrides the definition's.
  uint16_t data_ext = options.data_extension_size ? options.data_extension_size : def.data_extension_size;
  uint16_t index_ext = options.index_extension_size ? options.index_extension_size : def.index_extension_size;

  dh = FileHeader();
  dh.magic = ISAM_MAGIC;
  dh.node_size = ns;
  dh.record_length = def.record_length;
  dh.extension_size = data_ext;
  // The read-only bit is never stored in a new header.
  dh.file_mode = (uint16_t)(def.data_file_mode & ~ISAM_MODE_READ_ONLY);
  dh.file_type = variable ? FILE_TYPE_VARIABLE : FILE_TYPE_FIXED;
  uint32_t data_size;
  if (variable) {
    // A variable data file gets node fields for a 6-byte duplicate key, and at least the 64-byte
    // node that file_open requires.
    if (ns < 64 || !member_capacity(ns, 6, 0, true, options.leaf_fill, dh)) return ISAM_KEY_TOO_LONG;
    data_size = ns;
  } else {
    if (def.record_length == 0) return ISAM_KEY_TOO_LONG;
    // The header area rounds 128 bytes up to whole records: a record length of 50 gives 150 bytes.
    // A length of 0 is refused before the division.
    data_size = (128u + def.record_length - 1) / def.record_length * def.record_length;
  }
  dh.logical_end = data_size - 1;
  dh.physical_end = data_size - 1;

  members.assign(nidx, FileHeader());
  for (size_t m = 0; m < nidx; m++) {
    const IndexDef& id = def.indexes[m];
    if (id.key_length < 1 || id.key_length > (int)MAX_KEY_LENGTH) return ISAM_KEY_TOO_LONG;
    if (id.duplicates == 1 && id.key_length < 4) return ISAM_KEY_TOO_LONG;
    FileHeader& h = members[m];
    h.magic = ISAM_MAGIC;
    h.node_size = ns;
    h.extension_size = index_ext;
    h.file_mode = (uint16_t)(def.index_file_mode & ~ISAM_MODE_READ_ONLY);
    h.file_type = FILE_TYPE_INDEX;
    if (!member_capacity(ns, (uint16_t)id.key_length, (uint8_t)id.key_type, id.duplicates == 1, options.leaf_fill, h))
      return ISAM_KEY_TOO_LONG;
    if (m == 0) {
      // Only the host, member 0, carries the file's end and member count: 3 indexes make an index
      // file of 3 * ISAM_HEADER_SIZE bytes.
      h.logical_end = (uint32_t)(ISAM_HEADER_SIZE * nidx) - 1;
      h.physical_end = h.logical_end;
      h.member_count = (uint16_t)(nidx - 1);
    }
    h.member_number = (uint16_t)m;
  }
  return 0;
}

int16_t isam_create_set(const FileSetDef& def, const IsamCreateOptions& options) {
  FileHeader dh;
  std::vector<FileHeader> members;
  int16_t code = isam_set_headers(def, options, dh, members);
  if (code != 0) return code;
  std::vector<uint8_t> data((size_t)dh.logical_end + 1, 0);
  header_encode(dh, data.data());
  std::vector<uint8_t> index(ISAM_HEADER_SIZE * members.size(), 0);
  for (size_t m = 0; m < members.size(); m++) header_encode(members[m], index.data() + ISAM_HEADER_SIZE * m);
  std::string base = def.base_name.substr(0, 64);
  code = write_new_file(base + ".DAT", data);
  // The .IDX file is written only when the .DAT file was; a .DAT already written stays if the .IDX
  // write fails.
  if (code == 0 && !members.empty()) code = write_new_file(base + ".IDX", index);
  return code;
}
