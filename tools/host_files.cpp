/*
 * Writes ZANBBS.CNF and FORUM.DAT from a description's "config" object. main_path, forums and the
 * optional counts are checked first. The values are then laid into zero-filled buffers of fixed
 * layout, and each file is written whole. ZANBBS.CNF is written before FORUM.DAT, so if the second
 * write fails, the first file has already been written.
 */
#include "tools/host_files.h"

#include <cstring>
#include <filesystem>

#include "os/file_ops.h"
#include "store/filebase_record.h"
#include "support/byte_order.h"
#include "tools/fb_json.h"

namespace {

// Succeeds only when the create, the write of every byte and the close all succeed.
bool write_all(const std::string& path, const std::string& bytes, std::string& why) {
  BinFile f;
  bool ok = os_bin_create(f, path);
  ok = ok && os_bin_write(f, bytes.data(), bytes.size()) == (long)bytes.size();
  // Closes whenever the create left a descriptor open, even after a failed write, and folds the
  // close result into ok.
  if (f.fd >= 0) ok = os_bin_close(f) && ok;
  if (!ok) why = "cannot write " + path;
  return ok;
}

// An absent field leaves v untouched, so the caller's initial value is the default.
bool int_field(const nlohmann::json& j, const char* name, long lo, long hi, long& v, std::string& why) {
  if (!j.contains(name)) return true;
  if (!j[name].is_number_integer() || j[name].get<long>() < lo || j[name].get<long>() > hi) {
    why = std::string("config: \"") + name + "\" must be an integer from " + std::to_string(lo) + " to " +
          std::to_string(hi);
    return false;
  }
  v = j[name].get<long>();
  return true;
}

}  // namespace

bool write_host_files(const nlohmann::json& config, const std::string& dir, std::string& why) {
  if (!config.is_object()) {
    why = "\"config\" must be an object";
    return false;
  }
  std::string main_path;
  // main_path is measured in bytes after the code-point conversion, so each character counts as
  // one byte.
  if (config.contains("main_path") &&
      (!config["main_path"].is_string() || !json_text_to_bytes(config["main_path"].get<std::string>(), main_path) ||
       main_path.size() > 79)) {
    why = "config: \"main_path\" must be a text of at most 79 characters";
    return false;
  }
  nlohmann::json forums = config.value("forums", nlohmann::json::array());
  if (!forums.is_array()) {
    why = "config: \"forums\" must be an array";
    return false;
  }
  // forum_count starts as the number of forum entries, but "forum_count" may override it
  // independently: two forums with forum_count 5 write 5.
  long forum_count = (long)forums.size(), area0 = 0;
  if (!int_field(config, "forum_count", 0, 65535, forum_count, why) ||
      !int_field(config, "area0_subjects", -32768, 32767, area0, why))
    return false;
  std::string cnf(CNF_SIZE, '\0');
  unsigned char* c = (unsigned char*)cnf.data();
  memcpy(c + CNF_MAIN_PATH, main_path.data(), main_path.size());
  // Stored as an unsigned little-endian 16-bit value, which is why its range is 0..65535.
  put_le16(c + CNF_FORUM_COUNT, (uint16_t)forum_count);
  put_i16(c + CNF_AREA0_SUBJECTS, (int16_t)area0);
  std::string forum;
  for (const auto& f : forums) {
    long count = 0;
    if (!f.is_object() || !int_field(f, "subject_count", -32768, 32767, count, why)) {
      // A bad subject_count keeps int_field's message; a non-object forum gets this generic text
      // if why is still empty.
      if (why.empty()) why = "config: each forum must be an object";
      return false;
    }
    std::string rec(FORUM_RECORD, '\0');
    put_i16((unsigned char*)rec.data() + FORUM_SUBJECT_COUNT, (int16_t)count);
    // Records are appended in array order, so an empty "forums" array writes an empty FORUM.DAT.
    forum += rec;
  }
  const std::filesystem::path host(dir);
  // Files go into DIR as it is given, under fixed upper-case names.
  return write_all((host / "ZANBBS.CNF").string(), cnf, why) && write_all((host / "FORUM.DAT").string(), forum, why);
}
