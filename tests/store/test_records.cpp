// Variable-length records: adding with serial numbers, reading with its
// error order, rewriting in place, into the free piece behind, or moved,
// releasing with merges, half-done updates undone, read-only sets and the
// walk in physical order.
#include <gtest/gtest.h>

#include <fstream>

#include "store/isam_control.h"
#include "store/isam_format.h"
#include "tests/store/store_fixture.h"
#include "tests/store/tree_check.h"

namespace {

// Fixture for the FILES data file: the helpers add, find and rewrite FILES records, peek at or
// forge the header in front of a stored piece, and run the data and index checkers after each
// change.
struct RecordTest : StoreTest {
  // Shared record buffer: read() fills it with the current record, and rewrite() takes its fixed
  // part from here, so call read() before rewrite().
  std::vector<uint8_t> buf = std::vector<uint8_t>(FR_BUFFER);

  std::string dat() const { return main_path() + "FILES.DAT"; }
  std::string idx() const { return main_path() + "FILES.IDX"; }
  // Read straight from the engine's table, so it reflects whatever the last call left as the
  // current record.
  uint32_t current(int16_t datno) const { return isam_engine.records[datno].current_pos; }

  // Positions point just past a piece's header, so the header is decoded from the VAR_HEADER_SIZE
  // bytes before pos.
  VarHeader piece(const std::string& path, uint32_t pos) const {
    std::string b = read_file(path);
    VarHeader vh;
    var_header_decode((const uint8_t*)b.data() + pos - VAR_HEADER_SIZE, vh);
    return vh;
  }
  // Opening with in|out keeps the rest of the file and overwrites only the header bytes, which
  // lets a test forge any marker or length.
  static void patch_piece(const std::string& path, uint32_t pos, VarHeader vh) {
    uint8_t raw[VAR_HEADER_SIZE];
    var_header_encode(vh, raw);
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp((std::streamoff)(pos - VAR_HEADER_SIZE));
    f.write((const char*)raw, VAR_HEADER_SIZE);
  }
  // Adds a FILES record and returns its position.
  uint32_t add(const std::string& name, size_t description = 0) {
    auto r = file_record(name, 1, 1, 5, std::string(description, 'd'));
    EXPECT_EQ(isam_add_var(files_datno, r.data(), (uint16_t)r.size()), 0) << name;
    // The add makes the new record current, so its position is read back from the engine.
    return current(files_datno);
  }
  // Makes the record named current (read in full into buf).
  uint32_t read(const std::string& name) {
    // The 17-byte key is subject (2 bytes), area (2) and name (13), in that order. It is copied
    // out of a record built by file_record so the byte layout matches what was stored.
    auto key = file_record(name, 1, 1);
    uint8_t k[17];
    memcpy(k, key.data() + FR_SUBJECT, 2);
    memcpy(k + 2, key.data() + FR_AREA, 2);
    memcpy(k + 4, key.data() + FR_NAME, 13);
    // The key search makes the record current, and the variable read then loads the whole record
    // into buf.
    EXPECT_EQ(isam_get_eq(sub_idx(), k, buf.data()), 0) << name;
    EXPECT_EQ(isam_read_var(files_datno, buf.data(), FR_BUFFER), 0) << name;
    return current(files_datno);
  }
  // Keeps the fixed part read last and replaces the variable part with description 'e' bytes and a
  // closing zero. For example, rewrite(540) stores FR_FIXED + 541 bytes.
  int16_t rewrite(size_t description) {
    auto r = std::vector<uint8_t>(buf.begin(), buf.begin() + FR_FIXED);
    r.resize(FR_FIXED + description + 1, 'e');
    r.back() = 0;
    return isam_rewrite_var(files_datno, r.data(), (uint16_t)r.size());
  }
  // An empty string from a checker means it found no fault; the free pieces come back as a map
  // from position to size.
  void expect_sound_data_file(std::map<uint32_t, uint16_t>* free_out = nullptr) {
    std::map<uint32_t, uint16_t> free_pieces;
    EXPECT_EQ(check_data_file(dat(), free_pieces), "");
    std::vector<TreeShape> shapes;
    EXPECT_EQ(check_index_file(idx(), shapes), "");
    if (free_out) *free_out = free_pieces;
  }
};

TEST_F(RecordTest, AddLengthsAndSerialNumbers) {
  open_filebase();
  std::vector<uint8_t> r = file_record("SHORT.ZIP", 1, 1);
  // One byte short of the fixed part is refused; exactly the fixed part is accepted.
  EXPECT_EQ(isam_add_var(files_datno, r.data(), FR_FIXED - 1), ISAM_RECORD_TOO_SHORT);
  EXPECT_EQ(isam_add_var(files_datno, r.data(), FR_FIXED), 0);  // no variable part at all
  EXPECT_EQ(isam_var_length(files_datno), FR_FIXED);
  for (int i = 2; i <= 3; i++) {
    auto s = file_record("F" + std::to_string(i) + ".ZIP", 1, 1, 0, "text");
    // The preset 77 shows that the add overwrites the serial field.
    put_i32(s.data() + FR_SERIAL, 77);
    ASSERT_EQ(isam_add_var(files_datno, s.data(), (uint16_t)s.size()), 0);
    // SHORT.ZIP took serial 1, so the loop's i matches the serial handed out in add order.
    EXPECT_EQ(get_i32(s.data() + FR_SERIAL), i);  // written into the caller's record
  }
  EXPECT_EQ(get_i32(r.data() + FR_SERIAL), 1);
  std::string d = read_file(dat());
  // The 4-byte counter at offset 36 of the data file header matches the last serial issued, 3.
  EXPECT_EQ(get_i32((const uint8_t*)d.data() + 36), 3);
  // the serial index holds the bytes as stored
  uint8_t key[4];
  put_i32(key, 2);
  ASSERT_EQ(isam_get_eq(files_datno + 5, key, buf.data()), 0);
  EXPECT_STREQ((char*)buf.data(), "F2.ZIP");

  // FILEKEY has no serial field: the counter moves, the record stays
  auto k = keyword_record(1, 1, 555, "GAME");
  ASSERT_EQ(isam_add_var(filekey_datno, k.data(), (uint16_t)k.size()), 0);
  // The caller's keyword record keeps its own value in that field.
  EXPECT_EQ(get_i32(k.data() + KR_SERIAL), 555);
  std::string kd = read_file(main_path() + "FILEKEY.DAT");
  EXPECT_EQ(get_i32((const uint8_t*)kd.data() + 36), 1);
}

TEST_F(RecordTest, ReadVarErrorsInTheirOrder) {
  open_filebase();
  // No record is current yet, so both the read and the length query fail with the same code.
  EXPECT_EQ(isam_read_var(files_datno, buf.data(), FR_BUFFER), ISAM_NO_CURRENT);
  EXPECT_EQ(isam_var_length(files_datno), 0);
  EXPECT_EQ(isam_error, ISAM_NO_CURRENT);
  // The add leaves A.ZIP current, so every case below reads the piece whose header it patches.
  uint32_t p = add("A.ZIP", 144);  // 300 bytes
  // Each case pairs a forged header and buffer length with the codes expected from the read and
  // from the length query.
  struct Case {
    VarHeader header;
    uint16_t buffer_length;
    int16_t read_code, length_code;
  } cases[] = {
      {{0x1234, 300, 300}, 10, 123, 123},          {{PIECE_ACTIVE, 300, 300}, 299, 153, 0},
      {{PIECE_FREE, 300, 0}, 200, 154, 158},       {{PIECE_NODE, 300, 300}, 100, 153, 158},
      {{PIECE_NODE, 300, 300}, FR_BUFFER, 158, 158}, {{PIECE_ACTIVE, 300, 300}, 300, 0, 0},
  };
  // The cases fix the order of the read's checks. A bad marker gives 123 before anything else. A
  // free piece gives 154 even with a short buffer. A short buffer (299 < 300) gives 153 even for a
  // node marker, and only with a large enough buffer does the node marker give 158. The length
  // query ignores the buffer length. The last case restores the header.
  for (const Case& c : cases) {
    patch_piece(dat(), p, c.header);
    EXPECT_EQ(isam_read_var(files_datno, buf.data(), c.buffer_length), c.read_code) << c.header.marker;
    // isam_file names the data file only when the read fails, and is reset to 0 on success.
    EXPECT_EQ(isam_file, c.read_code ? files_datno : 0);
    uint16_t len = isam_var_length(files_datno);
    EXPECT_EQ(isam_error, c.length_code) << c.header.marker;
    EXPECT_EQ(len, c.length_code ? 0 : 300);
  }
}

TEST_F(RecordTest, DeleteLeavesTheCurrentPositionOnTheFreedPiece) {
  open_filebase();
  add("A.ZIP", 10);
  add("B.ZIP", 10);
  uint32_t p = read("A.ZIP");
  ASSERT_EQ(isam_delete_var(files_datno), 0);
  // The delete leaves the current position on the released piece instead of clearing it.
  EXPECT_EQ(current(files_datno), p);
  // On the released piece the read reports an empty record, while the length query reports a piece
  // that is not active.
  EXPECT_EQ(isam_read_var(files_datno, buf.data(), FR_BUFFER), ISAM_EMPTY_RECORD);
  EXPECT_EQ(isam_var_length(files_datno), 0);
  EXPECT_EQ(isam_error, ISAM_NOT_ACTIVE);
  // a second delete finds no key; a rewrite of the released piece is refused
  std::string before = read_file(dat());
  // The keys are already gone, so the first index asked (files_datno + 1) refuses the second
  // delete.
  EXPECT_EQ(isam_delete_var(files_datno), ISAM_KEY_ABSENT);
  EXPECT_EQ(isam_file, files_datno + 1);
  // The rewrite fails with the same code the length query gave, and the file stays byte-identical.
  EXPECT_EQ(rewrite(10), 158);
  EXPECT_EQ(read_file(dat()), before);
  expect_sound_data_file();
}

TEST_F(RecordTest, RewriteInPlaceKeepsOrCutsThePiece) {
  open_filebase();
  uint32_t a = add("A.ZIP", 600);
  add("B.ZIP", 100);
  add("C.ZIP", 10);
  // Allocated size of A's piece, which the rewrites below are measured against.
  uint16_t a_size = piece(dat(), a).allocated;
  // shorter by at most 64 bytes: the piece stays whole
  read("A.ZIP");
  // The variable part goes from 601 to 541 bytes, 60 less, so A keeps its whole allocation.
  ASSERT_EQ(rewrite(540), 0);
  VarHeader vh = piece(dat(), a);
  EXPECT_EQ(vh.allocated, a_size);
  EXPECT_EQ(vh.used, FR_FIXED + 541);
  // free B, then cut A far down: the spare part merges with B's piece
  uint32_t b = read("B.ZIP");
  uint16_t b_size = piece(dat(), b).allocated;
  // B's piece lies directly after A's, so it is free when A's surplus is split off.
  ASSERT_EQ(isam_delete_var(files_datno), 0);
  read("A.ZIP");
  ASSERT_EQ(rewrite(100), 0);
  EXPECT_EQ(current(files_datno), a);
  vh = piece(dat(), a);
  // After the cut, the allocation equals the used length exactly.
  EXPECT_EQ(vh.allocated, FR_FIXED + 101);
  std::map<uint32_t, uint16_t> free_pieces;
  expect_sound_data_file(&free_pieces);
  // The spare part starts after A's data and its own new header.
  uint32_t rest = a + FR_FIXED + 101 + VAR_HEADER_SIZE;
  // The header carved from A's surplus is offset by B's header being absorbed, so the merged size
  // is A's surplus plus b_size with no header terms.
  EXPECT_EQ(free_pieces, (std::map<uint32_t, uint16_t>{{rest, (uint16_t)(a_size - (FR_FIXED + 101) + b_size)}}));
}

TEST_F(RecordTest, RewriteGrowsIntoTheFreePieceBehindWithoutTouchingKeys) {
  open_filebase();
  uint32_t a = add("A.ZIP", 100);
  add("B.ZIP", 400);
  add("C.ZIP", 10);
  // Freeing B leaves a free piece directly behind A's.
  read("B.ZIP");
  ASSERT_EQ(isam_delete_var(files_datno), 0);
  read("A.ZIP");
  std::string index_before = read_file(idx());
  // The variable part grows from 101 to 301 bytes, more than A's piece holds, and is absorbed from
  // B's free piece behind it.
  ASSERT_EQ(rewrite(300), 0);
  EXPECT_EQ(current(files_datno), a);
  EXPECT_EQ(read_file(idx()), index_before);  // same position, same keys: no index write
  EXPECT_EQ(piece(dat(), a).used, FR_FIXED + 301);
  expect_sound_data_file();
  read("A.ZIP");
  // FR_FIXED + 299 is the last 'e' and lies past the old record's end, so it proves the grown part
  // was written.
  EXPECT_EQ(buf[FR_FIXED + 299], 'e');
}

TEST_F(RecordTest, RewriteMovesWhenThereIsNoRoomAndFreesTheOldPiece) {
  open_filebase();
  uint32_t a = add("A.ZIP", 100);
  add("B.ZIP", 100);
  read("A.ZIP");
  // B sits directly behind A and is active, so the record cannot grow in place and must move.
  ASSERT_EQ(rewrite(700), 0);
  EXPECT_EQ(isam_error, 0);
  uint32_t q = current(files_datno);
  EXPECT_NE(q, a);
  // The old piece is released once the record has moved.
  EXPECT_EQ(piece(dat(), a).marker, PIECE_FREE);
  // Finding A through the index returns the new position, so the keys now point there.
  EXPECT_EQ(read("A.ZIP"), q);
  EXPECT_EQ(isam_var_length(files_datno), FR_FIXED + 701);
  std::map<uint32_t, uint16_t> free_pieces;
  expect_sound_data_file(&free_pieces);
  EXPECT_EQ(free_pieces.count(a), 1u);
  // the freed piece is taken by the next record that fits
  EXPECT_EQ(add("C.ZIP", 50), a);
}

TEST_F(RecordTest, ReleaseMergesOnlyWithTheFollowingPiece) {
  struct Case {
    const char* first;
    const char* second;
    size_t free_pieces;
  } cases[] = {{"A.ZIP", "B.ZIP", 2}, {"B.ZIP", "A.ZIP", 1}};
  for (const Case& c : cases) {
    open_filebase();
    add("A.ZIP", 10);
    add("B.ZIP", 10);
    add("C.ZIP", 10);
    read(c.first);
    ASSERT_EQ(isam_delete_var(files_datno), 0);
    read(c.second);
    ASSERT_EQ(isam_delete_var(files_datno), 0);
    std::map<uint32_t, uint16_t> free_pieces;
    expect_sound_data_file(&free_pieces);
    EXPECT_EQ(free_pieces.size(), c.free_pieces) << c.first;
    // Both sets are closed and used_file_number is reset to -1 before the next pass opens them
    // again.
    isam_close_set(files);
    isam_close_set(filekey);
    files.used_file_number = filekey.used_file_number = -1;
  }
}

TEST_F(RecordTest, ReadOnlySetRefusesEveryWrite) {
  open_filebase();
  add("A.ZIP", 10);
  // The files are snapshotted after the reopen so that every later refusal can be checked to have
  // written nothing.
  reopen(true);
  std::string d = read_file(dat()), i = read_file(idx());
  read("A.ZIP");
  auto r = file_record("B.ZIP", 1, 1);
  EXPECT_EQ(isam_add_var(files_datno, r.data(), (uint16_t)r.size()), ISAM_READ_ONLY);
  EXPECT_EQ(isam_file, files_datno);
  // The rewrite is refused with code 54 and also names the data file.
  EXPECT_EQ(rewrite(20), 54);
  EXPECT_EQ(isam_file, files_datno);
  // a delete is refused by the first index asked to drop the record's key
  EXPECT_EQ(isam_delete_var(files_datno), ISAM_READ_ONLY);
  EXPECT_EQ(isam_file, files_datno + 1);
  isam_close_all();
  // Neither file changed after all the refused writes.
  EXPECT_EQ(read_file(dat()), d);
  EXPECT_EQ(read_file(idx()), i);
  ASSERT_EQ(isam_init(12, 26, 8), 0);
}

TEST_F(RecordTest, PhysicalWalkStepsOverFreePiecesAndNodes) {
  open_filebase(128);
  int16_t d = filekey_datno;
  std::vector<uint8_t> slot(KR_SLOT);
  // On a data file the walk needs a current record to step from.
  EXPECT_EQ(isam_next(d, slot.data()), ISAM_NO_CURRENT);
  auto k1 = keyword_record(1, 1, 1, "ONE"), k2 = keyword_record(1, 1, 2, "TWO"),
       k3 = keyword_record(1, 1, 3, "THREEFOURFIVE");
  ASSERT_EQ(isam_add_var(d, k1.data(), (uint16_t)k1.size()), 0);
  ASSERT_EQ(isam_add_var(d, k2.data(), (uint16_t)k2.size()), 0);
  // The first record in physical order is ONE, whose piece is then read and released.
  ASSERT_EQ(isam_first(d, slot.data()), 0);
  ASSERT_EQ(isam_read_var(d, slot.data(), KR_SLOT), 0);
  ASSERT_EQ(isam_delete_var(d), 0);  // a free piece first, a free-space node at the end
  ASSERT_EQ(isam_add_var(d, k3.data(), (uint16_t)k3.size()), 0);  // too long for the free piece
  std::map<uint32_t, uint16_t> free_pieces;
  EXPECT_EQ(check_data_file(main_path() + "FILEKEY.DAT", free_pieces), "");
  // Exactly one free piece remains: the one ONE left, which THREEFOURFIVE did not fit into.
  ASSERT_EQ(free_pieces.size(), 1u);
  std::vector<std::string> words;
  // On a data file number, first/next walk the records by position and skip the free piece and
  // free-space nodes between them.
  for (int16_t rc = isam_first(d, slot.data()); rc == 0; rc = isam_next(d, slot.data())) {
    ASSERT_EQ(isam_read_var(d, slot.data(), KR_SLOT), 0);
    words.push_back((char*)slot.data() + KR_KEYWORD);
  }
  // The walk ends with ISAM_NO_KEY once no record is left.
  EXPECT_EQ(isam_error, ISAM_NO_KEY);
  // File order, not key order: TWO sits before THREEFOURFIVE, which was appended after it.
  EXPECT_EQ(words, (std::vector<std::string>{"TWO", "THREEFOURFIVE"}));
  // A data file can only be walked forward.
  EXPECT_EQ(isam_last(d, slot.data()), ISAM_WRONG_FILE_TYPE);
  EXPECT_EQ(isam_prev(d, slot.data()), ISAM_WRONG_FILE_TYPE);
}

// A set with three unique 4-byte indexes over fields a, b, c.
struct RollbackTest : RecordTest {
  FileSetDef def;
  int16_t datno = -1;
  void SetUp() override {
    RecordTest::SetUp();
    def.base_name = dir.path + "/THREE";
    // Twelve bytes hold three 4-byte fields. Index f0, f1 and f2 take offsets 0, 4 and 8 and have
    // index numbers datno + 1 to datno + 3.
    def.record_length = 12;
    def.data_extension_size = def.index_extension_size = 1024;
    def.data_file_mode = 1 | ISAM_MODE_KEPT_OPEN | ISAM_MODE_VARIABLE;
    def.index_file_mode = 1 | ISAM_MODE_KEPT_OPEN;
    for (int16_t f = 0; f < 3; f++) {
      IndexDef ix{4, 0, 0, 0, 0, {{(int16_t)(4 * f), 4, 0}}, "f" + std::to_string(f)};
      def.indexes.push_back(ix);
    }
    IsamCreateOptions o;
    o.node_size = 256;
    ASSERT_EQ(isam_create_set(def, o), 0);
    ASSERT_EQ(isam_open_set(def), 0);
    datno = def.used_file_number;
  }
  // The fields are big-endian, so byte order matches numeric order. The 'x' filler and closing
  // zero make the length 13 + extra.
  static std::vector<uint8_t> rec(uint32_t a, uint32_t b, uint32_t c, size_t extra = 0) {
    std::vector<uint8_t> r(12 + extra + 1, 'x');
    put_be32(r.data(), a);
    put_be32(r.data() + 4, b);
    put_be32(r.data() + 8, c);
    r.back() = 0;
    return r;
  }
  // Searches index number datno + 1 + index, so 0, 1 and 2 address f0, f1 and f2.
  bool has(int index, uint32_t v) {
    uint8_t k[4], out[64];
    put_be32(k, v);
    return isam_get_eq((int16_t)(datno + 1 + index), k, out) == 0;
  }
  void check() {
    std::map<uint32_t, uint16_t> free_pieces;
    EXPECT_EQ(check_data_file(dir.path + "/THREE.DAT", free_pieces), "");
    std::vector<TreeShape> shapes;
    EXPECT_EQ(check_index_file(dir.path + "/THREE.IDX", shapes), "");
  }
};

TEST_F(RollbackTest, AddRefusedBySecondIndexIsUndone) {
  auto r1 = rec(1, 1, 1);
  ASSERT_EQ(isam_add_var(datno, r1.data(), (uint16_t)r1.size()), 0);
  uint32_t p1 = current(datno);
  // Field b = 1 clashes with r1 in f1. f0 has already taken key 2 by then, and f2 is never
  // reached.
  auto r2 = rec(2, 1, 2);
  EXPECT_EQ(isam_add_var(datno, r2.data(), (uint16_t)r2.size()), ISAM_KEY_PRESENT);
  // isam_file names f1, the index that refused the key.
  EXPECT_EQ(isam_file, datno + 2);
  EXPECT_EQ(current(datno), p1);  // a failure leaves the current record
  // f0's key 2 is removed again, and f2 never received one.
  EXPECT_FALSE(has(0, 2));
  EXPECT_FALSE(has(2, 2));
  EXPECT_TRUE(has(0, 1));
  check();
  // the failed add's pages are gone with its space and its serial number:
  // the next record takes both
  auto r3 = rec(3, 3, 3);
  ASSERT_EQ(isam_add_var(datno, r3.data(), (uint16_t)r3.size()), 0);
  // r1 is 13 bytes, so r3 starts one header after it. The failed add's space was given back.
  EXPECT_EQ(current(datno), p1 + r1.size() + VAR_HEADER_SIZE);
  std::string d = read_file(dir.path + "/THREE.DAT");
  EXPECT_EQ(get_i32((const uint8_t*)d.data() + 36), 2);
  check();
}

TEST_F(RollbackTest, RewriteRefusedBySecondIndexIsUndone) {
  auto r1 = rec(1, 1, 1), r3 = rec(3, 3, 3);
  ASSERT_EQ(isam_add_var(datno, r1.data(), (uint16_t)r1.size()), 0);
  ASSERT_EQ(isam_add_var(datno, r3.data(), (uint16_t)r3.size()), 0);
  uint32_t p3 = current(datno);
  // Zero extra bytes keep the record's size so it is rewritten in place; 400 extra bytes force a
  // move.
  for (size_t extra : {0, 400}) {  // in place, and moved to new space
    std::string dat_before = read_file(dir.path + "/THREE.DAT");
    auto changed = rec(4, 1, 4, extra);
    // (4, 1, 4) clashes with r1's b = 1 in f1.
    EXPECT_EQ(isam_rewrite_var(datno, changed.data(), (uint16_t)changed.size()), ISAM_KEY_PRESENT) << extra;
    EXPECT_EQ(isam_file, datno + 2);
    // The refused rewrite leaves record 3 current at its old position.
    EXPECT_EQ(current(datno), p3);
    EXPECT_TRUE(has(0, 3) && has(1, 3) && has(2, 3)) << extra;
    EXPECT_FALSE(has(0, 4) || has(2, 4)) << extra;
    if (extra == 0) {
      // Only the in-place attempt is checked for a byte-identical data file.
      EXPECT_EQ(read_file(dir.path + "/THREE.DAT"), dat_before);
    }
    check();
    uint8_t k[4];
    put_be32(k, 3);
    // Record 3 is found and read again so the next pass starts from its true image.
    ASSERT_EQ(isam_get_eq(datno + 1, k, buf.data()), 0);
    ASSERT_EQ(isam_read_var(datno, buf.data(), FR_BUFFER), 0);
  }
}

TEST_F(RollbackTest, DeleteWhoseSecondKeyIsMissingIsUndone) {
  auto r1 = rec(1, 1, 1);
  ASSERT_EQ(isam_add_var(datno, r1.data(), (uint16_t)r1.size()), 0);
  std::vector<uint8_t> image(r1);
  // With b = 9 the delete finds f0's key but not f1's, so it fails on the second index.
  put_be32(image.data() + 4, 9);  // the image no longer matches index f1
  ASSERT_EQ(isam_set_current_image(datno, image.data()), 0);
  EXPECT_EQ(isam_delete_var(datno), ISAM_KEY_ABSENT);
  EXPECT_EQ(isam_file, datno + 2);
  // f0's key, already removed by then, has been put back.
  EXPECT_TRUE(has(0, 1) && has(1, 1) && has(2, 1));
  check();
}

}  // namespace
