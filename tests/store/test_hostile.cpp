// Hostile and damaged files: a header that does not fit the set, a file cut
// short, index entries that disagree with their records, pieces and nodes
// an update must not touch, and the engine-wide abort. Each is refused with
// an engine error before anything is read out of bounds or written.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>

#include "store/isam_format.h"
#include "tests/store/store_fixture.h"
#include "tests/store/tree_check.h"

namespace {

struct HostileTest : StoreTest {
  void patch(const std::string& path, size_t at, std::initializer_list<uint8_t> bytes) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp((std::streamoff)at);
    for (uint8_t b : bytes) f.put((char)b);
  }
  // Closes everything, lets change() damage the files, and starts the
  // engine again; returns the code of opening the filebase.
  template <typename F>
  int16_t damage_and_open(F change) {
    // Nothing may stay open while change() rewrites the files, and isam_init afterwards gives an
    // engine with no state left from the damaged run.
    isam_close_all();
    change();
    EXPECT_EQ(isam_init(12, 26, 8), 0);
    // The sets were closed by isam_close_all. Their numbers are cleared and the definitions
    // rebuilt, so filebase_open starts from unopened sets.
    files.used_file_number = filekey.used_file_number = -1;
    files_set_def(files, main_path(), false);
    filekey_set_def(filekey, main_path(), false);
    // The open code is returned, not asserted, so callers can expect a refusal.
    return filebase_open(files, filekey);
  }
  // The four filebase files, for "nothing was written" checks.
  std::string all_bytes() {
    std::string s;
    // The four files concatenated in a fixed order, so comparing two results detects a write to
    // any of them.
    for (const char* f : {"FILES.DAT", "FILES.IDX", "FILEKEY.DAT", "FILEKEY.IDX"}) s += read_file(main_path() + f);
    return s;
  }
  // Adds n FILES records named H000.ZIP upward, all with subject 1 and area 1. Each gets
  // keywords_per_file FILEKEY records whose serial is the file's index i.
  void fill(int n, int keywords_per_file = 1) {
    for (int i = 0; i < n; i++) {
      char name[24];
      snprintf(name, sizeof name, "H%03d.ZIP", i);
      auto r = file_record(name, 1, 1, 0, "Text " + std::to_string(i));
      ASSERT_EQ(isam_add_var(files_datno, r.data(), (uint16_t)r.size()), 0);
      for (int k = 0; k < keywords_per_file; k++) {
        auto kr = keyword_record(1, 1, i, "WORD" + std::to_string(i) + "K" + std::to_string(k));
        ASSERT_EQ(isam_add_var(filekey_datno, kr.data(), (uint16_t)kr.size()), 0);
      }
    }
  }
};

