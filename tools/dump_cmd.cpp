/*
 * Prints a FILES or FILEKEY set as JSON lines. The options are parsed first, then the schema is
 * chosen by the path's base name and --index is mapped to a position among that schema's indexes.
 * The tool then enters the set's directory and opens the set through the global ISAM engine, sized
 * by the node sizes found in the files' own headers. It walks one key number with
 * isam_first/isam_next, reads each record into one shared 64 KiB buffer and prints it through the
 * fb_json converters. Once isam_init has been called, every exit path goes through isam_close_all.
 */
#include "tools/dump_cmd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "os/workdir.h"
#include "store/filebase_record.h"
#include "store/filebase_schema.h"
#include "store/isam.h"
#include "tools/engine_text.h"
#include "tools/fb_json.h"
#include "tools/check_set.h"
#include "tools/fb_schema.h"
#include "tools/isam_image.h"
#include "tools/tool_args.h"

namespace {

int usage() {
  fprintf(stderr, "usage: zanfb dump [--index NAME | --physical] DIR/FILES|DIR/FILEKEY\n");
  return 2;
}

// Node sectors enough for the node sizes of the set's two files.
int16_t node_sectors_for(const std::string& base) {
  // The floor is 1024, and it is kept when a file cannot be loaded or its header read, so the open
  // below can still report its own error for a missing file.
  int largest = 1024;
  for (const char* ext : {"DAT", "IDX"}) {
    FileImage img;
    std::string why;
    FileHeader h;
    if (image_load(find_set_file(base, ext), img, why) && image_header(img, 0, h)) largest = std::max(largest, (int)h.node_size);
  }
  // Rounds up to whole 128-byte sectors: a node_size of 1024 gives 8 and 1025 gives 9.
  return (int16_t)((largest + 127) / 128);
}

}  // namespace

int dump_command(const std::vector<std::string>& args) {
  static const option kOptions[] = {{"index", required_argument, nullptr, 0},
                                    {"physical", no_argument, nullptr, 0},
                                    {nullptr, 0, nullptr, 0}};
  ToolArgs parsed;
  if (!tool_args_parse(args, kOptions, parsed) || parsed.operands.size() > 1) return usage();
  std::string index, base = parsed.operands.empty() ? "" : parsed.operands[0];
  bool physical = false;
  for (const auto& [name, value] : parsed.options) {
    if (name == "index") index = value;
    if (name == "physical") physical = true;
  }
  // A missing operand, or --index given together with --physical, is a usage error.
  if (base.empty() || (physical && !index.empty())) return usage();
  const ToolSchema* schema = tool_schema_for(base);
  if (!schema) {
    fprintf(stderr, "zanfb dump: %s is not a filebase set (the name must be FILES or FILEKEY)\n", base.c_str());
    return 2;
  }
  size_t which = 0;
  if (!index.empty()) {
    auto it = std::find_if(schema->indexes.begin(), schema->indexes.end(),
                           [&](const ToolIndex& ix) { return ix.name == index; });
    if (it == schema->indexes.end()) {
      fprintf(stderr, "zanfb dump: %s has no index %s\n", schema->name.c_str(), index.c_str());
      return 2;
    }
    // The index's position in the schema, used below as an offset from the data file's number.
    which = (size_t)(it - schema->indexes.begin());
  }
  // Work in the set's directory: the engine's base names are short.
  const std::string dir = std::filesystem::path(base).remove_filename().string();
  // A bare "FILES" gives an empty dir, and the work then stays in the current directory.
  if (!dir.empty() && !os_change_dir(dir)) {
    fprintf(stderr, "zanfb dump: cannot enter %s\n", dir.c_str());
    return 2;
  }
  // Chooses both the set definition and the record converter used in the loop below.
  const bool files = schema->name == "FILES";
  FileSetDef def;
  if (files)
    files_set_def(def, "", true);
  else
    filekey_set_def(def, "", true);
  // node_sectors_for gets def.base_name, which is looked up after the change of directory; the
  // values 12 and 26 are passed through unchanged.
  if (isam_init(12, 26, node_sectors_for(def.base_name)) != 0 || isam_open_set(def) != 0) {
    fprintf(stderr, "zanfb dump: cannot open %s: %s\n", base.c_str(), engine_error_text(isam_error).c_str());
    isam_close_all();
    return 2;
  }
  const int16_t datno = def.used_file_number;
  // The data file's own number walks the set in physical order, and index k is number datno+1+k;
  // without --index, which is 0, so the first index is walked.
  const int16_t keyno = physical ? datno : (int16_t)(datno + 1 + (int16_t)which);
  // One byte larger than the 65535 limit given to the engine.
  std::vector<unsigned char> buf(65536);
  int rc = 0;
  // ISAM_NO_KEY is the normal end of the walk; any other nonzero code, from the step or from the
  // record read, stops the dump with status 1.
  for (int16_t err = isam_first(keyno, buf.data(), 65535); err != ISAM_NO_KEY; err = isam_next(keyno, buf.data(), 65535)) {
    if (err != 0 || isam_read_var(datno, buf.data(), 65535) != 0) {
      fprintf(stderr, "zanfb dump: reading %s failed: %s\n", base.c_str(), engine_error_text(isam_error).c_str());
      rc = 1;
      break;
    }
    // The record's actual length bounds the description or keyword; c_text also stops at the first
    // NUL inside that length.
    size_t len = isam_var_length(datno);
    ordered_json j = files ? file_record_to_json(buf.data(), len) : keyword_record_to_json(buf.data(), len);
    printf("%s\n", j.dump(-1, ' ', true).c_str());
  }
  isam_close_all();
  return rc;
}
