// Shared by the zanfb tests: descriptions of small filebases, running the
// tool, and reading the ISAM files back byte by byte.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/test_support.h"

// A description with `files` file records (every third one with an explicit
// serial, texts with CP437 bytes and multi-line descriptions) and three
// keyword records per file; deterministic.
nlohmann::json sample_description(int files);

// Writes the description to dir/desc.json and runs zanfb create on it with
// the extra arguments; returns the result.
RunResult create_filebase(const TempDir& dir, const nlohmann::json& desc, const std::vector<std::string>& extra,
                          const std::string& target = "fb");

// Runs zanfb with the arguments.
RunResult zanfb(const std::vector<std::string>& args);

// Little-endian fields of a file held in a string.
uint32_t le32(const std::string& f, size_t pos);
uint16_t le16(const std::string& f, size_t pos);
void put_le32(std::string& f, size_t pos, uint32_t v);
void put_le16(std::string& f, size_t pos, uint16_t v);

// Position of the root node of index member m of an index file.
uint32_t member_root(const std::string& idx, int m);

// Depth of the index tree of member m (1 = a root leaf), following first
// children.
int tree_depth(const std::string& idx, int m);

// Leftmost leaf of member m (first children from the root).
uint32_t leftmost_leaf(const std::string& idx, int m);

// The lines of a text.
std::vector<std::string> lines_of(const std::string& s);

// zanfb dump of every record of a set in the order of each of its indexes
// and in physical order ("physical"), by index name.
std::map<std::string, std::string> dumps(const std::string& set);

// Positions of the piece headers of a data file, in file order, from the
// end of its header area to its logical end.
std::vector<size_t> piece_headers(const std::string& dat);
