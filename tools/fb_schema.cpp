#include "tools/fb_schema.h"

namespace {

// Index definitions of ZAN's FILES and FILEKEY sets.
const ToolSchema files_schema = {
    "FILES",
    156,
    {
        {"name_idx", 15, false, true, 0x20, {{19, 2, 0}, {0, 13, 0}}},
        {"sub_idx", 17, false, false, 0, {{13, 2, 0}, {19, 2, 0}, {0, 13, 0}}},
        {"date_idx", 21, false, false, 0, {{13, 2, 0}, {19, 2, 0}, {15, 4, 0}, {0, 13, 0}}},
        {"date1_idx", 21, false, false, 0, {{13, 2, 0}, {19, 2, 0}, {0, 13, 0}, {15, 4, 0}}},
        {"sequence_idx", 4, false, false, 0, {{21, 4, 3}}},
    },
};

const ToolSchema filekey_schema = {
    "FILEKEY",
    8,
    {
        {"key_idx", 23, true, false, 0, {{0, 2, 0}, {2, 2, 0}, {0, 15, 4}}},
        {"seq_idx", 8, true, false, 0, {{4, 4, 0}}},
    },
};

}  // namespace

std::string base_name_upper(const std::string& path) {
  size_t cut = path.find_last_of("/\\:");
  std::string base = cut == std::string::npos ? path : path.substr(cut + 1);
  for (char& c : base)
    if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
  return base;
}

const ToolSchema* tool_schema_for(const std::string& base_path) {
  std::string base = base_name_upper(base_path);
  if (base == "FILES") return &files_schema;
  if (base == "FILEKEY") return &filekey_schema;
  return nullptr;
}