TEST_F(HostileTest, HeadersThatDoNotFitTheSetAreRefusedAtOpen) {
  open_filebase(256);
  fill(20);
  isam_close_all();
  std::map<std::string, std::string> sound;
  // The files as written by the sound engine; every case restores all four before damaging one.
  for (const char* f : {"FILES.DAT", "FILES.IDX", "FILEKEY.DAT", "FILEKEY.IDX"}) sound[f] = read_file(main_path() + f);
  struct Case {
    const char* what;
    const char* file;
    size_t at;
    std::vector<uint8_t> bytes;  // patched at `at`; empty: the file is cut
    int16_t code;
  } cases[] = {
      {"FILEKEY record_length 64", "FILEKEY.DAT", 4, {64, 0}, ISAM_RECORD_LENGTH_DIFFERS},
      {"FILES record_length 32767", "FILES.DAT", 4, {0xFF, 0x7F}, ISAM_RECORD_LENGTH_DIFFERS},
      {"FILES record_length 2300", "FILES.DAT", 4, {0xFC, 0x08}, ISAM_RECORD_LENGTH_DIFFERS},
      {"FILES record_length 100", "FILES.DAT", 4, {100, 0}, ISAM_RECORD_LENGTH_DIFFERS},
      {"FILES.DAT cut to half its logical end", "FILES.DAT", 2, {}, ISAM_FILE_TRUNCATED},
      {"FILEKEY.IDX cut to half its logical end", "FILEKEY.IDX", 2, {}, ISAM_FILE_TRUNCATED},
      {"FILES.DAT one byte short of logical_end", "FILES.DAT", 0, {}, ISAM_FILE_TRUNCATED},
  };
  // damage_and_open begins with isam_close_all, so an engine is started before the first case.
  ASSERT_EQ(isam_init(12, 26, 8), 0);
  for (const Case& c : cases) {
    int16_t code = damage_and_open([&] {
      for (auto& [f, bytes] : sound) write_file(main_path() + f, bytes);
      std::string path = main_path() + c.file;
      // An empty byte list cuts the file instead of patching it. With at 2 the file keeps half the
      // claimed size, so a logical_end of 999 keeps 500 bytes. With at 0 it keeps logical_end
      // bytes, one short of the 1000 claimed.
      if (c.bytes.empty()) {
        std::string b = read_file(path);
        FileHeader h;
        header_decode((const uint8_t*)b.data(), h);
        // logical_end + 1 is the size the header claims
        write_file(path, b.substr(0, c.at ? (h.logical_end + 1) / c.at : h.logical_end));
      } else {
        // Two bytes at offset 4 overwrite the header's record length in little-endian order; for
        // example 0xFC, 0x08 gives 2300.
        patch(path, c.at, {c.bytes[0], c.bytes[1]});
      }
    });
    EXPECT_EQ(code, c.code) << c.what;
    // A refused open leaves files_datno at -1.
    EXPECT_EQ(files_datno, -1) << c.what;
    isam_close_all();
    // Each case gets a fresh engine, so one refused open cannot affect the next.
    ASSERT_EQ(isam_init(12, 26, 8), 0);
  }
  // the sound files still open
  EXPECT_EQ(damage_and_open([&] {
              for (auto& [f, bytes] : sound) write_file(main_path() + f, bytes);
            }),
            0);
}

TEST_F(HostileTest, ReadsStayInsideTheCallersBuffer) {
  open_filebase(256);
  fill(3);
  // a buffer smaller than the fixed part: refused, not one byte written
  std::vector<uint8_t> buf(200, 0xAB);
  // The third argument is the caller's buffer length. 100 is below the fixed part, so the read is
  // refused and isam_file still names the FILES data file.
  EXPECT_EQ(isam_first(sub_idx(), buf.data(), 100), ISAM_BUFFER_TOO_SMALL);
  EXPECT_EQ(isam_file, files_datno);
  // All 200 bytes still hold the fill value, so nothing was copied before the refusal.
  EXPECT_EQ(std::count(buf.begin(), buf.end(), 0xAB), 200);
  // The same length check holds through the keyword index and through the FILEKEY data file read
  // directly.
  EXPECT_EQ(isam_first(key_idx(), buf.data(), 7), ISAM_BUFFER_TOO_SMALL);
  EXPECT_EQ(isam_first(filekey_datno, buf.data(), 7), ISAM_BUFFER_TOO_SMALL);
  // the fixed part exactly, and the definition's length by default
  EXPECT_EQ(isam_first(sub_idx(), buf.data(), FR_FIXED), 0);
  // With a length of FR_FIXED exactly, no byte beyond the fixed part is touched.
  EXPECT_EQ(std::count(buf.begin() + FR_FIXED, buf.end(), 0xAB), 200 - FR_FIXED);
  EXPECT_EQ(isam_next(sub_idx(), buf.data()), 0);
  std::vector<uint8_t> slot(KR_SLOT);
  // The slot serves as both the prefix and the output. A prefix length of 0 places every entry in
  // the set.
  EXPECT_EQ(isam_first_in_set(key_idx(), slot.data(), slot.data(), 0, KR_SLOT), 0);
  // One byte short of the FILEKEY fixed part is refused on the step as well as on the start.
  EXPECT_EQ(isam_next_in_set(key_idx(), slot.data(), KR_FIXED - 1), ISAM_BUFFER_TOO_SMALL);
}

