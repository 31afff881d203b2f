// Damaged files give error codes and the internal message, never a crash
// or a write out of bounds: bad member bytes, counts, lengths, child
// pointers, loops, high-key slots and compressed entries.
#include <gtest/gtest.h>

#include <fstream>

#include "store/isam_format.h"
#include "tests/store/store_fixture.h"
#include "tests/store/tree_check.h"

namespace {

// Overwrites bytes in place at the given offset. Opening with in and out together keeps the rest
// of the file unchanged instead of truncating it.
struct DamageTest : StoreTest {
  void patch(const std::string& path, size_t at, std::initializer_list<uint8_t> bytes) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp((std::streamoff)at);
    for (uint8_t b : bytes) f.put((char)b);
  }
};

// The text the engine prints for fatal error n: the number framed by newlines, followed by
// fourteen BEL characters.
std::string message(int n) { return "\nISAM fatal error #" + std::to_string(n) + ".\n" + std::string(14, '\a'); }

// One kind of damage: which index file and offset to write, which bytes to write there, the code
// isam_first must return and the fatal message that must appear.
struct Damage {
  const char* what;
  int member;             // 1: FILES sub_idx, 0 of FILEKEY: key_idx
  int at;                 // offset from the root node (-1: member header)
  std::vector<uint8_t> bytes;
  int16_t first_code;     // isam_first on that index
  int message;            // printed message, 0 for none
};

TEST_F(DamageTest, CorruptNodesAnswerWithCodes) {
  open_filebase(256);
  // Sixty records in 256-byte nodes give both trees enough entries for the node offsets below to
  // hit real data. Keywords alternate between GAME and AB.
  for (int i = 0; i < 60; i++) {
    char name[24];
    snprintf(name, sizeof name, "D%03d.ZIP", i);
    auto r = file_record(name, 1, 1);
    ASSERT_EQ(isam_add_var(files_datno, r.data(), (uint16_t)r.size()), 0);
    auto k = keyword_record(1, 1, i, i % 2 ? "GAME" : "AB");
    ASSERT_EQ(isam_add_var(filekey_datno, k.data(), (uint16_t)k.size()), 0);
  }
  std::string fidx = main_path() + "FILES.IDX", kidx = main_path() + "FILEKEY.IDX";
  // Undamaged copies of both index files. They are written back before each case, so the damage
  // never accumulates across cases.
  std::string files_bytes = read_file(fidx), keys_bytes = read_file(kidx);
  TreeReader fr(fidx), kr(kidx);
  uint32_t files_root = fr.member(1).root, keys_root = kr.member(0).root;
  uint8_t self[4];
  // The root's own position in little-endian order, for the case whose child pointer loops back to
  // the same node.
  put_le32(self, files_root);
  NodeHeader keys_root_header;
  node_header_decode((const uint8_t*)keys_bytes.data() + keys_root, keys_root_header);
  // In a leaf the first entry starts at offset 14. An inner node's entry begins with a 4-byte
  // child pointer, so the pad count sits four bytes later.
  int pad_at = 14 + (keys_root_header.leaf ? 0 : 4);  // after the child pointer
  const std::vector<Damage> cases = {
      {"member byte", 1, 13, {5}, ISAM_FATAL_MEMBER_ON_READ, ISAM_FATAL_MEMBER_ON_READ},
      {"negative key count", 1, 8, {0xFF, 0xFF}, ISAM_FATAL_ENTRY_NUMBER, ISAM_FATAL_ENTRY_NUMBER},
      {"key count beyond the bytes", 1, 8, {0xF4, 0x01}, ISAM_FATAL_ENTRY_NUMBER, ISAM_FATAL_ENTRY_NUMBER},
      {"bytes used beyond the node", 1, 10, {0xFF, 0xFF}, ISAM_FATAL_ENTRY_NUMBER, ISAM_FATAL_ENTRY_NUMBER},
      {"child pointer 0", 1, 14, {0, 0, 0, 0}, ISAM_FATAL_FIRST_NO_LEAF, ISAM_FATAL_FIRST_NO_LEAF},
      {"child pointer to the node itself", 1, 14, {self[0], self[1], self[2], self[3]}, ISAM_FATAL_FIRST_NO_LEAF,
       ISAM_FATAL_FIRST_NO_LEAF},
      {"child pointer beyond the file", 1, 14, {0xF0, 0xFF, 0xFF, 0x7F}, ISAM_SHORT_READ, 0},
      {"high-key slot outside the node", 1, -1, {0xE8, 0x03}, ISAM_FATAL_ENTRY_NUMBER, ISAM_FATAL_ENTRY_NUMBER},
      {"pad count beyond the key", 0, pad_at, {200}, ISAM_FATAL_COMPRESSION, ISAM_FATAL_COMPRESSION},
  };
  std::vector<uint8_t> buf(FR_BUFFER);
  for (const Damage& c : cases) {
    // Closing here, then restarting with isam_init below, makes each case open the damaged files
    // from scratch.
    isam_close_all();
    write_file(fidx, files_bytes);
    write_file(kidx, keys_bytes);
    const std::string& path = c.member == 1 ? fidx : kidx;
    // A negative offset targets the member header instead of the root. Member headers are taken as
    // 64 bytes each, with the slot at byte 54, so member 1 gives offset 118.
    if (c.at < 0)
      patch(path, 64 * (size_t)c.member + 54, {c.bytes[0], c.bytes[1]});
    else
      for (size_t i = 0; i < c.bytes.size(); i++)
        patch(path, (c.member == 1 ? files_root : keys_root) + (size_t)c.at + i, {c.bytes[i]});
    ASSERT_EQ(isam_init(12, 26, 8), 0);
    // isam_close_all has already closed the sets, so their numbers are cleared. This keeps reopen
    // from closing them a second time.
    files.used_file_number = filekey.used_file_number = -1;
    reopen();
    int16_t keyno = c.member == 1 ? sub_idx() : key_idx();
    // Capture spans the read, the search and the update, so a fatal message printed by any of them
    // is found.
    testing::internal::CaptureStdout();
    int16_t first = isam_first(keyno, buf.data());
    std::vector<uint8_t> probe(23, 0);
    int16_t ge = isam_get_ge(keyno, probe.data(), buf.data());
    // an update through the damaged part of the index fails and is rolled back
    auto r = file_record("A.ZIP", 1, 1);
    auto k = keyword_record(1, 1, 999, "A");
    int16_t add = c.member == 1 ? isam_add_var(files_datno, r.data(), (uint16_t)r.size())
                                : isam_add_var(filekey_datno, k.data(), (uint16_t)k.size());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(first, c.first_code) << c.what;
    // Only isam_first has a fixed expected code. The search and the update only have to fail.
    EXPECT_NE(ge, 0) << c.what;
    EXPECT_NE(add, 0) << c.what;
    // A message of 0 means no text is checked. The pointer beyond the file is such a case: it ends
    // in a short read.
    if (c.message) {
      EXPECT_NE(out.find(message(c.message)), std::string::npos) << c.what;
    }
  }
}

