// The new data and index file images of a rebuilt or salvaged file set.
// Rebuild keeps the data file as it is (records stay where they are, spare
// pieces become free space) and makes every index afresh; salvage gathers
// every record that still reads whole, even past a broken piece chain, into
// a compact new data file. Both drop what cannot stay and say why.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tools/fb_schema.h"
#include "tools/isam_image.h"

struct RebuildOptions {
  bool salvage = false;
  bool keep_last = false;      // of records sharing a unique key, keep the last (in file order)
  bool drop_orphans = false;   // FILEKEY: drop keywords of no file record, and repeated ones
  const std::set<uint32_t>* file_serials = nullptr;  // serial numbers of the FILES records
  double fill = 0.85;          // share of a node's split threshold filled
};

struct RebuildResult {
  std::vector<unsigned char> dat, idx;
  std::vector<std::string> lost;     // records or stretches that could not be read
  std::vector<std::string> dropped;  // whole records left out (duplicates, orphans)
  std::vector<std::string> fixed;    // changes made to headers and records
  std::vector<std::string> written;  // what the new files hold
  long records_found = 0;  // whole records read
  long records_kept = 0;
  long records_lost = 0;   // records of the old data that did not come through
  long free_pieces = 0;
};

// Builds the new images from the data file and the old index file (null
// when it is missing). Header fields the set fixes (magic, file type,
// record length, key lengths, key types, duplicates, index count) come
// from the schema; the node size is the one the data file's pieces show;
// split thresholds and high-key slots stay when they fit that node size.
// Returns 0, or 3 with why when the data file cannot be used (rebuild: its
// pieces cannot be followed; salvage: nothing believable in it).
int rebuild_images(const ToolSchema& schema, const FileImage& dat, const FileImage* idx, const RebuildOptions& o,
                   RebuildResult& r, std::string& why);
