/*
 * Test helpers for the zanfb tool. They build a deterministic JSON filebase description, write it
 * out and run the tool's create and dump commands, and read the resulting ISAM files held in
 * strings as little-endian fields. The tree helpers start from a member's root in its 64-byte
 * header slot and keep taking the first child while the node is a branch. piece_headers steps
 * through a data file's 6-byte piece headers by their allocated sizes.
 */
#include "tests/tools/zanfb_fixture.h"

#include <gtest/gtest.h>

#include <sstream>

nlohmann::json sample_description(int files) {
  nlohmann::json d;
  d["files"] = nlohmann::json::array();
  d["keywords"] = nlohmann::json::array();
  for (int i = 0; i < files; i++) {
    nlohmann::json f;
    char name[16];
    // 7919 and 100000 share no factor, so the numbers differ for every i below 100000. For
    // example, i=0 gives "F00000.TXT" and i=1 gives "F07919.ZIP"; ten characters fit the 16-byte
    // buffer.
    snprintf(name, sizeof name, "F%05d.%s", (i * 7919) % 100000, i % 2 ? "ZIP" : "TXT");
    f["name"] = name;
    f["subject"] = 1 + i % 4;
    f["area"] = i % 3;
    // Days stay within 1..28, so every month gets a valid date; years run from 1980 to 2019.
    int day = 1 + i % 28, month = 1 + i % 12, year = 1980 + i % 40;
    char date[16];
    snprintf(date, sizeof date, "%04d-%02d-%02d", year, month, day);
    f["upload_date"] = date;
    // Only files with i divisible by 3 get an explicit serial, 1000+5i; the other files have no
    // serial field.
    if (i % 3 == 0) f["serial"] = 1000 + 5 * i;
    // Files with i divisible by 5 are "OFFLINE"; the rest lie in one of three directories.
    f["location"] = i % 5 ? "C:\\FILES\\AREA" + std::to_string(i % 3) : "OFFLINE";
    f["size"] = 1000 * i + 17;
    f["short_description"] = "File number " + std::to_string(i) + " caf\u00e9 \u00b0";
    std::string desc;
    // Gives i%4 lines, each ending in "\n\r", so i=0, 4, 8, … have an empty description.
    for (int l = 0; l < i % 4; l++) desc += "Line " + std::to_string(l) + " of file " + std::to_string(i) + "\n\r";
    f["description"] = desc;
    d["files"].push_back(f);
    for (int k = 0; k < 3; k++) {
      nlohmann::json kw;
      kw["subject"] = f["subject"];
      kw["area"] = f["area"];
      // Keyword serials are 1000+i, independent of the file's own serial field.
      kw["serial"] = 1000 + i;
      // "SHARED" repeats for every file and "WORD" repeats every 17 files, so keys with duplicates
      // occur; the third keyword is unique per file.
      kw["keyword"] = k == 0 ? "WORD" + std::to_string(i % 17) : (k == 1 ? "SHARED" : "K\u00c4SE" + std::to_string(i));
      d["keywords"].push_back(kw);
    }
  }
  return d;
}

RunResult zanfb(const std::vector<std::string>& args) {
  std::vector<std::string> argv{zanfb_binary()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv);
}

RunResult create_filebase(const TempDir& dir, const nlohmann::json& desc, const std::vector<std::string>& extra,
                          const std::string& target) {
  // The description lands beside the target inside dir. The arguments are "create", the extras,
  // the description path and the target path, in that order.
  write_file(dir / "desc.json", desc.dump(2));
  std::vector<std::string> args{"create"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(dir / "desc.json");
  args.push_back(dir / target);
  return zanfb(args);
}

uint32_t le32(const std::string& f, size_t pos) {
  const unsigned char* p = (const unsigned char*)f.data() + pos;
  // Lowest byte first: bytes 01 02 00 00 give 0x0201.
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

uint16_t le16(const std::string& f, size_t pos) {
  const unsigned char* p = (const unsigned char*)f.data() + pos;
  return (uint16_t)(p[0] | (p[1] << 8));
}

void put_le32(std::string& f, size_t pos, uint32_t v) {
  for (int i = 0; i < 4; i++) f[pos + (size_t)i] = (char)(v >> (8 * i));
}

void put_le16(std::string& f, size_t pos, uint16_t v) {
  f[pos] = (char)v;
  f[pos + 1] = (char)(v >> 8);
}

// Member headers are 64 bytes each and the root pointer sits 40 bytes in, so member 2's root is
// read from bytes 168..171.
uint32_t member_root(const std::string& idx, int m) { return le32(idx, 64 * (size_t)m + 40); }

int tree_depth(const std::string& idx, int m) {
  // A root of 0 means an empty tree; the loop is skipped and depth 1 is still returned.
  uint32_t node = member_root(idx, m);
  int depth = 1;
  while (node != 0 && idx[node + 12] == 0) {  // branch: first entry's pointer leads down
    // The first entry's child pointer is read 14 bytes into the node.
    node = le32(idx, node + 14);
    depth++;
  }
  return depth;
}

uint32_t leftmost_leaf(const std::string& idx, int m) {
  // Returns 0 when the member's tree is empty.
  uint32_t node = member_root(idx, m);
  while (node != 0 && idx[node + 12] == 0) node = le32(idx, node + 14);
  return node;
}

std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> v;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

std::map<std::string, std::string> dumps(const std::string& set) {
  static const std::vector<std::string> files = {"name_idx", "sub_idx", "date_idx", "date1_idx", "sequence_idx"};
  static const std::vector<std::string> filekey = {"key_idx", "seq_idx"};
  // Names ending in "FILES" are dumped by the five FILES indexes, and any other name by the two
  // FILEKEY indexes.
  bool is_files = set.size() >= 5 && set.substr(set.size() - 5) == "FILES";
  std::map<std::string, std::string> d;
  for (const std::string& ix : is_files ? files : filekey) {
    RunResult r = zanfb({"dump", "--index", ix, set});
    // A failed dump marks the test failed but its output is still stored, so the remaining dumps
    // run.
    EXPECT_EQ(r.exit_code, 0) << ix << ": " << r.err;
    d[ix] = r.out;
  }
  RunResult r = zanfb({"dump", "--physical", set});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  d["physical"] = r.out;
  return d;
}

std::vector<size_t> piece_headers(const std::string& dat) {
  std::vector<size_t> v;
  // Starts at the 16-bit field at offset 2 and stops at the 32-bit field at offset 28 plus one.
  size_t at = le16(dat, 2), end = (size_t)le32(dat, 28) + 1;
  // Stops once a whole 6-byte header no longer fits before the logical end or the string's end.
  while (at + 6 <= end && at + 6 <= dat.size()) {
    v.push_back(at);
    // The allocated size sits 2 bytes into the header. For example, a header at 1024 with 100
    // allocated bytes puts the next one at 1130.
    at += 6 + le16(dat, at + 2);
  }
  return v;
}
