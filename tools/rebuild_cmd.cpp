/*
 * Runs the rebuild and salvage commands on a FILES or FILEKEY set. It parses the options, checks
 * the set name, takes the directory's writer lock and loads the data file and any index file. It
 * then has rebuild_images build new images, which swap_in puts in place while the old files are
 * kept under backup names. The order matters: the lock and journal recovery come before any file
 * is read, and swap_clear must succeed before any work is done. Every failure up to and including
 * swap_in returns with nothing changed, and success prints what was lost, dropped and fixed.
 */
#include "tools/rebuild_cmd.h"

#include <cstdio>
#include <filesystem>
#include <set>

#include "os/dos_find.h"
#include "store/isam_format.h"
#include "tools/check_set.h"
#include "tools/fb_schema.h"
#include "tools/isam_image.h"
#include "tools/piece_walk.h"
#include "tools/recover_cmd.h"
#include "tools/rebuild_set.h"
#include "tools/set_swap.h"
#include "tools/tool_args.h"

namespace {

// keep_last picks which of two clashing records is kept; drop_orphans is accepted only for
// FILEKEY.
struct Args {
  std::string base;
  bool keep_last = false;
  bool drop_orphans = false;
};

const char* name_of(bool salvage) { return salvage ? "salvage" : "rebuild"; }

// Returns REBUILD_USAGE so that a caller can return the result directly.
int usage(bool salvage) {
  fprintf(stderr, "usage: zanfb %s [--keep-first | --keep-last] [--drop-orphans] DIR/FILES|DIR/FILEKEY\n",
          name_of(salvage));
  return REBUILD_USAGE;
}

bool exists(const std::string& path) { return os_exists(path); }

// The directory of a set's base name; "." for a name without one.
std::string dir_of(const std::string& base) {
  std::filesystem::path dir = std::filesystem::path(base).parent_path();
  return dir.empty() ? "." : dir.string();
}

// The last part of a host path: the file's own name.
std::string file_part(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// Serial numbers of the whole records of the FILES data file beside base;
// false when its pieces cannot be followed.
bool file_serials(const std::string& dir, std::set<uint32_t>& serials, std::string& why) {
  // The FILES set is looked for in the same directory as the set being rebuilt.
  std::string path = find_set_file((std::filesystem::path(dir) / "FILES").string(), "DAT");
  FileImage img;
  if (!image_load(path, img, why)) return false;
  FileHeader h;
  // Checked before header_decode reads a whole header from the buffer.
  if (img.bytes.size() < ISAM_HEADER_SIZE) return why = "it is too short", false;
  header_decode(img.bytes.data(), h);
  // Needs at least 25 bytes of fixed record because the serial number is read as four bytes at
  // offset 21.
  if (h.magic != ISAM_MAGIC || h.file_type != FILE_TYPE_VARIABLE || h.record_length < 25)
    return why = "its header is not that of FILES", false;
  std::vector<DataPiece> pieces;
  uint32_t stop = 0;
  // A strict walk from the node size to logical_end + 1. Any break refuses the whole command, so
  // keywords are never judged against a partial list of serials.
  if (!piece_walk_strict(img.bytes, h.node_size, h.logical_end + 1u, {h.record_length, h.node_size}, pieces, stop,
                         why))
    return false;
  // Only active pieces holding a whole record add a serial; free and node pieces are skipped.
  for (const DataPiece& p : pieces)
    if (p.marker == PIECE_ACTIVE && p.used >= h.record_length && p.used <= p.allocated)
      serials.insert(le32(&img.bytes[p.pos + 21]));
  return true;
}

void print_list(const char* head, const std::vector<std::string>& lines) {
  // An empty list prints nothing, not even its heading.
  if (lines.empty()) return;
  printf("  %s (%zu):\n", head, lines.size());
  for (const std::string& l : lines) printf("    %s\n", l.c_str());
}

}  // namespace

int rebuild_command(const std::vector<std::string>& args, bool salvage) {
  const char* cmd = name_of(salvage);
  // Option table ending with an all-null entry; none of the options takes a value.
  static const option kOptions[] = {{"keep-first", no_argument, nullptr, 0},
                                    {"keep-last", no_argument, nullptr, 0},
                                    {"drop-orphans", no_argument, nullptr, 0},
                                    {nullptr, 0, nullptr, 0}};
  ToolArgs parsed;
  if (!tool_args_parse(args, kOptions, parsed) || parsed.operands.size() != 1) return usage(salvage);
  Args a;
  a.base = parsed.operands[0];
  for (const auto& [name, value] : parsed.options) {
    // --keep-first only sets the default back.
    if (name == "keep-first") a.keep_last = false;
    if (name == "keep-last") a.keep_last = true;
    if (name == "drop-orphans") a.drop_orphans = true;
  }
  const ToolSchema* schema = tool_schema_for(a.base);
  if (!schema) {
    fprintf(stderr, "zanfb %s: %s is not a filebase set (the name must be FILES or FILEKEY)\n", cmd, a.base.c_str());
    return REBUILD_USAGE;
  }
  // Orphans are judged by FILES serials, which only FILEKEY records carry.
  if (a.drop_orphans && schema->name != "FILEKEY") {
    fprintf(stderr, "zanfb %s: --drop-orphans is for FILEKEY\n", cmd);
    return REBUILD_USAGE;
  }
  const std::string dir = dir_of(a.base);

  // The writer lock for the whole command, and an update a crash left in
  // the journal completed or dropped before the data file is read.
  int guard = guard_directory(dir);
  // Another holder of the lock gets its own exit status, separate from a recovery failure.
  if (guard == ZANFB_IN_USE) return REBUILD_LOCKED;
  if (guard != 0) {
    fprintf(stderr, "zanfb %s: the filebase in %s cannot be locked, or its unfinished update cannot be recovered; "
            "nothing was changed\n", cmd, dir.c_str());
    return REBUILD_REFUSED;
  }

  std::string dat_path = find_set_file(a.base, "DAT"), idx_path = find_set_file(a.base, "IDX");
  FileImage dat, idx;
  std::string why;
  if (!image_load(dat_path, dat, why)) {
    fprintf(stderr, "zanfb %s: cannot read %s: %s\n", cmd, dat_path.c_str(), why.c_str());
    return REBUILD_USAGE;
  }
  // A missing index file is allowed. rebuild_images then gets null, but a new index is still
  // written.
  bool have_idx = exists(idx_path);
  if (have_idx && !image_load(idx_path, idx, why)) {
    fprintf(stderr, "zanfb %s: cannot read %s: %s\n", cmd, idx_path.c_str(), why.c_str());
    return REBUILD_USAGE;
  }
  // The index entry keeps its path even without an old index, so the new one is swapped in beside
  // the data file. new_bytes are set only after rebuild_images succeeds.
  std::vector<SwapFile> files{{dat_path, &dat.bytes, nullptr}, {idx_path, have_idx ? &idx.bytes : nullptr, nullptr}};
  if (!swap_clear(files, why)) {
    fprintf(stderr, "zanfb %s: %s. Nothing was changed\n", cmd, why.c_str());
    return REBUILD_REFUSED;
  }

  RebuildOptions o;
  o.salvage = salvage;
  o.keep_last = a.keep_last;
  o.drop_orphans = a.drop_orphans;
  std::set<uint32_t> serials;
  if (a.drop_orphans) {
    // FILES must walk cleanly before any FILEKEY record can be dropped as an orphan.
    if (!file_serials(dir, serials, why)) {
      fprintf(stderr, "zanfb %s: the FILES data file beside %s cannot be read whole (%s): rebuild or salvage FILES "
              "first. Nothing was changed\n", cmd, a.base.c_str(), why.c_str());
      return REBUILD_REFUSED;
    }
    // Points at the local set, which stays alive until rebuild_images returns.
    o.file_serials = &serials;
  }

  RebuildResult r;
  // A nonzero result means the old images could not be used; why says where, and no file has been
  // touched.
  if (rebuild_images(*schema, dat, have_idx ? &idx : nullptr, o, r, why) != 0) {
    fprintf(stderr, "zanfb %s: %s: %s. Nothing was changed\n", cmd, file_part(dat_path).c_str(), why.c_str());
    return REBUILD_REFUSED;
  }
  files[0].new_bytes = &r.dat;
  files[1].new_bytes = &r.idx;
  if (!swap_in(dir, files, why)) {
    fprintf(stderr, "zanfb %s: %s. Nothing was changed\n", cmd, why.c_str());
    return REBUILD_WRITE_FAILED;
  }

  const std::string label = schema->name;
  printf("%s: %s of %s and %s\n", label.c_str(), cmd, file_part(dat_path).c_str(), file_part(idx_path).c_str());
  print_list("lost", r.lost);
  print_list("dropped", r.dropped);
  print_list("fixed", r.fixed);
  for (const std::string& w : r.written) printf("  %s\n", w.c_str());
  // The index backup is named only when an old index file existed.
  printf("  the old files are kept as %s%s%s\n", file_part(swap_backup_name(dat_path)).c_str(),
         have_idx ? " and " : "", have_idx ? file_part(swap_backup_name(idx_path)).c_str() : "");
  // records_lost is counted separately from the lost lines, so it can be nonzero even when the
  // lost list is empty.
  printf("%s: %s: %ld records found, %ld kept, %zu dropped, %ld lost\n", label.c_str(),
         salvage ? "salvaged" : "rebuilt", r.records_found, r.records_kept, r.dropped.size(), r.records_lost);
  // Any lost or dropped item, or any lost record, gives REBUILD_DROPPED. The new set is in place
  // in both cases.
  return r.dropped.empty() && r.lost.empty() && r.records_lost == 0 ? REBUILD_DONE : REBUILD_DROPPED;
}
