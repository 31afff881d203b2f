// Updates under a journal: the open group stays off the files while reads
// see it, a record whose update fails is abandoned with the engine's memory
// of it, and a commit leaves the files as the engine wrote them and no
// journal.
#include <map>

#include <gtest/gtest.h>

#include "store/isam_control.h"
#include "store/isam_txn.h"
#include "store/journal.h"
#include "tests/hooks/fault_gate.h"
#include "tests/store/store_fixture.h"

namespace {

struct JournalTest : StoreTest {
  std::string bytes() const {
    std::string all;
    for (const char* n : {"FILES.DAT", "FILES.IDX", "FILEKEY.DAT", "FILEKEY.IDX"}) all += read_file(dir / n);
    return all;
  }
  int16_t add(const std::string& name, const std::string& keyword) {
    auto r = file_record(name, 1, 1, 5, "text of " + name);
    int16_t rc = isam_add_var(files_datno, r.data(), (uint16_t)r.size());
    if (rc != 0) return rc;
    auto k = keyword_record(1, 1, get_i32(r.data() + FR_SERIAL), keyword);
    return isam_add_var(filekey_datno, k.data(), (uint16_t)k.size());
  }
  // True when sub_idx finds the record of name (subject 1, area 1).
  bool present(const std::string& name) {
    auto key = file_record(name, 1, 1);
    uint8_t k[17];
    memcpy(k, key.data() + FR_SUBJECT, 2);
    memcpy(k + 2, key.data() + FR_AREA, 2);
    memcpy(k + 4, key.data() + FR_NAME, 13);
    std::vector<uint8_t> buf(FR_BUFFER);
    return isam_get_eq(sub_idx(), k, buf.data()) == 0;
  }
};

// The files stay as they were until the commit, reads see the group; the
// commit writes the same bytes as a run without a journal would.
TEST_F(JournalTest, GroupReachesTheFilesOnlyAtCommit) {
  open_filebase(256);
  const std::string empty = bytes();
  ASSERT_EQ(isam_journal_begin(dir.path), 0);
  isam_group_limits(1000, 60000);
  for (int i = 0; i < 40; i++) {
    isam_record_begin();
    ASSERT_EQ(add("F" + std::to_string(i) + ".ZIP", "WORD" + std::to_string(i)), 0);
    ASSERT_EQ(isam_record_end(), 0);
  }
  EXPECT_EQ(bytes(), empty);
  EXPECT_TRUE(present("F17.ZIP"));
  ASSERT_EQ(isam_commit(), 0);
  EXPECT_FALSE(path_exists(dir / JOURNAL_FILE_NAME));
  const std::string journaled = bytes();
  EXPECT_NE(journaled, empty);
  isam_close_all();

  // the same adds straight to the files
  TempDir plain;
  ASSERT_EQ(isam_init(12, 26, 8), 0);
  std::string keep = dir.path;
  dir.path = plain.path;
  open_filebase(256);
  for (int i = 0; i < 40; i++) ASSERT_EQ(add("F" + std::to_string(i) + ".ZIP", "WORD" + std::to_string(i)), 0);
  isam_close_all();
  EXPECT_EQ(bytes(), journaled);
  dir.path = keep;
  ASSERT_EQ(isam_init(12, 26, 8), 0);
}

// A record whose second update is refused is abandoned whole: its first
// update is gone too, the next record gets the serial number it would have
// had, and the walk state is as before it.
TEST_F(JournalTest, FailedRecordIsAbandonedWithTheEngineState) {
  open_filebase(256);
  ASSERT_EQ(isam_journal_begin(dir.path), 0);
  isam_record_begin();
  ASSERT_EQ(add("KEEP.ZIP", "KEEP"), 0);
  ASSERT_EQ(isam_record_end(), 0);
  const uint32_t serial_before = file_lookup(files_datno)->header.serial_number;
  const uint32_t end_before = file_lookup(files_datno)->header.logical_end;

  isam_record_begin();
  auto r = file_record("LOST.ZIP", 1, 1, 5, "text");
  ASSERT_EQ(isam_add_var(files_datno, r.data(), (uint16_t)r.size()), 0);
  fault_arm(1, FaultAction::fail);  // the keyword's first write is refused
  auto k = keyword_record(1, 1, get_i32(r.data() + FR_SERIAL), "LOST");
  EXPECT_NE(isam_add_var(filekey_datno, k.data(), (uint16_t)k.size()), 0);
  fault_arm(0, FaultAction::none);
  EXPECT_EQ(isam_record_end(), 1);

  EXPECT_EQ(file_lookup(files_datno)->header.serial_number, serial_before);
  EXPECT_EQ(file_lookup(files_datno)->header.logical_end, end_before);
  EXPECT_FALSE(present("LOST.ZIP"));
  EXPECT_TRUE(present("KEEP.ZIP"));
  isam_record_begin();
  auto again = file_record("NEXT.ZIP", 1, 1, 5, "text");
  ASSERT_EQ(isam_add_var(files_datno, again.data(), (uint16_t)again.size()), 0);
  EXPECT_EQ((uint32_t)get_i32(again.data() + FR_SERIAL), serial_before + 1);
  ASSERT_EQ(isam_record_end(), 0);
  ASSERT_EQ(isam_commit(), 0);
  isam_close_all();
  ASSERT_EQ(isam_init(12, 26, 8), 0);
  reopen(true);
  EXPECT_TRUE(present("KEEP.ZIP"));
  EXPECT_TRUE(present("NEXT.ZIP"));
  EXPECT_FALSE(present("LOST.ZIP"));
}

// Everything the engine reads of both sets: the data headers it keeps,
// then every record in the order of each index.
std::string engine_view() {
  std::string v;
  for (int16_t datno : {files_datno, filekey_datno}) {
    const FileHeader& h = file_lookup(datno)->header;
    v += std::to_string(h.serial_number) + "/" + std::to_string(h.logical_end) + "/" +
         std::to_string(file_lookup((int16_t)(datno + 1))->header.free_head) + ";";
  }
  std::vector<uint8_t> buf(FR_BUFFER);
  for (int16_t datno : {files_datno, filekey_datno}) {
    int16_t indexes = datno == files_datno ? 5 : 2;
    for (int16_t k = (int16_t)(datno + 1); k <= datno + indexes; k++) {
      v += "|" + std::to_string(k) + ":";
      for (int16_t rc = isam_first(k, buf.data(), FR_BUFFER); rc == 0; rc = isam_next(k, buf.data(), FR_BUFFER)) {
        uint16_t len = isam_var_length(datno);
        if (len == 0 || isam_read_var(datno, buf.data(), FR_BUFFER) != 0) return v + "unreadable";
        v.append((const char*)buf.data(), len);
      }
      if (isam_error != ISAM_NO_KEY) v += "walk ended with " + std::to_string(isam_error);
    }
  }
  return v;
}

// A record that fails at any of its writes, in the middle of a group that
// is not yet committed, leaves the engine reading exactly what the files
// and the group hold; the next record then writes as if it had never been,
// and the commit puts on the files what the engine read.
TEST_F(JournalTest, FailedRecordInsideAGroupLeavesTheGroupAsItWas) {
  open_filebase(256);
  ASSERT_EQ(isam_journal_begin(dir.path), 0);
  isam_group_limits(100000, 600000);
  for (int i = 0; i < 30; i++) {
    isam_record_begin();
    ASSERT_EQ(add("G" + std::to_string(i) + ".ZIP", "GROUP" + std::to_string(i)), 0);
    ASSERT_EQ(isam_record_end(), 0);
  }
  std::string before = engine_view();
  int failed = 0;
  for (long k = 1;; k++) {
    SCOPED_TRACE("write " + std::to_string(k) + " refused");
    isam_record_begin();
    fault_arm(k, FaultAction::fail);
    // a record that grows (and so moves), a keyword and a new file
    std::string name = "G" + std::to_string(k % 30) + ".ZIP";
    auto key = file_record(name, 1, 1);
    uint8_t kb[17];
    memcpy(kb, key.data() + FR_SUBJECT, 2);
    memcpy(kb + 2, key.data() + FR_AREA, 2);
    memcpy(kb + 4, key.data() + FR_NAME, 13);
    std::vector<uint8_t> buf(FR_BUFFER);
    bool ok = isam_get_eq(sub_idx(), kb, buf.data(), FR_BUFFER) == 0;
    auto longer = file_record(name, 1, 1, 9, std::string(200 + (size_t)k, 'x'));
    memcpy(longer.data() + FR_SERIAL, buf.data() + FR_SERIAL, 4);
    ok = ok && isam_rewrite_var(files_datno, longer.data(), (uint16_t)longer.size()) == 0;
    ok = ok && add("X" + std::to_string(k) + ".ZIP", "EXTRA" + std::to_string(k)) == 0;
    bool fired = fault_operations() >= k;
    fault_arm(0, FaultAction::none);
    int rc = isam_record_end();
    if (!fired) {
      ASSERT_TRUE(ok);
      ASSERT_EQ(rc, 0);
      break;
    }
    failed++;
    EXPECT_FALSE(ok);
    ASSERT_EQ(rc, 1);
    ASSERT_EQ(engine_view(), before);
    // the next record writes as if the failed one had never been
    isam_record_begin();
    ASSERT_EQ(add("N" + std::to_string(k) + ".ZIP", "NEXT" + std::to_string(k)), 0);
    ASSERT_EQ(isam_record_end(), 0);
    EXPECT_TRUE(present("N" + std::to_string(k) + ".ZIP"));
    EXPECT_FALSE(present("X" + std::to_string(k) + ".ZIP"));
    before = engine_view();
  }
  EXPECT_GT(failed, 10);
  const std::string last = engine_view();
  ASSERT_EQ(isam_commit(), 0);
  isam_close_all();
  ASSERT_EQ(isam_init(12, 26, 8), 0);
  reopen(true);
  EXPECT_EQ(engine_view(), last);
}

// A committed journal whose group reached the files in part, then lost any
// one bit or its last bytes: recovery keeps it, leaves the files as they
// are and never says they are as before; the journal intact completes them.
TEST_F(JournalTest, DamagedJournalOverPartlyWrittenFilesIsKept) {
  open_filebase(256);
  ASSERT_EQ(isam_journal_begin(dir.path), 0);
  isam_group_limits(1000, 60000);
  for (int i = 0; i < 6; i++) {
    isam_record_begin();
    ASSERT_EQ(add("P" + std::to_string(i) + ".ZIP", "PART" + std::to_string(i)), 0);
    ASSERT_EQ(isam_record_end(), 0);
  }
  // create, write, sync, directory sync, then the first range is written
  // and the second refused
  fault_arm(6, FaultAction::fail);
  ASSERT_NE(isam_commit(), 0);
  fault_arm(0, FaultAction::none);
  const std::string jnl = dir / JOURNAL_FILE_NAME;
  const std::string journal = read_file(jnl), partly = bytes();
  std::map<std::string, std::string> files;
  for (const char* n : {"FILES.DAT", "FILES.IDX", "FILEKEY.DAT", "FILEKEY.IDX"}) files[n] = read_file(dir / n);
  isam_close_all();
  ASSERT_EQ(isam_init(12, 26, 8), 0);
  ASSERT_FALSE(journal.empty());
  auto restore = [&](const std::string& j) {
    for (const auto& [n, b] : files) write_file(dir / n, b);
    write_file(jnl, j);
  };
  // every bit of about 500 bytes spread over the journal, and of its mark
  std::vector<std::pair<std::string, std::string>> damaged;
  const size_t step = std::max<size_t>(1, journal.size() / 500);
  for (size_t at = 0; at < journal.size(); at += at + 16 >= journal.size() ? 1 : step)
    for (int bit = 0; bit < 8; bit++) {
      std::string j = journal;
      j[at] = (char)(j[at] ^ (1 << bit));
      damaged.push_back({"bit " + std::to_string(bit) + " of byte " + std::to_string(at), j});
    }
  for (size_t cut = 1; cut <= 64 && cut < journal.size(); cut++)
    damaged.push_back({"the last " + std::to_string(cut) + " bytes lost", journal.substr(0, journal.size() - cut)});
  int refused = 0;
  restore(journal);
  for (const auto& [what, j] : damaged) {
    SCOPED_TRACE(what);
    write_file(jnl, j);  // the files stay as they are: recovery refuses
    std::string report;
    int r = journal_recover(dir.path, report);
    ASSERT_LT(r, 0) << report;
    EXPECT_EQ(report.find("as it was before"), std::string::npos) << report;
    EXPECT_EQ(bytes(), partly);
    EXPECT_EQ(read_file(jnl), j);
    refused++;
  }
  EXPECT_EQ(refused, (int)damaged.size());
  restore(journal);
  std::string report;
  EXPECT_EQ(journal_recover(dir.path, report), JOURNAL_COMPLETED) << report;
  EXPECT_FALSE(path_exists(jnl));
}

}  // namespace