// The record at pos of a data file, as a string of its used bytes.
std::string piece_at(const std::string& dat, uint32_t pos) {
  VarHeader vh;
  // The piece header lies VAR_HEADER_SIZE bytes before pos. Its used count decides how many bytes
  // are returned.
  var_header_decode((const uint8_t*)dat.data() + pos - VAR_HEADER_SIZE, vh);
  return dat.substr(pos, vh.used);
}

TEST_F(HostileTest, WalksOverEntriesThatDisagreeWithTheirRecordsStop) {
  open_filebase(256);
  // Thirty files with two keywords each give sixty FILEKEY records.
  fill(30, 2);
  isam_close_all();
  std::string kdat = main_path() + "FILEKEY.DAT", kidx = main_path() + "FILEKEY.IDX";
  const std::string sound_dat = read_file(kdat), sound_idx = read_file(kidx);
  // one record's keyword with one letter changed, and one seq_idx leaf
  // entry with one bit of its serial flipped
  std::vector<uint32_t> active;
  std::map<uint32_t, uint16_t> free_pieces;
  // check_data_file returns an empty string for a sound file and lists the active record
  // positions.
  ASSERT_EQ(check_data_file(kdat, free_pieces, &active), "");
  uint32_t victim = active[17];
  std::vector<TreeShape> shapes;
  ASSERT_EQ(check_index_file(kidx, shapes), "");
  // Descends from the seq_idx root to its leftmost leaf. While byte 12 of a node is zero, the
  // pointer at offset 14 is followed.
  uint32_t seq_leaf = TreeReader(kidx).member(1).root;
  while (sound_idx[seq_leaf + 12] == 0) seq_leaf = le32((const uint8_t*)sound_idx.data() + seq_leaf + 14);
  // The first two cases change the same record but walk it through different indexes. The seq_idx
  // entry cases flip one bit in the fourth 8-byte entry of that leaf: byte 3 for the top bit, byte
  // 0 for the low bit.
  struct Case {
    const char* what;
    std::function<void()> damage;
    int16_t index;  // 0 key_idx, 1 seq_idx
  } cases[] = {
      {"one changed letter in a keyword", [&] { patch(kdat, victim + KR_KEYWORD + 1, {'#'}); }, 0},
      {"one changed letter, walked by serial", [&] { patch(kdat, victim + KR_KEYWORD + 1, {'#'}); }, 1},
      {"a seq_idx leaf entry with its top serial bit flipped",
       [&] { patch(kidx, seq_leaf + NODE_HEADER_SIZE + 8 * 3 + 3, {(uint8_t)(sound_idx[seq_leaf + 14 + 27] ^ 0x80)}); },
       1},
      {"a seq_idx leaf entry with its low serial bit flipped",
       [&] { patch(kidx, seq_leaf + NODE_HEADER_SIZE + 8 * 3, {(uint8_t)(sound_idx[seq_leaf + 14 + 24] ^ 0x01)}); },
       1},
      {"a serial with a flipped bit in the record", [&] { patch(kdat, victim + KR_SERIAL, {0x7F}); }, 1},
  };
  for (const auto& c : cases) {
    // Both files are restored inside the change, so only this case's damage is present when the
    // filebase opens.
    ASSERT_EQ(damage_and_open([&] {
                write_file(kdat, sound_dat);
                write_file(kidx, sound_idx);
                c.damage();
              }),
              0)
        << c.what;
    int16_t keyno = c.index == 0 ? key_idx() : seq_idx();
    // Each case is walked from both ends, since damage can be met differently going forward and
    // going back.
    for (bool forward : {true, false}) {
      std::vector<uint8_t> rec(100);
      int steps = 0;
      int16_t rc = forward ? isam_first(keyno, rec.data(), 100) : isam_last(keyno, rec.data(), 100);
      // Only sixty records exist, so reaching 1000 steps means the walk went round.
      while (rc == 0 && steps < 1000) {
        // Reading each record through the entry the walk stopped on gives the engine the chance to
        // compare the two.
        ASSERT_EQ(isam_read_var(filekey_datno, rec.data(), 100), 0);
        steps++;
        rc = forward ? isam_next(keyno, rec.data(), 100) : isam_prev(keyno, rec.data(), 100);
      }
      EXPECT_LT(steps, 1000) << c.what << (forward ? " forward" : " backward");
      // A walk must end either at the end of the index or with the mismatch reported.
      EXPECT_TRUE(rc == ISAM_NO_KEY || rc == ISAM_ENTRY_DIFFERS) << c.what << ": " << rc;
    }
    isam_close_all();
    ASSERT_EQ(isam_init(12, 26, 8), 0);
  }
}

