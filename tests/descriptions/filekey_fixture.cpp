#include "tests/descriptions/filekey_fixture.h"

#include <algorithm>
#include <cstring>

#include "descriptions/keyword_update.h"
#include "store/filebase_record.h"
#include "store/filebase_schema.h"
#include "store/isam.h"
#include "store/isam_create.h"

namespace {

// Reads the current record of FILEKEY whatever its length into buf, which
// stays the engine's current image until the next read.
KeyRecord current_record(std::vector<unsigned char>& buf) {
  uint16_t length = isam_var_length(filekey_datno);
  std::fill(buf.begin(), buf.end(), 0);
  EXPECT_EQ(isam_read_var(filekey_datno, buf.data(), length), 0);
  return KeyRecord(get_i32(&buf[KR_SERIAL]), get_i16(&buf[KR_SUBJECT]), get_i16(&buf[KR_AREA]),
                   std::string(reinterpret_cast<char*>(&buf[KR_KEYWORD])));
}

// All records reached through keyno (an index or the data file), sorted.
KeyRecords walk(int16_t keyno) {
  KeyRecords out;
  static unsigned char fixed[KR_SLOT + 1];
  // The engine keeps pointing at the last buffer read into: keep it for good.
  static std::vector<unsigned char> buf(65536);
  for (int16_t e = isam_first(keyno, fixed); e == 0; e = isam_next(keyno, fixed)) out.push_back(current_record(buf));
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

void FilekeyTest::SetUp() {
  settings = KeywordSettings();
  outcome = KeywordOutcome();
}

void FilekeyTest::TearDown() {
  isam_close_all();
  filekey_datno = -1;
}

void FilekeyTest::open_set(uint16_t node_size, bool read_only) {
  isam_close_all();
  ASSERT_EQ(isam_init(12, 26, 8), 0);
  FileSetDef def;
  filekey_set_def(def, dir.path + "/", read_only);
  if (!read_only) {
    IsamCreateOptions options;
    if (node_size) options.node_size = node_size;
    ASSERT_EQ(isam_create_set(def, options), 0);
  }
  ASSERT_EQ(isam_open_set(def), 0);
  filekey_datno = def.used_file_number;
}

void FilekeyTest::add(int32_t serial, const std::string& keyword, int16_t subject, int16_t area) {
  // The engine keeps pointing at the buffer added from: keep it for good.
  static std::vector<unsigned char> buf;
  buf.assign(KR_FIXED + keyword.size() + 1, 0);
  put_i16(&buf[KR_SUBJECT], subject);
  put_i16(&buf[KR_AREA], area);
  put_i32(&buf[KR_SERIAL], serial);
  memcpy(&buf[KR_KEYWORD], keyword.data(), keyword.size());
  ASSERT_EQ(isam_add_var(filekey_datno, buf.data(), static_cast<uint16_t>(buf.size())), 0) << keyword;
}

void FilekeyTest::add_all(const KeyRecords& records) {
  for (const KeyRecord& r : records) add(std::get<0>(r), std::get<3>(r), std::get<1>(r), std::get<2>(r));
}

KeyRecords FilekeyTest::records() {
  KeyRecords physical = walk(filekey_datno);
  EXPECT_EQ(walk(key_idx()), physical) << "key_idx out of step";
  EXPECT_EQ(walk(seq_idx()), physical) << "seq_idx out of step";
  return physical;
}