TEST_F(DamageTest, PositionBeyondTheEndIsReportedBeforeAMissingBuffer) {
  open_filebase();
  auto r = file_record("A.ZIP", 1, 1);
  ASSERT_EQ(isam_add_var(files_datno, r.data(), (uint16_t)r.size()), 0);
  // On the undamaged file a missing buffer is reported, and isam_file names the FILES data file.
  EXPECT_EQ(isam_first(sub_idx(), nullptr), ISAM_NO_BUFFER);
  EXPECT_EQ(isam_file, files_datno);
  isam_close_all();
  std::string fidx = main_path() + "FILES.IDX";
  uint32_t root = TreeReader(fidx).member(1).root;  // sub_idx: a leaf with one entry
  // The four bytes after the node header are the first entry's record position. They are set far
  // past the end of FILES.DAT.
  patch(fidx, root + NODE_HEADER_SIZE, {0xF0, 0xFF, 0xFF, 0x7F});
  ASSERT_EQ(isam_init(12, 26, 8), 0);
  files.used_file_number = filekey.used_file_number = -1;
  reopen();
  std::vector<uint8_t> buf(FR_BUFFER);
  // With or without a buffer the answer is ISAM_PAST_END, so the position check comes before the
  // buffer check.
  for (void* b : {(void*)buf.data(), (void*)nullptr}) {
    EXPECT_EQ(isam_first(sub_idx(), b), ISAM_PAST_END);
    EXPECT_EQ(isam_file, files_datno);
  }
}

TEST_F(DamageTest, BadPieceMarkersStopTheWalks) {
  open_filebase(256);
  for (int i = 0; i < 3; i++) {
    auto k = keyword_record(1, 1, i, "K" + std::to_string(i));
    ASSERT_EQ(isam_add_var(filekey_datno, k.data(), (uint16_t)k.size()), 0);
  }
  std::string dat = main_path() + "FILEKEY.DAT";
  // The offset sums to 273.
  patch(dat, 256 + 6 + 11 + 6 - 6, {0x34, 0x12});  // the second piece's marker
  std::vector<uint8_t> slot(KR_SLOT);
  ASSERT_EQ(isam_first(filekey_datno, slot.data()), 0);
  // The first record still reads, but stepping to the damaged second piece ends the physical walk.
  EXPECT_EQ(isam_next(filekey_datno, slot.data()), ISAM_NOT_ACTIVE);
  // an add whose free-space search meets the damage is refused
  ASSERT_EQ(isam_first(filekey_datno, slot.data()), 0);
  // Reading the first record makes it current, so the delete frees its piece. That freed piece is
  // then damaged, so the next add's free-space search reaches it.
  ASSERT_EQ(isam_read_var(filekey_datno, slot.data(), KR_SLOT), 0);
  ASSERT_EQ(isam_delete_var(filekey_datno), 0);
  patch(dat, 256, {0x34, 0x12});  // the freed first piece
  auto k = keyword_record(1, 1, 7, "K");
  EXPECT_EQ(isam_add_var(filekey_datno, k.data(), (uint16_t)k.size()), ISAM_BAD_PIECE_MARKER);
}

}  // namespace
