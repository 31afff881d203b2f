/*
 * Builds the tool's reduced copy of the FILES and FILEKEY set definitions and selects one by a
 * path's upper-cased last component. Each schema is a function-local static built on first use, so
 * the pointers tool_schema_for returns stay valid for the rest of the run.
 */
#include "tools/fb_schema.h"

#include "store/filebase_schema.h"
#include "os/ascii.h"

namespace {

// The tool's view of a file-set definition: only what the check needs.
ToolSchema from_def(const std::string& name, const FileSetDef& def) {
  ToolSchema s;
  s.name = name;
  s.record_length = def.record_length;
  for (const IndexDef& d : def.indexes) {
    ToolIndex ix;
    ix.name = d.name;
    ix.key_length = d.key_length;
    ix.key_type = d.key_type;
    // The definition stores these flags as integers, and only the value 1 counts as true.
    ix.duplicates = d.duplicates == 1;
    ix.null_key = d.null_key == 1;
    ix.empty_char = (unsigned char)d.empty_char;
    for (const SegmentDef& seg : d.segments) {
      // The segment list ends at the first offset of -1, and any entries after it are ignored.
      if (seg.offset == -1) break;
      ix.segments.push_back({seg.offset, seg.length, seg.mode});
    }
    s.indexes.push_back(ix);
  }
  return s;
}

const ToolSchema& files_schema() {
  static const ToolSchema s = [] {
    FileSetDef def;
    files_set_def(def, "", false);
    return from_def("FILES", def);
  }();
  return s;
}

const ToolSchema& filekey_schema() {
  static const ToolSchema s = [] {
    FileSetDef def;
    filekey_set_def(def, "", false);
    return from_def("FILEKEY", def);
  }();
  return s;
}

}  // namespace

std::string base_name_upper(const std::string& path) {
  // '/', '\\' and ':' all end a directory part, so "dir\\files" and "C:files" both give "FILES".
  size_t cut = path.find_last_of("/\\:");
  std::string base = cut == std::string::npos ? path : path.substr(cut + 1);
  ascii_upper_in_place(base);
  return base;
}

const ToolSchema* tool_schema_for(const std::string& base_path) {
  std::string base = base_name_upper(base_path);
  if (base == "FILES") return &files_schema();
  if (base == "FILEKEY") return &filekey_schema();
  return nullptr;
}