TEST_F(HostileTest, TheSetWalkNeverStepsBack) {
  // 128-byte nodes and forty files give sub_idx several leaves.
  open_filebase(128);
  fill(40);
  isam_close_all();
  // two neighbouring entries of a sub_idx leaf swapped: the tree is out of
  // order, and the set walk must stop instead of going round
  std::string fidx = main_path() + "FILES.IDX";
  std::string b = read_file(fidx);
  uint32_t leaf = TreeReader(fidx).member(1).root;
  while (b[leaf + 12] == 0) leaf = le32((const uint8_t*)b.data() + leaf + 14);
  // Each leaf entry is taken as 4 + 17 = 21 bytes. The first two entries after the 14-byte header
  // swap places, so their keys run backwards.
  const size_t e = 4 + 17;
  std::string first = b.substr(leaf + 14, e), second = b.substr(leaf + 14 + e, e);
  b.replace(leaf + 14, e, second);
  b.replace(leaf + 14 + e, e, first);
  ASSERT_EQ(damage_and_open([&] { write_file(fidx, b); }), 0);
  std::vector<uint8_t> rec(FR_BUFFER);
  // The four-byte set prefix for subject 1 and area 1, which every record from fill shares.
  uint8_t prefix[4] = {1, 0, 1, 0};
  int steps = 0;
  int16_t rc = isam_first_in_set(sub_idx(), prefix, rec.data(), 4, FR_BUFFER);
  while (rc == 0 && steps < 1000) {
    steps++;
    rc = isam_next_in_set(sub_idx(), rec.data(), FR_BUFFER);
  }
  EXPECT_LT(steps, 1000);
  // ISAM_OTHER_SET_INDEX is also accepted, for a walk that leaves the set instead of stepping
  // back.
  EXPECT_TRUE(rc == ISAM_OTHER_SET_INDEX || rc == ISAM_NO_KEY || rc == ISAM_ENTRY_DIFFERS) << rc;
}

