// Engine start, opening and closing: isam_init's codes, every header check
// of a file open in its order, file numbers, the file-set checks, name
// cutting, header rewrites by mode and the open-handle limit.
#include <gtest/gtest.h>

#include <fstream>

#include "store/isam_format.h"
#include "tests/store/store_fixture.h"

namespace {

// Each case expects isam_init to return its code and leave the same value in isam_error; after a
// successful start, a second isam_init is refused as already initialised, a files count of 27 is
// still reported as too many files, and the engine is closed so the next case starts from a
// stopped engine.
TEST(IsamInit, CodesAndLifecycle) {
  struct Case {
    int16_t buffers, files, sectors, want;
  } cases[] = {
      {12, 27, 8, 104}, {2, 26, 8, 11}, {3, 26, 0, 11}, {3, -1, 8, 11}, {3, 26, 1, 0}, {12, 26, 8, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isam_init(c.buffers, c.files, c.sectors), c.want) << c.buffers << "," << c.files << "," << c.sectors;
    EXPECT_EQ(isam_error, c.want);
    if (c.want == 0) {
      EXPECT_EQ(isam_init(12, 26, 8), ISAM_ALREADY_INITIALISED);
      EXPECT_EQ(isam_init(12, 27, 8), ISAM_TOO_MANY_FILES);  // checked before anything else
      EXPECT_EQ(isam_close_all(), 0);
    }
  }
  // an engine that is not running
  EXPECT_EQ(isam_close_all(), 0);
  // With the engine stopped, opening a set, walking an index and adding a record are each refused
  // with ISAM_NOT_INITIALISED rather than touching any file.
  FileSetDef def;
  files_set_def(def, "/nonexistent/", false);
  EXPECT_EQ(isam_open_set(def), ISAM_NOT_INITIALISED);
  char buf[256];
  EXPECT_EQ(isam_first(14, buf), ISAM_NOT_INITIALISED);
  EXPECT_EQ(isam_add_var(13, buf, 200), ISAM_NOT_INITIALISED);
}

// SetUp creates a fresh FILES set and keeps the bytes of both files, so restore() can undo any
// patch before the next case.
struct OpenTest : StoreTest {
  std::string dat, idx;
  std::string dat_bytes, idx_bytes;

  void SetUp() override {
    StoreTest::SetUp();
    files_set_def(files, main_path(), false);
    IsamCreateOptions o;
    ASSERT_EQ(isam_create_set(files, o), 0);
    dat = main_path() + "FILES.DAT";
    idx = main_path() + "FILES.IDX";
    dat_bytes = read_file(dat);
    idx_bytes = read_file(idx);
  }
  void restore() {
    write_file(dat, dat_bytes);
    write_file(idx, idx_bytes);
  }
  // Opening with in and out together keeps the file's length, so only the given bytes at the
  // offset change.
  static void patch(const std::string& path, size_t at, const std::vector<uint8_t>& bytes) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp((std::streamoff)at);
    for (uint8_t b : bytes) f.put((char)b);
  }
};

struct Patch {
  char file;  // 'D' data, 'I' index
  size_t at;
  std::vector<uint8_t> bytes;
};

struct HeaderCase {
  const char* what;
  std::vector<Patch> patches;
  int16_t code;
  // Expected isam_file is 13 plus this value: 0 names the data file, 1 the index file.
  int16_t file;  // offset from the data file number
};

