/*
 * Builds the definitions of the FILES and FILEKEY sets and opens both as a pair. common fills the
 * fields both sets share, and each set function adds its indexes, whose segment offsets are byte
 * offsets of the record layout. filebase_open then records the data file numbers that the index
 * helpers add to.
 */
#include "store/filebase_schema.h"

// The open sets' file numbers: one filebase per process.
int16_t files_datno = -1;
int16_t filekey_datno = -1;

namespace {

IndexDef index_def(const char* name, int16_t key_length, int16_t key_type, int16_t duplicates,
                   int16_t null_key, int16_t empty_char, std::vector<SegmentDef> segments) {
  IndexDef d;
  d.key_length = key_length;
  d.key_type = key_type;
  d.duplicates = duplicates;
  d.null_key = null_key;
  d.empty_char = empty_char;
  d.segments = std::move(segments);
  d.name = name;
  return d;
}

void common(FileSetDef& def, const std::string& base, int16_t wanted, uint16_t record_length,
            bool read_only) {
  def.base_name = base;
  def.data_file_number = wanted;
  def.used_file_number = -1;
  def.record_length = record_length;
  def.data_extension_size = 4096;
  def.index_extension_size = 4096;
  int16_t ro = read_only ? ISAM_MODE_READ_ONLY : 0;
  def.data_file_mode = (int16_t)(1 | ISAM_MODE_KEPT_OPEN | ISAM_MODE_VARIABLE | ro);
  def.index_file_mode = (int16_t)(1 | ISAM_MODE_KEPT_OPEN | ro);
}

}  // namespace

void files_set_def(FileSetDef& def, const std::string& main_path, bool read_only) {
  common(def, main_path + "FILES", FILES_WANTED_DATNO, 156, read_only);
  def.indexes.clear();
  // The 15-byte key is area (2 bytes at 19) then name (13 bytes at 0). A record whose key bytes
  // are all spaces gets no entry here.
  def.indexes.push_back(index_def("name_idx", 15, 0, 0, 1, 0x20, {{19, 2, 0}, {0, 13, 0}}));
  def.indexes.push_back(index_def("sub_idx", 17, 0, 0, 0, 0, {{13, 2, 0}, {19, 2, 0}, {0, 13, 0}}));
  def.indexes.push_back(
      index_def("date_idx", 21, 0, 0, 0, 0, {{13, 2, 0}, {19, 2, 0}, {15, 4, 0}, {0, 13, 0}}));
  def.indexes.push_back(
      index_def("date1_idx", 21, 0, 0, 0, 0, {{13, 2, 0}, {19, 2, 0}, {0, 13, 0}, {15, 4, 0}}));
  // Mode 3 keys on the 4-byte serial number at offset 21.
  def.indexes.push_back(index_def("sequence_idx", 4, 0, 0, 0, 0, {{21, 4, 3}}));
  def.first_field = "name";
  def.last_field = "dummy";
}

void filekey_set_def(FileSetDef& def, const std::string& main_path, bool read_only) {
  common(def, main_path + "FILEKEY", FILEKEY_WANTED_DATNO, 8, read_only);
  def.indexes.clear();
  // Duplicate keys carry the 4-byte position suffix, so the length is 2 + 2 + 15 keyword bytes
  // from the variable part + 4 = 23.
  def.indexes.push_back(index_def("key_idx", 23, 8, 1, 0, 0, {{0, 2, 0}, {2, 2, 0}, {0, 15, 4}}));
  def.indexes.push_back(index_def("seq_idx", 8, 0, 1, 0, 0, {{4, 4, 0}}));
  def.first_field = "sequence";
  def.last_field = "sequence";
}

int16_t filebase_open(FileSetDef& files, FileSetDef& filekey) {
  files_datno = -1;
  filekey_datno = -1;
  if (isam_open_set(files) != 0) return isam_error;
  // The FILEKEY error is saved before closing FILES, because that close would overwrite isam_error
  // and isam_file.
  if (isam_open_set(filekey) != 0) {
    int16_t err = isam_error, file = isam_file;
    isam_close_set(files);
    isam_error = err;
    isam_file = file;
    return err;
  }
  files_datno = files.used_file_number;
  filekey_datno = filekey.used_file_number;
  return 0;
}