TEST_F(HostileTest, UpdatesRefuseDamageBeforeWritingAnything) {
  open_filebase(128);
  fill(40);
  isam_close_all();
  std::string fdat = main_path() + "FILES.DAT", fidx = main_path() + "FILES.IDX";
  std::string kidx = main_path() + "FILEKEY.IDX";
  std::vector<uint32_t> active;
  std::map<uint32_t, uint16_t> free_pieces;
  ASSERT_EQ(check_data_file(fdat, free_pieces, &active), "");
  std::map<std::string, std::string> sound;
  for (const char* f : {"FILES.DAT", "FILES.IDX", "FILEKEY.DAT", "FILEKEY.IDX"}) sound[f] = read_file(main_path() + f);
  auto restore = [&] {
    for (auto& [f, bytes] : sound) write_file(main_path() + f, bytes);
  };
  uint32_t p = active[5];
  VarHeader vh;
  // The piece header starts six bytes before the record. too_many is eight more than the allocated
  // size, and the cases write it into the used count at p - 2.
  var_header_decode((const uint8_t*)sound["FILES.DAT"].data() + p - 6, vh);
  uint16_t too_many = (uint16_t)(vh.allocated + 8);
  // a leaf of FILES sub_idx with a right neighbour, and that neighbour
  std::string fi = sound["FILES.IDX"];
  uint32_t leaf = TreeReader(fidx).member(1).root;
  while (fi[leaf + 12] == 0) leaf = le32((const uint8_t*)fi.data() + leaf + 14);
  // The first four bytes of a leaf link to its right neighbour; the test needs one to break.
  uint32_t right = le32((const uint8_t*)fi.data() + leaf);
  ASSERT_NE(right, 0u);

  std::vector<uint8_t> rec(FR_BUFFER);
  // makes the record at pos current, walking the data file in physical order
  auto read_at = [&](uint32_t pos) {
    std::string want = piece_at(sound["FILES.DAT"], pos).substr(0, 13);
    for (int16_t rc = isam_first(files_datno, rec.data()); rc == 0; rc = isam_next(files_datno, rec.data()))
      if (memcmp(rec.data(), want.data(), 13) == 0) return;
    ADD_FAILURE() << "record not found";
  };
  struct Case {
    const char* what;
    std::function<void()> damage;
    std::function<int16_t()> update;
    int16_t code;
  } cases[] = {
      {"rewrite of a piece whose used exceeds allocated",
       [&] { patch(fdat, p - 2, {(uint8_t)too_many, (uint8_t)(too_many >> 8)}); },
       [&] {
         read_at(p);
         // The rewrite carries a 300-byte description, so the record needs more room than it had.
         auto r = file_record(std::string((char*)rec.data()), 1, 1, 9, std::string(300, 'x'));
         return isam_rewrite_var(files_datno, r.data(), (uint16_t)r.size());
       },
       ISAM_PIECE_DAMAGED},
      {"delete of a piece whose used exceeds allocated",
       [&] { patch(fdat, p - 2, {(uint8_t)too_many, (uint8_t)(too_many >> 8)}); },
       [&] {
         read_at(p);
         return isam_delete_var(files_datno);
       },
       ISAM_PIECE_DAMAGED},
      {"read of a piece whose used exceeds allocated",
       [&] { patch(fdat, p - 2, {(uint8_t)too_many, (uint8_t)(too_many >> 8)}); },
       [&] {
         read_at(p);
         return isam_read_var(files_datno, rec.data(), FR_BUFFER);
       },
       ISAM_PIECE_DAMAGED},
      {"a piece reaching beyond the file",
       [&] { patch(fdat, active.back() - 4, {0xF0, 0xFF}); },
       [&] {
         // A large value just before the last piece's used count makes that piece claim bytes
         // beyond the end of FILES.DAT.
         read_at(active.back());
         return isam_delete_var(files_datno);
       },
       ISAM_PIECE_DAMAGED},
      {"a free-chain head still marked as a tree node",
       [&] {
         // the head of FILEKEY.IDX's free chain points at a live leaf
         uint32_t live = TreeReader(kidx).member(0).root;
         std::string k = sound["FILEKEY.IDX"];
         // Offset 24 of FILEKEY.IDX holds the free-chain head. It now names the live key_idx root.
         put_le32((uint8_t*)k.data() + 24, live);
         write_file(kidx, k);
       },
       [&] {
         // enough keywords to split a node
         int16_t code = 0;
         // Adds stop at the first failure, and that failure's code is returned.
         for (int i = 0; i < 200 && code == 0; i++) {
           auto kr = keyword_record(2, 2, 500 + i, "SPLIT" + std::to_string(i));
           code = isam_add_var(filekey_datno, kr.data(), (uint16_t)kr.size());
         }
         return code;
       },
       301},
      {"a free-chain head half freed (left marked, member kept)",
       [&] {
         uint32_t live = TreeReader(kidx).member(0).root;
         std::string k = sound["FILEKEY.IDX"];
         put_le32((uint8_t*)k.data() + 24, live);
         put_le32((uint8_t*)k.data() + live + 4, 0xFFFFFFFFu);
         write_file(kidx, k);
       },
       [&] {
         int16_t code = 0;
         for (int i = 0; i < 200 && code == 0; i++) {
           auto kr = keyword_record(2, 2, 500 + i, "SPLIT" + std::to_string(i));
           code = isam_add_var(filekey_datno, kr.data(), (uint16_t)kr.size());
         }
         return code;
       },
       301},
      {"emptying a leaf whose right neighbour does not link back",
       [&] { patch(fidx, right + 4, {0x40, 0, 0, 0}); },
       [&] {
         // The right neighbour's link back, at offset 4, no longer names the leaf.
         int16_t code = 0;
         uint8_t prefix[4] = {1, 0, 1, 0};
         // delete from the front until the first leaf is empty
         for (int i = 0; i < 40 && code == 0; i++) {
           // A set start that fails means the set is empty, so the loop stops without an update.
           if (isam_first_in_set(sub_idx(), prefix, rec.data(), 4, FR_BUFFER) != 0) break;
           EXPECT_EQ(isam_read_var(files_datno, rec.data(), FR_BUFFER), 0);
           code = isam_delete_var(files_datno);
         }
         return code;
       },
       34},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(damage_and_open([&] {
                restore();
                c.damage();
              }),
              0)
        << c.what;
    // The state after opening; the refused update must leave exactly these bytes.
    std::string before = all_bytes();
    testing::internal::CaptureStdout();
    int16_t code = c.update();
    // The captured text is dropped; it only keeps printed messages out of the test log.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, c.code) << c.what;
    // the refused step wrote nothing; earlier whole steps stay sound
    if (std::string(c.what).find("emptying") == std::string::npos &&
        std::string(c.what).find("free-chain") == std::string::npos) {
      EXPECT_TRUE(all_bytes() == before) << c.what;
    }
    isam_close_all();
    if (std::string(c.what).find("emptying") != std::string::npos) {
      // the leaf and its links are as they were before the refused delete
      std::vector<TreeShape> shapes;
      // Instead, for the emptying case, the index must lose no node.
      std::string f = check_index_file(fidx, shapes);
      EXPECT_EQ(f.find("nodes lost"), std::string::npos) << f;
    }
    ASSERT_EQ(isam_init(12, 26, 8), 0);
  }
}

