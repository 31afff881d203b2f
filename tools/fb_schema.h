// The two file sets of the filebase as the tool sees them: record length,
// and per index its name, key length, duplicates, null-key rule and segments.
#pragma once
#include <string>
#include <vector>

struct ToolSegment {
  int offset;
  int length;
  int mode;
};

struct ToolIndex {
  std::string name;
  int key_length;  // including the 4-byte position suffix of a duplicate index
  int key_type;    // 0 plain, 4/8/12 compressed, 1 compared backwards
  bool duplicates;
  bool null_key;
  unsigned char empty_char;
  std::vector<ToolSegment> segments;
};

struct ToolSchema {
  std::string name;  // "FILES" or "FILEKEY"
  int record_length;  // fixed part
  std::vector<ToolIndex> indexes;
};

// Schema of the set whose base name (any case, directory ignored) is FILES
// or FILEKEY; nullptr for any other name.
const ToolSchema* tool_schema_for(const std::string& base_path);

// Upper-cased last path component of a path ("dir/files" -> "FILES").
std::string base_name_upper(const std::string& path);
