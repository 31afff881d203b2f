// An independent reader of index trees for the store tests: decodes the
// nodes of one index straight from the file bytes and checks the tree's
// shape (sibling links, high keys, parent keys, ascending keys, member
// bytes, byte counts) and that every node of the file is either in a tree
// or on the free chain.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "store/isam_format.h"
#include "tests/test_support.h"

struct TreeShape {
  int levels = 0;
  int leaves = 0;
  int empty_leaves = 0;  // not counting an empty rightmost leaf
  std::vector<std::string> keys;         // leaf keys in order
  std::vector<uint32_t> positions;       // their record positions
  std::set<uint32_t> nodes;              // every node of the tree
};

struct TreeReader {
  std::string bytes;
  uint32_t base = 0;  // offset of member headers (0 for an index file)
  FileHeader host;

  explicit TreeReader(const std::string& path) : bytes(read_file(path)) {
    header_decode(u8(0), host);
  }
  const uint8_t* u8(size_t at) const { return (const uint8_t*)bytes.data() + at; }
  FileHeader member(int m) const {
    FileHeader h;
    header_decode(u8(ISAM_HEADER_SIZE * (size_t)m), h);
    return h;
  }

  // Decodes the node at pos of member m; returns "" or a fault.
  std::string node(const FileHeader& mh, uint32_t pos, NodeHeader& nh, std::vector<std::string>& keys,
                   std::vector<uint32_t>& ptrs, std::string& high) const {
    if (pos + host.node_size > bytes.size()) return "node beyond the file";
    node_header_decode(u8(pos), nh);
    if (nh.member != mh.member_number) return "member byte";
    const uint8_t* ea = u8(pos + NODE_HEADER_SIZE);
    bool dup = mh.duplicates == 1;
    bool ptr = !nh.leaf || !dup;
    int comp = mh.key_type & 12;
    int kl = mh.key_length, c = kl - (dup ? 4 : 0);
    std::string prev(kl, '\0');
    size_t off = 0;
    for (int i = 0; i < nh.key_count; i++) {
      uint32_t p = 0;
      if (ptr) p = le32(ea + off), off += 4;
      std::string k;
      if (comp == 0) {
        k.assign((const char*)ea + off, kl);
        off += kl;
      } else {
        int lead = (comp & 4) ? ea[off++] : 0;
        int pad = (comp & 8) ? ea[off++] : 0;
        if (lead + pad > c) return "lead and pad exceed the key";
        k = prev.substr(0, lead) + std::string((const char*)ea + off, c - lead - pad) + std::string(pad, ' ');
        off += c - lead - pad;
        if (dup) k += std::string((const char*)ea + off, 4), off += 4;
      }
      prev = k;
      keys.push_back(k);
      ptrs.push_back(ptr ? p : be32((const uint8_t*)k.data() + kl - 4));
    }
    if (off != nh.bytes_used) return "bytes_used differs from the entries";
    if (nh.leaf) {
      int w = kl + ((comp & 4) ? 1 : 0) + ((comp & 8) ? 1 : 0);
      size_t slot = ptr ? (mh.leaf_high_slot - 1) * (size_t)(w + 4) + 4 : (mh.leaf_high_slot - 1) * (size_t)w;
      if (off > slot) return "entries reach the high key";
      high.assign((const char*)ea + slot, kl);
    }
    return "";
  }

  // Top key of a node: a leaf's high key, else its last entry's key.
  // Checks member m's tree; "" when sound.
  std::string check(int m, TreeShape& shape) const {
    FileHeader mh = member(m);
    uint32_t level_start = mh.root;
    if (level_start == 0) return "";
    std::vector<std::pair<uint32_t, std::string>> expected;  // (child, key) from the level above
    for (;;) {
      shape.levels++;
      std::vector<uint32_t> level;
      for (uint32_t p = level_start; p != 0;) {
        if (level.size() > 100000 || shape.nodes.count(p)) return "sibling chain loops";
        level.push_back(p);
        shape.nodes.insert(p);
        NodeHeader nh;
        std::vector<std::string> k;
        std::vector<uint32_t> x;
        std::string high;
        std::string f = node(mh, p, nh, k, x, high);
        if (!f.empty()) return f;
        p = nh.right;
      }
      if (!expected.empty() && expected.size() != level.size()) return "parent entries do not match the level";
      std::vector<std::pair<uint32_t, std::string>> next;
      std::string last_key;
      uint32_t left = 0;
      bool leaf_level = false;
      for (size_t i = 0; i < level.size(); i++) {
        NodeHeader nh;
        std::vector<std::string> k;
        std::vector<uint32_t> x;
        std::string high;
        node(mh, level[i], nh, k, x, high);
        if (i == 0) leaf_level = nh.leaf;
        if ((bool)nh.leaf != leaf_level) return "mixed level";
        for (size_t j = 0; j < k.size(); j++) {
          if ((!last_key.empty() || i + j > 0) && !(last_key < k[j])) return "keys not ascending";
          last_key = k[j];
        }
        std::string top = nh.leaf ? high : (k.empty() ? "" : k.back());
        if (!expected.empty()) {
          if (expected[i].first != level[i]) return "child order differs from the sibling chain";
          if (expected[i].second != top) return "parent key differs from the child's top key";
        }
        if (nh.leaf) {
          if (nh.left != left) return "left link";
          if (!k.empty() && k.back() > high) return "key above the high key";
          if (k.empty() && nh.right != 0) shape.empty_leaves++;
          if (nh.right == 0 && high != std::string(mh.key_length, '\xFF')) return "rightmost high key";
          shape.leaves++;
          for (size_t j = 0; j < k.size(); j++) {
            shape.keys.push_back(k[j]);
            shape.positions.push_back(x[j]);
          }
        } else {
          if (k.empty()) return "empty non-leaf node";
          if (nh.right == 0 && k.back() != std::string(mh.key_length, '\xFF')) return "rightmost non-leaf key";
          for (size_t j = 0; j < k.size(); j++) next.push_back({x[j], k[j]});
        }
        left = level[i];
      }
      if (leaf_level) return "";
      expected = next;
      level_start = next.front().first;
    }
  }

