// A file set opened read-only (mode bit 8) is never written: reads of every
// kind work, every write is refused with 54, and the files are byte for
// byte what they were.
#include <gtest/gtest.h>

#include <cstring>

#include "store/filebase_record.h"
#include "store/filebase_schema.h"
#include "store/isam.h"
#include "store/isam_create.h"
#include "tests/test_support.h"

namespace {

// Builds FILES record i: the name "R%04d.ZIP" fits in 13 bytes with its NUL, so each i gives its
// own (area, name); subject is 1 + i % 3, area is i % 2, and byte 18 holds i.
std::string file_record(int i) {
  std::string r(FR_FIXED, '\0');
  unsigned char* p = (unsigned char*)r.data();
  snprintf((char*)p, 13, "R%04d.ZIP", i);
  put_i16(p + FR_SUBJECT, (int16_t)(1 + i % 3));
  put_i16(p + FR_AREA, (int16_t)(i % 2));
  p[16] = 0x25;
  p[17] = 0x4B;
  p[18] = (unsigned char)i;
  // The variable part is i * 13 % 200 bytes, so record lengths differ; for example, i = 20 gives
  // 60 bytes.
  r += std::string((size_t)(i * 13 % 200), 'd');
  r += '\0';
  return r;
}

// FILES in dir with 80 records, a few of them deleted (so the data file has
// free pieces and the indexes have had keys removed).
void build_set(const std::string& dir) {
  FileSetDef def;
  files_set_def(def, dir + "/", false);
  IsamCreateOptions o;
  o.node_size = 128;
  ASSERT_EQ(isam_create_set(def, o), 0);
  ASSERT_EQ(isam_init(12, 26, 8), 0);
  ASSERT_EQ(isam_open_set(def), 0);
  std::vector<unsigned char> buf(4096);
  for (int i = 0; i < 80; i++) {
    std::string r = file_record(i);
    memcpy(buf.data(), r.data(), r.size());
    ASSERT_EQ(isam_add_var(def.used_file_number, buf.data(), (uint16_t)r.size()), 0);
  }
  // Deletes i = 0, 7, …, 77, which is 12 records, so 68 remain; the reads below expect 80 - 12.
  for (int i = 0; i < 80; i += 7) {
    std::string r = file_record(i);
    // The key follows the layout of index used_file_number + 2: subject, area, then the 13-byte
    // name. isam_get_eq makes that record current for isam_delete_var.
    std::string key = r.substr(FR_SUBJECT, 2) + r.substr(FR_AREA, 2) + r.substr(0, 13);
    ASSERT_EQ(isam_get_eq((int16_t)(def.used_file_number + 2), key.data(), buf.data()), 0);
    ASSERT_EQ(isam_delete_var(def.used_file_number), 0);
  }
  // Closing all files writes everything out before the caller takes its byte snapshot.
  ASSERT_EQ(isam_close_all(), 0);
}

}  // namespace

TEST(ReadOnlyOpen, ReadsWorkWritesAreRefusedAndNoByteChanges) {
  TempDir dir;
  build_set(dir.path);
  if (HasFatalFailure()) return;
  // This snapshot is taken after the builder closed the set and is compared at the end.
  const std::string dat = read_file(dir / "FILES.DAT"), idx = read_file(dir / "FILES.IDX");

  FileSetDef def;
  // The third argument is true here where the builder passed false, which opens the set read-only.
  files_set_def(def, dir.path + "/", true);
  ASSERT_EQ(isam_init(12, 26, 8), 0);
  ASSERT_EQ(isam_open_set(def), 0);
  const int16_t datno = def.used_file_number, sub = (int16_t)(datno + 2);
  std::vector<unsigned char> buf(4096), other(4096);

  // Reads of every kind.
  int by_index = 0, physical = 0, backwards = 0;
  for (int16_t e = isam_first(sub, buf.data()); e == 0; e = isam_next(sub, buf.data())) {
    ASSERT_EQ(isam_read_var(datno, buf.data(), 4096), 0);
    by_index++;
  }
  for (int16_t e = isam_last(sub, buf.data()); e == 0; e = isam_prev(sub, buf.data())) backwards++;
  for (int16_t e = isam_first(datno, buf.data()); e == 0; e = isam_next(datno, buf.data())) physical++;
  EXPECT_EQ(by_index, 80 - 12);
  EXPECT_EQ(backwards, by_index);
  EXPECT_EQ(physical, by_index);
  // Record 1 has subject 2 and area 1; its key is stored, so eq, ge and le all land on it.
  std::string r = file_record(1);
  std::string key = r.substr(FR_SUBJECT, 2) + r.substr(FR_AREA, 2) + r.substr(0, 13);
  EXPECT_EQ(isam_get_eq(sub, key.data(), buf.data()), 0);
  EXPECT_EQ(isam_get_ge(sub, key.data(), buf.data()), 0);
  EXPECT_EQ(isam_get_le(sub, key.data(), buf.data()), 0);
  int in_set = 0;
  // A prefix of 4 bytes covers only subject and area, so every record with i ≡ 1 mod 6 that was
  // not deleted is in the set.
  for (int16_t e = isam_first_in_set(sub, key.data(), buf.data(), 4); e == 0; e = isam_next_in_set(sub, buf.data()))
    in_set++;
  EXPECT_GT(in_set, 1);

  // Writes of every kind are refused.
  ASSERT_EQ(isam_get_eq(sub, key.data(), buf.data()), 0);
  ASSERT_EQ(isam_read_var(datno, buf.data(), 4096), 0);
  uint16_t len = isam_var_length(datno);
  memcpy(other.data(), buf.data(), len);
  other[0] = 'Q';
  EXPECT_EQ(isam_rewrite_var(datno, other.data(), len), ISAM_READ_ONLY);
  // A rewrite 500 bytes longer is refused as well.
  EXPECT_EQ(isam_rewrite_var(datno, other.data(), (uint16_t)(len + 500)), ISAM_READ_ONLY);
  EXPECT_EQ(isam_delete_var(datno), ISAM_READ_ONLY);
  std::string fresh = file_record(500);
  memcpy(other.data(), fresh.data(), fresh.size());
  EXPECT_EQ(isam_add_var(datno, other.data(), (uint16_t)fresh.size()), ISAM_READ_ONLY);

  // Still all there.
  int after = 0;
  for (int16_t e = isam_first(sub, buf.data()); e == 0; e = isam_next(sub, buf.data())) after++;
  EXPECT_EQ(after, by_index);
  EXPECT_EQ(isam_close_all(), 0);

  // A byte comparison shows that neither opening nor closing wrote anything.
  EXPECT_TRUE(read_file(dir / "FILES.DAT") == dat) << "FILES.DAT changed";
  EXPECT_TRUE(read_file(dir / "FILES.IDX") == idx) << "FILES.IDX changed";
}
