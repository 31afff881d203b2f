// Shared set-up of the store tests: an initialised engine over a fresh
// directory, file sets made by isam_create_set, and record builders.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "store/filebase_record.h"
#include "store/filebase_schema.h"
#include "store/isam.h"
#include "store/isam_create.h"
#include "tests/test_support.h"

struct StoreTest : ::testing::Test {
  TempDir dir;
  FileSetDef files;
  FileSetDef filekey;

  void SetUp() override { ASSERT_EQ(isam_init(12, 26, 8), 0); }
  void TearDown() override { isam_close_all(); }

  std::string main_path() const { return dir.path + "/"; }

  // Creates and opens FILES and FILEKEY with the given node size.
  void open_filebase(uint16_t node_size = 1024, double fill = 1.0, bool read_only = false) {
    files_set_def(files, main_path(), false);
    filekey_set_def(filekey, main_path(), false);
    IsamCreateOptions o;
    o.node_size = node_size;
    o.leaf_fill = fill;
    ASSERT_EQ(isam_create_set(files, o), 0);
    ASSERT_EQ(isam_create_set(filekey, o), 0);
    reopen(read_only);
  }

  // Opens the sets created before (closing them first when open).
  void reopen(bool read_only = false) {
    if (files.used_file_number >= 0) isam_close_set(files);
    if (filekey.used_file_number >= 0) isam_close_set(filekey);
    files_set_def(files, main_path(), read_only);
    filekey_set_def(filekey, main_path(), read_only);
    ASSERT_EQ(filebase_open(files, filekey), 0) << "isam_file " << isam_file;
  }
};

// A FILES record: fixed part and description.
inline std::vector<uint8_t> file_record(const std::string& name, int16_t subject, int16_t area,
                                        uint16_t day = 0, const std::string& description = "") {
  std::vector<uint8_t> r(FR_FIXED + description.size() + 1, 0);
  memcpy(r.data() + FR_NAME, name.c_str(), std::min<size_t>(name.size(), 12));
  put_i16(r.data() + FR_SUBJECT, subject);
  put_i16(r.data() + FR_AREA, area);
  uint32_t jd = 0x00254BD0u + day;
  r[FR_UPLOAD_DATE] = (uint8_t)(jd >> 24);
  r[FR_UPLOAD_DATE + 1] = (uint8_t)(jd >> 16);
  r[FR_UPLOAD_DATE + 2] = (uint8_t)(jd >> 8);
  r[FR_UPLOAD_DATE + 3] = (uint8_t)jd;
  memcpy(r.data() + FR_LOCATION, "C:\\FILES", 8);
  memcpy(r.data() + FR_FIXED, description.c_str(), description.size());
  return r;
}

// A FILEKEY record.
inline std::vector<uint8_t> keyword_record(int16_t subject, int16_t area, int32_t serial, const std::string& word) {
  std::vector<uint8_t> r(KR_FIXED + word.size() + 1, 0);
  put_i16(r.data() + KR_SUBJECT, subject);
  put_i16(r.data() + KR_AREA, area);
  put_i32(r.data() + KR_SERIAL, serial);
  memcpy(r.data() + KR_KEYWORD, word.c_str(), word.size());
  return r;
}