// Each case carries the faults of later checks too, so the expected code proves that the earliest
// check in the order is the one reported.
TEST_F(OpenTest, HeaderChecksInTheirOrder) {
  // each case also carries the faults that later checks would report
  const std::vector<HeaderCase> cases = {
      {"file type before node size", {{'D', 10, {3, 0}}, {'D', 2, {0, 8}}, {'D', 0, {0x62, 0}}}, ISAM_BAD_FILE_TYPE, 0},
      {"node size before magic", {{'D', 2, {0, 8}}, {'D', 0, {0x62, 0}}}, ISAM_NODE_TOO_LARGE, 0},
      {"magic before key length", {{'D', 0, {0x62, 0}}, {'D', 58, {65, 0}}}, ISAM_BAD_MAGIC, 0},
      {"key length before update flag", {{'D', 58, {65, 0}}, {'D', 16, {0x63}}}, ISAM_KEY_TOO_LONG, 0},
      {"update flag c before members", {{'D', 16, {0x63}}, {'D', 60, {32, 0}}}, ISAM_NOT_CLOSED_C, 0},
      {"member count before other update flag", {{'D', 60, {32, 0}}, {'D', 16, {1}}}, ISAM_BAD_MEMBER, 0},
      {"other update flag", {{'D', 16, {1}}}, ISAM_NOT_CLOSED, 0},
      {"data file with members", {{'D', 60, {1, 0}}}, ISAM_NOT_CLOSED, 0},
      {"index host header with a member number", {{'I', 62, {1, 0}}}, ISAM_BAD_MEMBER, 1},
      {"index update flag c", {{'I', 16, {0x63}}}, ISAM_NOT_CLOSED_C, 1},
      {"key type 2 in a member", {{'I', 64 * 3 + 17, {2}}}, ISAM_BAD_KEY_TYPE, 1},
      {"key type 3 in the host", {{'I', 17, {3}}}, ISAM_BAD_KEY_TYPE, 1},
      {"member header of another member", {{'I', 64 * 2 + 62, {4, 0}}}, ISAM_BAD_MEMBER, 1},
      {"member key longer than 64", {{'I', 64 * 4 + 58, {65, 0}}}, ISAM_KEY_TOO_LONG, 1},
      {"fewer indexes than the definition", {{'I', 60, {3, 0}}}, ISAM_INDEX_COUNT_DIFFERS, 0},
  };
  for (const HeaderCase& c : cases) {
    restore();
    for (const Patch& p : c.patches) patch(p.file == 'D' ? dat : idx, p.at, p.bytes);
    // Set to 7 beforehand so that reading -1 afterwards shows a failed open resets the number.
    files.used_file_number = 7;
    EXPECT_EQ(isam_open_set(files), c.code) << c.what;
    EXPECT_EQ(isam_file, 13 + c.file) << c.what;
    EXPECT_EQ(files.used_file_number, -1) << c.what;
    // nothing stays open: the same numbers open the sound set
    restore();
    ASSERT_EQ(isam_open_set(files), 0) << c.what;
    ASSERT_EQ(isam_close_set(files), 0);
  }
}

TEST_F(OpenTest, MissingOrUnopenableFiles) {
  std::remove(idx.c_str());
  EXPECT_EQ(isam_open_set(files), ISAM_CANNOT_OPEN);
  // The index file is numbered one past the data file, so a missing index is reported at 14.
  EXPECT_EQ(isam_file, 14);
  restore();
  std::remove(dat.c_str());
  make_dirs(dat);  // a directory where the data file should be
  EXPECT_EQ(isam_open_set(files), ISAM_CANNOT_OPEN);
  EXPECT_EQ(isam_file, 13);
  FileSetDef other;
  files_set_def(other, main_path() + "missing/", false);
  EXPECT_EQ(isam_open_set(other), ISAM_CANNOT_OPEN);
}

// A data file number of -1 lets the engine pick the lowest free run, here 0 through 5; a second
// copy asked at 3 overlaps it and is refused, while the set at 13 still opens.
TEST_F(OpenTest, FileNumbersAndDefinitionChecks) {
  FileSetDef def = files;
  def.data_file_number = -1;
  ASSERT_EQ(isam_open_set(def), 0);
  EXPECT_EQ(def.used_file_number, 0);  // the lowest free run
  FileSetDef again = files;
  again.data_file_number = 3;  // 3 .. 8 overlaps 0 .. 5
  EXPECT_EQ(isam_open_set(again), ISAM_FILE_NUMBER_IN_USE);
  EXPECT_EQ(isam_open_set(files), 0);
  EXPECT_EQ(files.used_file_number, 13);
  ASSERT_EQ(isam_close_set(files), 0);

  struct DefCase {
    const char* what;
    void (*change)(FileSetDef&);
    int16_t code;
    int16_t file;
  } cases[] = {
      {"eleven indexes", [](FileSetDef& d) { d.indexes.resize(11, d.indexes[0]); }, 107, 13},
      {"six segments", [](FileSetDef& d) { d.indexes[2].segments.resize(6, SegmentDef{0, 0, 0}); }, 109, 16},
      {"segment lengths", [](FileSetDef& d) { d.indexes[3].segments[0].length = 3; }, 115, 17},
  };
  for (const DefCase& c : cases) {
    FileSetDef d = files;
    c.change(d);
    EXPECT_EQ(isam_open_set(d), c.code) << c.what;
    EXPECT_EQ(isam_file, c.file) << c.what;
    // A failed open leaves used_file_number at -1 even though the definition was copied from
    // files.
    EXPECT_EQ(d.used_file_number, -1) << c.what;
    ASSERT_EQ(isam_open_set(files), 0) << c.what;  // everything was closed again
    ASSERT_EQ(isam_close_set(files), 0);
  }
}