  // Positions on the free chain that starts at head.
  std::string free_chain(uint32_t head, std::set<uint32_t>& out) const {
    for (uint32_t p = head; p != 0;) {
      if (out.count(p) || p + host.node_size > bytes.size()) return "free chain broken";
      NodeHeader nh;
      node_header_decode(u8(p), nh);
      if (nh.left != 0xFFFFFFFFu || nh.member != 0) return "free node not marked free";
      out.insert(p);
      p = nh.right;
    }
    return "";
  }
};

// Checks every member of an index file and that its nodes are exactly the
// trees plus the free chain; shapes[m] describes member m.
inline std::string check_index_file(const std::string& path, std::vector<TreeShape>& shapes) {
  TreeReader r(path);
  int members = r.host.member_count + 1;
  shapes.assign((size_t)members, TreeShape());
  std::set<uint32_t> all;
  for (int m = 0; m < members; m++) {
    std::string f = r.check(m, shapes[(size_t)m]);
    if (!f.empty()) return "member " + std::to_string(m) + ": " + f;
    for (uint32_t p : shapes[(size_t)m].nodes)
      if (!all.insert(p).second) return "node shared by two trees";
  }
  std::set<uint32_t> free_nodes;
  std::string f = r.free_chain(r.host.free_head, free_nodes);
  if (!f.empty()) return f;
  for (uint32_t p : free_nodes)
    if (all.count(p)) return "free node still in a tree";
  uint32_t first = ISAM_HEADER_SIZE * (uint32_t)members;
  uint32_t count = (r.host.logical_end + 1 - first) / r.host.node_size;
  if (all.size() + free_nodes.size() != count) return "nodes lost: neither in a tree nor free";
  return "";
}

// Checks a variable-length data file: the pieces tile the file up to
// logical_end, the free-space index holds exactly the free pieces, and its
// nodes are exactly the node pieces. free_pieces receives (position, size).
inline std::string check_data_file(const std::string& path, std::map<uint32_t, uint16_t>& free_pieces,
                                   std::vector<uint32_t>* active = nullptr) {
  TreeReader r(path);
  std::set<uint32_t> node_pieces;
  uint32_t p = r.host.node_size + VAR_HEADER_SIZE;
  while (p - 1 <= r.host.logical_end) {
    VarHeader vh;
    var_header_decode(r.u8(p - VAR_HEADER_SIZE), vh);
    if (vh.marker == PIECE_FREE) {
      if (vh.used != 0) return "free piece with used bytes";
      free_pieces[p] = vh.allocated;
    } else if (vh.marker == PIECE_NODE) {
      node_pieces.insert(p);
    } else if (vh.marker == PIECE_ACTIVE) {
      if (vh.used > vh.allocated) return "used beyond allocated";
      if (active) active->push_back(p);
    } else {
      return "bad piece marker";
    }
    p += vh.allocated + VAR_HEADER_SIZE;
  }
  if (p - 1 != r.host.logical_end + VAR_HEADER_SIZE) return "pieces do not end at logical_end";
  TreeShape shape;
  std::string f = r.check(0, shape);
  if (!f.empty()) return "free-space index: " + f;
  std::set<std::string> keys(shape.keys.begin(), shape.keys.end());
  std::set<std::string> want;
  for (auto& [pos, size] : free_pieces) {
    uint8_t k[6] = {(uint8_t)(size >> 8), (uint8_t)size};
    put_be32(k + 2, pos);
    want.insert(std::string((const char*)k, 6));
  }
  if (keys != want) return "free-space index differs from the free pieces";
  std::set<uint32_t> free_nodes;
  f = r.free_chain(r.host.free_head, free_nodes);
  if (!f.empty()) return f;
  std::set<uint32_t> used = shape.nodes;
  used.insert(free_nodes.begin(), free_nodes.end());
  if (used != node_pieces) return "node pieces differ from the tree and free chain";
  return "";
}
