/*
 * Carries out "zanfb create". It reads a JSON description, takes options from its "options" object
 * and then from the command line, and turns the "files" and "keywords" arrays into records. It
 * then makes and guards the target directory, creates empty FILES and FILEKEY sets, and adds every
 * record through the engine under a journal. It commits and closes, and writes host files from
 * "config" only when that build has succeeded. Files with a wanted serial are added first, in
 * rising serial order, and the rest take the next free serials in description order.
 */
#include "tools/create_cmd.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "os/dos_find.h"
#include "store/filebase_record.h"
#include "store/filebase_schema.h"
#include "store/isam.h"
#include "store/isam_create.h"
#include "store/isam_format.h"
#include "store/isam_txn.h"
#include "tools/engine_text.h"
#include "tools/fb_json.h"
#include "tools/host_files.h"
#include "tools/recover_cmd.h"
#include "tools/tool_args.h"

namespace {

struct FileToAdd {
  std::string record;
  uint32_t serial;  // wanted serial, 0 = next free
  std::string name;
  // Kept because sorting changes the order; messages still name the entry by its place in the
  // description.
  size_t index;  // position in the description
};

int fail(const std::string& msg) {
  fprintf(stderr, "zanfb create: %s\n", msg.c_str());
  return 1;
}

// The whole string must convert, with no range error, and lie in [lo, hi]. "12x" fails because end
// does not reach the terminating zero, and an empty string always fails.
bool parse_number(const std::string& s, double lo, double hi, double& v) {
  char* end = nullptr;
  errno = 0;
  v = strtod(s.c_str(), &end);
  return !s.empty() && end && !*end && errno == 0 && v >= lo && v <= hi;
}

// Options from the description's "options" object, then the command line.
bool apply_option(IsamCreateOptions& o, const std::string& name, double v, std::string& why) {
  // v == (long)v rejects fractions such as 1024.5. The names use underscores; command-line names
  // are converted before they reach here.
  if (name == "node_size" && v >= 128 && v <= 65535 && v == (long)v) {
    o.node_size = (uint16_t)v;
  } else if (name == "extension_size" && v >= 1 && v <= 65535 && v == (long)v) {
    // One value sets both the data and the index extension size.
    o.data_extension_size = o.index_extension_size = (uint16_t)v;
  } else if (name == "leaf_fill" && v > 0 && v <= 1) {
    o.leaf_fill = v;
  } else {
    why = "bad option " + name;
    return false;
  }
  return true;
}

// Index files are numbered right after the data file. Example: used_file_number 5 and file 7 give
// indexes[1]. Out of range gives an empty suffix.
std::string index_name(const FileSetDef& def, int file) {
  int i = file - def.used_file_number - 1;
  if (i >= 0 && i < (int)def.indexes.size()) return " in " + def.indexes[(size_t)i].name;
  return "";
}

// Adds one record as a record of the journal's group; 0, or the engine's
// code (the record left out whole), or -1 when the group's commit failed.
int add_record(int16_t datno, unsigned char* buf, uint16_t length) {
  isam_record_begin();
  int16_t rc = isam_add_var(datno, buf, length);
  int end = isam_record_end();
  return rc != 0 ? rc : end < 0 ? -1 : 0;
}

int commit_failed() { return fail("cannot write the filebase: " + isam_commit_error()); }

int add_files(FileSetDef& def, std::vector<FileToAdd>& files) {
  // Entries with a serial come first, in rising order. Serial 0 entries follow, and stable_sort
  // keeps them in description order.
  std::stable_sort(files.begin(), files.end(), [](const FileToAdd& a, const FileToAdd& b) {
    if ((a.serial == 0) != (b.serial == 0)) return a.serial != 0;
    return a.serial < b.serial;
  });
  uint32_t last = 0;  // last serial handed out
  std::vector<unsigned char> buf(65536);
  for (FileToAdd& f : files) {
    std::string why;
    if (f.serial != 0) {
      // After the sort, a repeated serial directly follows its first use, so comparing with the
      // last serial given catches it.
      if (f.serial <= last)
        return fail("files[" + std::to_string(f.index) + "] (" + f.name + "): serial " + std::to_string(f.serial) +
                    " is used twice");
      // the engine hands out the next number: the counter skips the unused ones
      if (f.serial > last + 1) {
        isam_record_begin();
        int16_t rc = isam_set_serial(def.used_file_number, f.serial - 1);
        if (isam_record_end() < 0) return commit_failed();
        if (rc != 0) return fail("cannot set the serial counter of FILES.DAT: " + engine_error_text(rc));
      }
    }
    // The engine writes the serial it assigns into this buffer, where it is read back after the
    // add.
    memcpy(buf.data(), f.record.data(), f.record.size());
    int rc = add_record(def.used_file_number, buf.data(), (uint16_t)f.record.size());
    if (rc < 0) return commit_failed();
    if (rc != 0)
      return fail("files[" + std::to_string(f.index) + "] (" + f.name + "): cannot add: " +
                  engine_error_text(isam_error) + index_name(def, isam_file));
    last = (uint32_t)get_i32(buf.data() + FR_SERIAL);
    // A wanted serial that the engine did not give ends the build.
    if (f.serial != 0 && last != f.serial)
      return fail("files[" + std::to_string(f.index) + "]: the engine gave serial " + std::to_string(last) +
                  " instead of " + std::to_string(f.serial));
  }
  return 0;
}

int add_keywords(FileSetDef& def, const std::vector<std::string>& records) {
  std::vector<unsigned char> buf(65536);
  for (size_t i = 0; i < records.size(); i++) {
    memcpy(buf.data(), records[i].data(), records[i].size());
    int rc = add_record(def.used_file_number, buf.data(), (uint16_t)records[i].size());
    if (rc < 0) return commit_failed();
    if (rc != 0)
      return fail("keywords[" + std::to_string(i) + "]: cannot add: " + engine_error_text(isam_error) +
                  index_name(def, isam_file));
  }
  return 0;
}

// Makes the empty sets in dir and adds every record through the engine,
// journaled: the records reach the files in groups, not one sync each.
int build(const std::string& dir, const IsamCreateOptions& opts, std::vector<FileToAdd>& files,
          const std::vector<std::string>& keywords) {
  // Appending an empty element leaves a trailing separator, so the set definitions can put file
  // names right after base.
  const std::string base = (std::filesystem::path(dir) / "").string();
  FileSetDef fdef, kdef;
  files_set_def(fdef, base, false);
  filekey_set_def(kdef, base, false);
  int16_t rc = isam_create_set(fdef, opts);
  if (rc == 0) rc = isam_create_set(kdef, opts);
  if (rc != 0) return fail("cannot create the file sets: " + engine_error_text(rc));
  // The node size in 128-byte units, at least 8. Example: 1024 gives 8 and 4096 gives 32.
  int16_t sectors = (int16_t)std::max(8, (opts.node_size + 127) / 128);
  if (isam_init(12, 26, sectors) != 0) return fail("cannot start the engine: " + engine_error_text(isam_error));
  // Every add below goes through this journal. A failure closes the engine before returning.
  if (isam_journal_begin(dir) != 0) {
    isam_close_all();
    return fail("cannot journal " + dir);
  }
  if (isam_open_set(fdef) != 0 || isam_open_set(kdef) != 0) {
    int err = isam_error;
    isam_close_all();
    return fail("cannot open the new file sets: " + engine_error_text(err));
  }
  int r = add_files(fdef, files);
  if (r == 0) r = add_keywords(kdef, keywords);
  // Commits only after every add succeeded. Closing always runs, but its error is reported only
  // when nothing failed before it.
  if (r == 0 && isam_commit() != 0) r = commit_failed();
  if (isam_close_all() != 0 && r == 0) r = fail("closing the files failed: " + engine_error_text(isam_error));
  return r;
}

}  // namespace

