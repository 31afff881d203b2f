#include "tools/create_cmd.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "os/binary_file.h"
#include "store/filebase_record.h"
#include "store/filebase_schema.h"
#include "store/isam.h"
#include "store/isam_create.h"
#include "store/isam_format.h"
#include "tools/engine_text.h"
#include "tools/fb_json.h"
#include "tools/host_files.h"
#include "tools/tool_args.h"

namespace {

struct FileToAdd {
  std::string record;
  uint32_t serial;  // wanted serial, 0 = next free
  std::string name;
  size_t index;  // position in the description
};

int fail(const std::string& msg) {
  fprintf(stderr, "zanfb create: %s\n", msg.c_str());
  return 1;
}

bool parse_number(const std::string& s, double lo, double hi, double& v) {
  char* end = nullptr;
  errno = 0;
  v = strtod(s.c_str(), &end);
  return !s.empty() && end && !*end && errno == 0 && v >= lo && v <= hi;
}

// Options from the description's "options" object, then the command line.
bool apply_option(IsamCreateOptions& o, const std::string& name, double v, std::string& why) {
  if (name == "node_size" && v >= 128 && v <= 65535 && v == (long)v) {
    o.node_size = (uint16_t)v;
  } else if (name == "extension_size" && v >= 1 && v <= 65535 && v == (long)v) {
    o.data_extension_size = o.index_extension_size = (uint16_t)v;
  } else if (name == "leaf_fill" && v > 0 && v <= 1) {
    o.leaf_fill = v;
  } else {
    why = "bad option " + name;
    return false;
  }
  return true;
}

std::string index_name(const FileSetDef& def, int file) {
  int i = file - def.used_file_number - 1;
  if (i >= 0 && i < (int)def.indexes.size()) return " in " + def.indexes[(size_t)i].name;
  return "";
}

// Raises the data header's last serial number so that the next add hands out
// `next`: the set is closed, the counter patched on disk, the set reopened.
bool raise_serial(FileSetDef& def, uint32_t next, std::string& why) {
  if (isam_close_set(def) != 0) {
    why = "cannot close FILES: " + engine_error_text(isam_error);
    return false;
  }
  BinFile f;
  uint8_t raw[ISAM_HEADER_SIZE];
  bool ok = os_bin_open(f, def.base_name + ".DAT", false) && os_bin_read(f, raw, sizeof raw) == (long)sizeof raw;
  if (ok) {
    FileHeader h;
    header_decode(raw, h);
    h.serial_number = next - 1;
    header_encode(h, raw);
    ok = os_bin_seek(f, 0) && os_bin_write(f, raw, sizeof raw) == (long)sizeof raw;
  }
  if (f.fd >= 0) ok = os_bin_close(f) && ok;
  if (!ok) {
    why = "cannot set the serial counter of FILES.DAT";
    return false;
  }
  if (isam_open_set(def) != 0) {
    why = "cannot reopen FILES: " + engine_error_text(isam_error);
    return false;
  }
  return true;
}

int add_files(FileSetDef& def, std::vector<FileToAdd>& files) {
  std::stable_sort(files.begin(), files.end(), [](const FileToAdd& a, const FileToAdd& b) {
    if ((a.serial == 0) != (b.serial == 0)) return a.serial != 0;
    return a.serial < b.serial;
  });
  uint32_t last = 0;  // last serial handed out
  std::vector<unsigned char> buf(65536);
  for (FileToAdd& f : files) {
    std::string why;
    if (f.serial != 0) {
      if (f.serial <= last)
        return fail("files[" + std::to_string(f.index) + "] (" + f.name + "): serial " + std::to_string(f.serial) +
                    " is used twice");
      if (f.serial > last + 1 && !raise_serial(def, f.serial, why)) return fail(why);
    }
    memcpy(buf.data(), f.record.data(), f.record.size());
    if (isam_add_var(def.used_file_number, buf.data(), (uint16_t)f.record.size()) != 0)
      return fail("files[" + std::to_string(f.index) + "] (" + f.name + "): cannot add: " +
                  engine_error_text(isam_error) + index_name(def, isam_file));
    last = (uint32_t)get_i32(buf.data() + FR_SERIAL);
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
    if (isam_add_var(def.used_file_number, buf.data(), (uint16_t)records[i].size()) != 0)
      return fail("keywords[" + std::to_string(i) + "]: cannot add: " + engine_error_text(isam_error) +
                  index_name(def, isam_file));
  }
  return 0;
}

// A scratch directory in memory (empty when the machine has none): the
// engine flushes every file after each added record, which on a disk makes
// building a large filebase slow; the finished files are copied to DIR.
std::string memory_scratch() {
  if (access("/dev/shm", W_OK) != 0) return "";
  char tmpl[] = "/dev/shm/zanfb.XXXXXX";
  return mkdtemp(tmpl) ? tmpl : "";
}

bool copy_out(const std::filesystem::path& from, const std::filesystem::path& to, std::string& why) {
  std::ifstream in(from, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string bytes = ss.str();
  FILE* f = fopen(to.c_str(), "wb");
  bool ok = in && f && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && fflush(f) == 0 &&
            fsync(fileno(f)) == 0;
  if (f && fclose(f) != 0) ok = false;
  if (!ok) why = "cannot write " + to.string();
  return ok;
}

int build_here(const IsamCreateOptions& opts, std::vector<FileToAdd>& files, const std::vector<std::string>& keywords) {
  FileSetDef fdef, kdef;
  files_set_def(fdef, "", false);
  filekey_set_def(kdef, "", false);
  int16_t rc = isam_create_set(fdef, opts);
  if (rc == 0) rc = isam_create_set(kdef, opts);
  if (rc != 0) return fail("cannot create the file sets: " + engine_error_text(rc));
  int16_t sectors = (int16_t)std::max(8, (opts.node_size + 127) / 128);
  if (isam_init(12, 26, sectors) != 0) return fail("cannot start the engine: " + engine_error_text(isam_error));
  if (isam_open_set(fdef) != 0 || isam_open_set(kdef) != 0) {
    int err = isam_error;
    isam_close_all();
    return fail("cannot open the new file sets: " + engine_error_text(err));
  }
  int r = add_files(fdef, files);
  if (r == 0) r = add_keywords(kdef, keywords);
  if (isam_close_all() != 0 && r == 0) r = fail("closing the files failed: " + engine_error_text(isam_error));
  return r;
}

int build(const std::string& dir, const IsamCreateOptions& opts, std::vector<FileToAdd>& files,
          const std::vector<std::string>& keywords) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (chdir(dir.c_str()) != 0) return fail("cannot enter " + dir + ": " + strerror(errno));
  std::string scratch = memory_scratch();
  if (scratch.empty() || chdir(scratch.c_str()) != 0) return build_here(opts, files, keywords);
  int r = build_here(opts, files, keywords);
  std::string why;
  for (const char* name : {"FILES.DAT", "FILES.IDX", "FILEKEY.DAT", "FILEKEY.IDX"})
    if (r == 0 && !copy_out(std::filesystem::path(scratch) / name, std::filesystem::path(dir) / name, why)) r = fail(why);
  if (chdir(dir.c_str()) != 0 && r == 0) r = fail("cannot enter " + dir);
  std::filesystem::remove_all(scratch, ec);
  return r;
}

}  // namespace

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
  std::vector<std::pair<std::string, double>> cli;
  for (const auto& [opt, value] : parsed.options) {
    double v;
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
  for (auto it = desc.begin(); it != desc.end(); ++it)
    if (it.key() != "options" && it.key() != "config" && it.key() != "files" && it.key() != "keywords")
      return fail("unknown field \"" + it.key() + "\"");

  std::vector<FileToAdd> files;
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
  std::string dir = std::filesystem::absolute(pos[1], ec).string();
  int r = build(dir, opts, files, keywords);
  if (r == 0 && desc.contains("config") && !write_host_files(desc["config"], ".", why)) r = fail(why);
  return r;
}