TEST_F(OpenTest, HeaderIsRewrittenOnlyForAnotherWritableMode) {
  // created with mode 7; a read-only open (14) and a reopen with 7 write nothing
  struct ModeCase {
    int16_t mode;
    bool read_only;
    uint8_t stored;  // byte 8 of the data file afterwards
  } cases[] = {{7, false, 7}, {7, true, 7}, {5, false, 5}, {5, false, 5}, {7, true, 5}, {7, false, 7}};
  // The cases run in order on the same files, so byte 8 tracks the last writable mode: the
  // read-only open after mode 5 leaves 5, and the last case writes 7 back.
  for (const ModeCase& c : cases) {
    std::string before = read_file(dat);
    FileSetDef d;
    files_set_def(d, main_path(), c.read_only);
    // The read-only flag is added to the mode, so a read-only open still asks for mode 7.
    d.data_file_mode = (int16_t)(c.mode | (c.read_only ? ISAM_MODE_READ_ONLY : 0));
    ASSERT_EQ(isam_open_set(d), 0);
    ASSERT_EQ(isam_close_set(d), 0);
    std::string after = read_file(dat);
    EXPECT_EQ((uint8_t)after[8], c.stored) << c.mode;
    // Only when the stored mode did not change must the whole data file be byte for byte as
    // before.
    if ((uint8_t)before[8] == c.stored) {
      EXPECT_EQ(after, before) << c.mode;
    }
  }
}

TEST_F(OpenTest, BaseNameIsCutTo64Characters) {
  // The base name is padded to 80 characters; both files are created under its first 64, and no
  // file takes the full name.
  std::string base = main_path() + std::string(80 - main_path().size(), 'N');
  FileSetDef d = files;
  d.base_name = base;
  ASSERT_EQ(isam_create_set(d, IsamCreateOptions()), 0);
  EXPECT_TRUE(path_exists(base.substr(0, 64) + ".DAT"));
  EXPECT_TRUE(path_exists(base.substr(0, 64) + ".IDX"));
  EXPECT_FALSE(path_exists(base + ".DAT"));
  EXPECT_EQ(isam_open_set(d), 0);
}

TEST_F(OpenTest, FilesBeyondTheHandleLimitAreReopenedWhenUsed) {
  // four sets without "kept open": eight counted files for five handles
  std::vector<FileSetDef> sets(4);
  for (int i = 0; i < 4; i++) {
    files_set_def(sets[i], main_path() + "S" + std::to_string(i), false);
    sets[i].data_file_number = -1;
    sets[i].data_file_mode = 1 | ISAM_MODE_VARIABLE;
    sets[i].index_file_mode = 1;
    ASSERT_EQ(isam_create_set(sets[i], IsamCreateOptions()), 0);
    ASSERT_EQ(isam_open_set(sets[i]), 0);
  }
  std::vector<uint8_t> buf(FR_BUFFER);
  // Three rounds over the four sets keep switching files, so closed files must be reopened for
  // each add.
  for (int round = 0; round < 3; round++)
    for (int i = 0; i < 4; i++) {
      int16_t datno = sets[i].used_file_number;
      auto r = file_record("S" + std::to_string(i) + "R" + std::to_string(round), 1, 1);
      ASSERT_EQ(isam_add_var(datno, r.data(), (uint16_t)r.size()), 0) << i;
    }
  for (int i = 0; i < 4; i++) {
    int16_t datno = sets[i].used_file_number;
    int n = 0;
    // datno + 2 is the set's second index; each set holds the three records of the three rounds.
    for (int16_t rc = isam_first(datno + 2, buf.data()); rc == 0; rc = isam_next(datno + 2, buf.data())) n++;
    EXPECT_EQ(n, 3) << i;
  }
  EXPECT_EQ(isam_close_all(), 0);
  // After a restart only set 3 is opened, and walking its second index from the start first yields
  // the first record added to it, S3R0.
  ASSERT_EQ(isam_init(12, 26, 8), 0);
  ASSERT_EQ(isam_open_set(sets[3]), 0);
  EXPECT_EQ(isam_first(sets[3].used_file_number + 2, buf.data()), 0);
  EXPECT_STREQ((char*)buf.data(), "S3R0");
}

}  // namespace