// Returns 2 for usage errors, 1 for any other failure, or the value from guard_directory.
int create_command(const std::vector<std::string>& args) {
  static const option kOptions[] = {{"node-size", required_argument, nullptr, 0},
                                    {"extension-size", required_argument, nullptr, 0},
                                    {"leaf-fill", required_argument, nullptr, 0},
                                    {nullptr, 0, nullptr, 0}};
  ToolArgs parsed;
  if (!tool_args_parse(args, kOptions, parsed)) {
    if (parsed.missing_value)
      fprintf(stderr, "zanfb create: %s needs a number\n", parsed.bad.c_str());
    else
      fprintf(stderr, "zanfb create: unknown option %s\n", parsed.bad.c_str());
    return 2;
  }
  // Command-line values are held back until the description's options are applied, so they
  // override them.
  std::vector<std::pair<std::string, double>> cli;
  for (const auto& [opt, value] : parsed.options) {
    double v;
    // The range here is only 0 to 65535; apply_option enforces each option's own limits.
    if (!parse_number(value, 0, 65535, v)) {
      fprintf(stderr, "zanfb create: --%s needs a number\n", opt.c_str());
      return 2;
    }
    std::string name = opt;
    std::replace(name.begin(), name.end(), '-', '_');
    cli.push_back({name, v});
  }
  const std::vector<std::string>& pos = parsed.operands;
  if (pos.size() != 2) {
    fprintf(stderr, "usage: zanfb create [--node-size N] [--extension-size N] [--leaf-fill F] FILEBASE.json DIR\n");
    return 2;
  }
  std::ifstream in(pos[0], std::ios::binary);
  if (!in) return fail("cannot read " + pos[0]);
  std::stringstream ss;
  ss << in.rdbuf();
  // Parsing does not throw: bad JSON comes back as a discarded value.
  nlohmann::json desc = nlohmann::json::parse(ss.str(), nullptr, false);
  if (desc.is_discarded() || !desc.is_object()) return fail(pos[0] + " is not a JSON object");

  std::string why;
  IsamCreateOptions opts;
  opts.node_size = 1024;
  if (desc.contains("options")) {
    const auto& o = desc["options"];
    if (!o.is_object()) return fail("\"options\" must be an object");
    for (auto it = o.begin(); it != o.end(); ++it)
      if (!it->is_number() || !apply_option(opts, it.key(), it->get<double>(), why)) return fail("options: " + why);
  }
  for (auto& [name, v] : cli)
    if (!apply_option(opts, name, v, why)) return fail(why);
  // Only the four known top-level fields are accepted; any other key stops the command.
  for (auto it = desc.begin(); it != desc.end(); ++it)
    if (it.key() != "options" && it.key() != "config" && it.key() != "files" && it.key() != "keywords")
      return fail("unknown field \"" + it.key() + "\"");

  std::vector<FileToAdd> files;
  // A missing "files" or "keywords" counts as an empty array.
  const nlohmann::json none = nlohmann::json::array();
  const nlohmann::json& jf = desc.contains("files") ? desc["files"] : none;
  const nlohmann::json& jk = desc.contains("keywords") ? desc["keywords"] : none;
  if (!jf.is_array() || !jk.is_array()) return fail("\"files\" and \"keywords\" must be arrays");
  for (size_t i = 0; i < jf.size(); i++) {
    FileToAdd f;
    f.index = i;
    if (!file_record_from_json(jf[i], f.record, f.serial, why)) return fail("files[" + std::to_string(i) + "]: " + why);
    f.name = jf[i]["name"].get<std::string>();
    files.push_back(std::move(f));
  }
  std::vector<std::string> keywords;
  for (size_t i = 0; i < jk.size(); i++) {
    std::string rec;
    if (!keyword_record_from_json(jk[i], rec, why)) return fail("keywords[" + std::to_string(i) + "]: " + why);
    keywords.push_back(std::move(rec));
  }
  std::error_code ec;
  // An error here is not checked; the directory test below catches any failure to make it.
  std::string dir = std::filesystem::absolute(pos[1], ec).string();
  std::filesystem::create_directories(dir, ec);
  if (!os_is_directory(dir)) return fail("cannot make the directory " + dir);
  // the lock and the recovery of the directory, now that it is there
  if (int guard = guard_directory(dir)) return guard;
  int r = build(dir, opts, files, keywords);
  if (r == 0 && desc.contains("config") && !write_host_files(desc["config"], dir, why)) r = fail(why);
  return r;
}