TEST_F(HostileTest, AbortStopsReadsAndUpdatesNotYetBegun) {
  open_filebase(256);
  fill(5);
  std::vector<uint8_t> rec(FR_BUFFER);
  ASSERT_EQ(isam_first(sub_idx(), rec.data()), 0);
  ASSERT_EQ(isam_read_var(files_datno, rec.data(), FR_BUFFER), 0);
  std::string before = all_bytes();
  // Once an abort is requested, every read and update below returns ISAM_ABORTED.
  isam_request_abort();
  EXPECT_TRUE(isam_abort_requested());
  auto r = file_record("NEW.ZIP", 1, 1);
  struct Case {
    const char* what;
    std::function<int16_t()> op;
  } cases[] = {
      {"first", [&] { return isam_first(sub_idx(), rec.data()); }},
      {"next", [&] { return isam_next(sub_idx(), rec.data()); }},
      {"next in physical order", [&] { return isam_next(files_datno, rec.data()); }},
      {"get_ge", [&] { return isam_get_ge(key_idx(), rec.data(), rec.data()); }},
      {"first in set", [&] { return isam_first_in_set(sub_idx(), rec.data(), rec.data(), 4); }},
      {"read_var", [&] { return isam_read_var(files_datno, rec.data(), FR_BUFFER); }},
      {"var_length", [&] { return isam_var_length(files_datno) == 0 ? isam_error : (int16_t)0; }},
      {"add", [&] { return isam_add_var(files_datno, r.data(), (uint16_t)r.size()); }},
      {"rewrite", [&] { return isam_rewrite_var(files_datno, rec.data(), FR_FIXED + 10); }},
      {"delete", [&] { return isam_delete_var(files_datno); }},
  };
  for (const auto& c : cases) EXPECT_EQ(c.op(), ISAM_ABORTED) << c.what;
  // No refused call wrote a byte to any of the four files.
  EXPECT_TRUE(all_bytes() == before);
  // a fresh start of the engine forgets the request
  isam_close_all();
  ASSERT_EQ(isam_init(12, 26, 8), 0);
  EXPECT_FALSE(isam_abort_requested());
  files.used_file_number = filekey.used_file_number = -1;
  reopen();
  // After reopening, reads succeed again.
  EXPECT_EQ(isam_first(sub_idx(), rec.data()), 0);
}

}  // namespace
