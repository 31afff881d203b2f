// zanfb rebuild and salvage: damaged sets come back sound with every whole
// record, the lost ones are listed, and the old files are never changed in
// place.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "os/file_lock.h"
#include "store/filebase_record.h"
#include "store/filebase_schema.h"
#include "store/isam.h"
#include "tests/tools/zanfb_fixture.h"

namespace {

// Returns check's exit code; the tests treat 0 as sound and 1 as damaged.
int check(const std::string& set) { return zanfb({"check", set}).exit_code; }

// set and file build the same path; set is used for a set's base name and file for a single file
// in the filebase.
struct Filebase {
  TempDir dir;
  std::string fb;
  Filebase(int files = 60) : fb(dir / "fb") {
    RunResult r = create_filebase(dir, sample_description(files), {"--node-size", "256"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }
  std::string set(const std::string& name) const { return fb + "/" + name; }
  std::string file(const std::string& name) const { return fb + "/" + name; }
};

// The engine deletes every third record of a set physically, leaving free
// pieces, a free-space index and free nodes.
void delete_every_third(const std::string& dir, bool files) {
  // Walks the set with its used file number as the key and deletes records 0, 3, 6, and so on.
  // That removes 20 of 60, 40 of 120 files, or 120 of 360 keywords.
  ASSERT_EQ(isam_init(12, 26, 8), 0);
  FileSetDef def;
  if (files)
    files_set_def(def, dir + "/", false);
  else
    filekey_set_def(def, dir + "/", false);
  ASSERT_EQ(isam_open_set(def), 0) << isam_error;
  int16_t datno = def.used_file_number;
  std::vector<unsigned char> buf(4096);
  std::vector<uint32_t> order;
  int n = 0;
  for (int16_t e = isam_first(datno, buf.data()); e == 0; e = isam_next(datno, buf.data())) {
    if (n++ % 3 != 0) continue;
    ASSERT_EQ(isam_read_var(datno, buf.data(), (uint16_t)buf.size()), 0);
    ASSERT_EQ(isam_delete_var(datno), 0) << isam_error;
  }
  ASSERT_EQ(isam_close_all(), 0);
}

// After the deletes the sets hold free pieces and free nodes. The rebuild must reproduce every
// dump exactly.
TEST(ZanfbRebuild, SoundSetsComeBackWithTheSameRecordsInEveryOrder) {
  Filebase b;
  delete_every_third(b.fb, true);
  delete_every_third(b.fb, false);
  for (const char* name : {"FILES", "FILEKEY"}) {
    std::string set = b.set(name);
    ASSERT_EQ(check(set), 0);
    auto before = dumps(set);
    RunResult r = zanfb({"rebuild", set});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("0 dropped, 0 lost"), std::string::npos) << r.out;
    RunResult c = zanfb({"check", set});
    EXPECT_EQ(c.exit_code, 0) << c.out;
    EXPECT_EQ(dumps(set), before) << name;
    // Both old files are kept as backups, and no .DA$ temporary is left behind.
    EXPECT_TRUE(path_exists(b.file(std::string(name) + ".DA~")));
    EXPECT_TRUE(path_exists(b.file(std::string(name) + ".ID~")));
    EXPECT_FALSE(path_exists(b.file(std::string(name) + ".DA$")));
  }
}

TEST(ZanfbRebuild, TheEngineReadsAndUpdatesARebuiltSet) {
  Filebase b(120);
  delete_every_third(b.fb, true);
  delete_every_third(b.fb, false);
  ASSERT_EQ(zanfb({"rebuild", b.set("FILES")}).exit_code, 0);
  ASSERT_EQ(zanfb({"rebuild", b.set("FILEKEY")}).exit_code, 0);
  ASSERT_EQ(isam_init(12, 26, 8), 0);
  FileSetDef files, filekey;
  files_set_def(files, b.fb + "/", false);
  filekey_set_def(filekey, b.fb + "/", false);
  ASSERT_EQ(filebase_open(files, filekey), 0) << isam_error;
  const int16_t datno = filekey_datno;
  // 64 bytes, with each read limited to that size.
  unsigned char buf[64];
  long in_key_order = 0;
  // The next key is built from the whole record, so each one is read whole.
  for (int16_t e = isam_first(key_idx(), buf); e == 0; e = isam_next(key_idx(), buf)) {
    ASSERT_EQ(isam_read_var(datno, buf, sizeof buf), 0);
    in_key_order++;
  }
  EXPECT_EQ(in_key_order, 240);  // three keywords of each of 120 files, a third deleted
  // Adds that split the written leaves, then deletes that empty some.
  for (int i = 0; i < 300; i++) {
    // Because 50 is even, i and i + 50 give the same word, so fifty keywords are added six times
    // each.
    std::string word = "NEW" + std::to_string(i % 50) + (i % 2 ? "X" : "");
    std::vector<unsigned char> rec(KR_FIXED + word.size() + 1, 0);
    rec[KR_SUBJECT] = (unsigned char)(1 + i % 4);
    rec[KR_AREA] = (unsigned char)(i % 3);
    rec[KR_SERIAL] = (unsigned char)(i % 200);
    std::copy(word.begin(), word.end(), rec.begin() + KR_KEYWORD);
    ASSERT_EQ(isam_add_var(datno, rec.data(), (uint16_t)rec.size()), 0) << "add " << i << " error " << isam_error;
  }
  // Removes the first record in seq_idx order each time, which gives 240 + 300 - 250 = 290.
  for (int i = 0; i < 250; i++) {
    ASSERT_EQ(isam_first(seq_idx(), buf), 0);
    ASSERT_EQ(isam_read_var(datno, buf, sizeof buf), 0);
    ASSERT_EQ(isam_delete_var(datno), 0) << "delete " << i << " error " << isam_error;
  }
  // File records into the rebuilt FILES: new pieces from its free-space
  // index, keys into its five trees; then deletes through sub_idx.
  std::vector<unsigned char> fbuf(FR_BUFFER);
  // Each record has a zeroed fixed part, then i % 40 bytes of 'd' and a final zero. For i = 3 that
  // is FR_FIXED + 4 bytes.
  for (int i = 0; i < 150; i++) {
    std::vector<unsigned char> rec(FR_FIXED + 1 + (size_t)(i % 40), 'd');
    std::fill(rec.begin(), rec.begin() + FR_FIXED, 0);
    rec.back() = 0;
    std::string name = "NEW" + std::to_string(i) + ".ZIP";
    std::copy(name.begin(), name.end(), rec.begin() + FR_NAME);
    rec[FR_SUBJECT] = (unsigned char)(1 + i % 4);
    rec[FR_AREA] = (unsigned char)(i % 3);
    ASSERT_EQ(isam_add_var(files_datno, rec.data(), (uint16_t)rec.size()), 0) << "add " << i << " error " << isam_error;
  }
  // Each delete takes the first record in sub_idx order.
  for (int i = 0; i < 100; i++) {
    ASSERT_EQ(isam_first(sub_idx(), fbuf.data()), 0);
    ASSERT_EQ(isam_read_var(files_datno, fbuf.data(), (uint16_t)fbuf.size()), 0);
    ASSERT_EQ(isam_delete_var(files_datno), 0) << "delete " << i << " error " << isam_error;
  }
  ASSERT_EQ(isam_close_all(), 0);
  RunResult c = zanfb({"check", b.set("FILEKEY")});
  EXPECT_EQ(c.exit_code, 0) << c.out;
  EXPECT_NE(c.out.find("sound: 290 records"), std::string::npos) << c.out;
  c = zanfb({"check", b.set("FILES")});
  EXPECT_EQ(c.exit_code, 0) << c.out;
  EXPECT_NE(c.out.find("sound: 130 records"), std::string::npos) << c.out;  // 80 + 150 - 100
}

// With no index to keep, only the data file is backed up, and no .ID~ appears.
TEST(ZanfbRebuild, AMissingIndexFileIsMadeAgain) {
  Filebase b;
  std::string set = b.set("FILES");
  auto before = dumps(set);
  remove((set + ".IDX").c_str());
  RunResult r = zanfb({"rebuild", set});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("kept as FILES.DA~\n"), std::string::npos) << r.out;
  EXPECT_FALSE(path_exists(set + ".ID~"));
  EXPECT_EQ(check(set), 0);
  EXPECT_EQ(dumps(set), before);
}

// One damage case: what is patched in which set, the command that must repair it, and the expected
// outcome.
struct Damage {
  const char* what;
  const char* set;      // the set damaged
  const char* command;  // rebuild or salvage
  std::function<void(std::string& dat, std::string& idx)> patch;
  int lost;             // records expected to be lost or dropped
  int exit_code;
  const char* listed;   // text of the report's list
};

// Each case starts from a fresh 60-file filebase. Where lost is 0, the repaired dumps must equal
// the originals.
const Damage damages[] = {
    {"index file zeroed from its middle", "FILES", "rebuild",
     [](std::string&, std::string& idx) { std::fill(idx.begin() + idx.size() / 2, idx.end(), '\0'); }, 0, 0, ""},
    {"the index file's node size", "FILES", "rebuild",
     [](std::string&, std::string& idx) { put_le16(idx, 2, 4096); }, 0, 0, "its header was made afresh"},
    {"a leaf chain broken", "FILES", "rebuild",
     [](std::string&, std::string& idx) { put_le32(idx, leftmost_leaf(idx, 1), 0); }, 0, 0, ""},
    {"an index entry stored twice", "FILEKEY", "rebuild",
     [](std::string&, std::string& idx) {
       // The 16-bit entry count is at leaf offset 8, and the entries start at offset 14. The
       // second entry is overwritten with the first.
       uint32_t leaf = leftmost_leaf(idx, 1);  // seq_idx: 8-byte entries without pointers
       ASSERT_GE(le16(idx, leaf + 8), 2);
       idx.replace(leaf + 14 + 8, 8, idx.substr(leaf + 14, 8));
     },
     0, 0, ""},
    {"the data file cut short inside a record", "FILES", "salvage",
     [](std::string& dat, std::string&) {
       std::vector<size_t> p = piece_headers(dat);
       ASSERT_GE(p.size(), 50u);
       // A piece's record starts 6 bytes after its header, so the cut falls 10 bytes into record
       // 40. Records 40 to 59, twenty in all, are lost.
       dat.resize(p[40] + 6 + 10);
     },
     20, 1, "cut off by the end of the file"},
    {"a bad piece marker in the middle", "FILEKEY", "salvage",
     [](std::string& dat, std::string&) {
       std::vector<size_t> p = piece_headers(dat);
       ASSERT_GE(p.size(), 100u);
       put_le16(dat, p[90], 0x1234);
     },
     1, 1, "bad piece marker 0x1234"},
    {"a record longer than its piece", "FILEKEY", "salvage",
     [](std::string& dat, std::string&) {
       std::vector<size_t> p = piece_headers(dat);
       ASSERT_GE(p.size(), 100u);
       // Sets the record length at offset 4 to one more than the piece size at offset 2.
       put_le16(dat, p[50] + 4, (uint16_t)(le16(dat, p[50] + 2) + 1));
     },
     1, 1, "bytes in a piece of"},
    {"the data file's header zeroed", "FILEKEY", "salvage",
     [](std::string& dat, std::string&) { std::fill(dat.begin(), dat.begin() + 64, '\0'); }, 0, 0,
     "a new one was made"},
    {"a header's update flag and a leaf's member byte", "FILEKEY", "rebuild",
     [](std::string& dat, std::string& idx) {
       // Sets the data header's update flag, and a leaf's member byte in member 0's leftmost leaf.
       dat[16] = 1;
       idx[leftmost_leaf(idx, 0) + 13] = 5;
     },
     0, 0, ""},
};

TEST(ZanfbRebuild, DamagedSetsComeBackSoundWithEveryWholeRecord) {
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    Filebase b;
    std::string set = b.set(d.set);
    auto before = dumps(set);
    std::string dat = read_file(set + ".DAT"), idx = read_file(set + ".IDX");
    d.patch(dat, idx);
    write_file(set + ".DAT", dat);
    write_file(set + ".IDX", idx);
    // check must report the damage first, so each case really starts broken.
    ASSERT_EQ(check(set), 1);
    RunResult r = zanfb({d.command, set});
    EXPECT_EQ(r.exit_code, d.exit_code) << r.out << r.err;
    EXPECT_NE(r.out.find(d.listed), std::string::npos) << r.out;
    RunResult c = zanfb({"check", set});
    EXPECT_EQ(c.exit_code, 0) << c.out;
    auto after = dumps(set);
    if (d.lost == 0) {
      EXPECT_EQ(after, before);
      continue;
    }
    // Every record left is one of the originals, in the same order; the
    // count shows how many went.
    std::vector<std::string> was = lines_of(before["physical"]), now = lines_of(after["physical"]);
    EXPECT_EQ(now.size() + (size_t)d.lost, was.size());
    size_t j = 0;
    for (size_t i = 0; i < was.size() && j < now.size(); i++)
      if (was[i] == now[j]) j++;
    EXPECT_EQ(j, now.size()) << "a record that is not one of the originals, or out of order";
    EXPECT_EQ(read_file(set + ".DA~"), dat) << "the backup holds the damaged file as it was";
  }
}

// An overwritten piece marker breaks the piece chain. Rebuild exits with 3 and points to salvage;
// it must leave both files alone and make no backup.
TEST(ZanfbRebuild, RebuildRefusesABrokenPieceChainAndChangesNothing) {
  Filebase b;
  std::string set = b.set("FILES");
  std::string dat = read_file(set + ".DAT");
  put_le16(dat, piece_headers(dat)[10], 0x4242);
  write_file(set + ".DAT", dat);
  std::string idx = read_file(set + ".IDX");
  RunResult r = zanfb({"rebuild", set});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_NE(r.err.find("use salvage"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(set + ".DAT"), dat);
  EXPECT_EQ(read_file(set + ".IDX"), idx);
  EXPECT_FALSE(path_exists(set + ".DA~"));
}

// Two records that share the keys of the unique FILES indexes: one stays,
// as the sysop chooses.
TEST(ZanfbRebuild, RecordsSharingAUniqueKeyKeepTheChosenOne) {
  for (bool keep_last : {false, true}) {
    Filebase b;
    std::string set = b.set("FILES");
    std::string dat = read_file(set + ".DAT");
    std::vector<size_t> p = piece_headers(dat);
    // Copies the first 21 bytes of record 3 over record 7, so the two records share their unique
    // keys.
    size_t first = p[3] + 6, second = p[7] + 6;
    dat.replace(second, 21, dat.substr(first, 21));  // name, subject, date, area
    write_file(set + ".DAT", dat);
    RunResult r = zanfb(keep_last ? std::vector<std::string>{"rebuild", "--keep-last", set}
                                  : std::vector<std::string>{"rebuild", set});
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    // By default the first record in the file stays; --keep-last keeps the later one.
    size_t gone = keep_last ? first : second, held = keep_last ? second : first;
    EXPECT_NE(r.out.find("the record at " + std::to_string(gone)), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("already held by the record at " + std::to_string(held)), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("60 records found, 59 kept, 1 dropped"), std::string::npos) << r.out;
    EXPECT_EQ(check(set), 0);
  }
}

// Five files with serials 1 to 5. Keywords for serials 9 and 7 have no file, and the second GAME
// for serial 1 repeats the first. That is 3 of 6 dropped.
TEST(ZanfbRebuild, DropOrphansRemovesKeywordsOfNoFileAndRepeats) {
  TempDir dir;
  nlohmann::json d;
  d["files"] = nlohmann::json::array();
  d["keywords"] = nlohmann::json::array();
  for (int i = 1; i <= 5; i++)
    d["files"].push_back({{"name", "F" + std::to_string(i) + ".ZIP"}, {"subject", 1}, {"area", 1},
                          {"upload_date", "1990-01-01"}, {"serial", i}});
  auto kw = [&](int serial, const char* word) {
    d["keywords"].push_back({{"subject", 1}, {"area", 1}, {"serial", serial}, {"keyword", word}});
  };
  kw(1, "GAME");
  kw(9, "ORPHAN");
  kw(2, "TOOL");
  kw(1, "GAME");
  kw(3, "DISK");
  kw(7, "GONE");
  ASSERT_EQ(create_filebase(dir, d, {}).exit_code, 0);
  std::string set = dir / "fb/FILEKEY";
  RunResult r = zanfb({"rebuild", "--drop-orphans", set});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("no file record has serial 9"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("no file record has serial 7"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("already has this keyword"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("6 records found, 3 kept, 3 dropped"), std::string::npos) << r.out;
  EXPECT_EQ(check(set), 0);
  RunResult dump = zanfb({"dump", "--physical", set});
  EXPECT_EQ(lines_of(dump.out).size(), 3u);
  // --drop-orphans on FILES is refused with exit 2.
  EXPECT_EQ(zanfb({"rebuild", "--drop-orphans", dir / "fb/FILES"}).exit_code, 2);
}

// A failure at any write, sync or rename leaves the old files exactly as
// they were and nothing beside them; a crash leaves either the old files in
// place or their backups.
TEST(ZanfbRebuild, AFailureAtAnyStepLeavesTheOriginals) {
  Filebase b(30);
  std::string set = b.set("FILEKEY");
  const std::string dat = read_file(set + ".DAT");
  const std::string idx = read_file(set + ".IDX");
  const std::vector<std::string> extra = {".DA$", ".ID$", ".DA~", ".ID~", ".DA%", ".ID%"};
  int steps = 0;
  // Fault k makes step k fail. The loop stops at the first run that succeeds, and steps is the
  // last step that could fail.
  for (int k = 1; k < 60; k++) {
    RunResult r = run_program({zanfb_binary(), "rebuild", set}, {{"ZAN_TEST_FAULT", std::to_string(k) + ":fail"}});
    if (r.exit_code == 0) break;
    steps = k;
    SCOPED_TRACE("failure at step " + std::to_string(k));
    EXPECT_EQ(r.exit_code, 5) << r.err;
    EXPECT_NE(r.err.find("Nothing was changed"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(set + ".DAT"), dat);
    EXPECT_EQ(read_file(set + ".IDX"), idx);
    for (const std::string& e : extra) EXPECT_FALSE(path_exists(set + e)) << e;
  }
  EXPECT_GE(steps, 10) << "the gate saw too few steps";
  // The successful run left backups, and the data backup must be the original file.
  EXPECT_EQ(read_file(set + ".DA~"), dat) << "the run without a fault kept the old files";
  // The files are reset and every leftover name removed, so each crash run starts clean.
  write_file(set + ".DAT", dat);
  write_file(set + ".IDX", idx);
  for (const std::string& e : extra) remove((set + e).c_str());
  for (int k = 1; k <= steps; k++) {
    SCOPED_TRACE("crash at step " + std::to_string(k));
    RunResult r = run_program({zanfb_binary(), "rebuild", set}, {{"ZAN_TEST_FAULT", std::to_string(k) + ":crash"}});
    // 77 is the status a crash run ends with.
    EXPECT_EQ(r.exit_code, 77);
    // A backup under its final name is always whole.
    if (path_exists(set + ".DA~")) {
      EXPECT_EQ(read_file(set + ".DA~"), dat);
    }
    if (path_exists(set + ".ID~")) {
      EXPECT_EQ(read_file(set + ".ID~"), idx);
    }
    bool in_place = read_file(set + ".DAT") == dat && read_file(set + ".IDX") == idx;
    bool backed_up = read_file(set + ".DA~") == dat && read_file(set + ".ID~") == idx;
    // After any crash, the originals are either still in place or both whole under their backup
    // names.
    EXPECT_TRUE(in_place || backed_up);
    if (!in_place) {  // put the originals back for the next step
      write_file(set + ".DAT", dat);
      write_file(set + ".IDX", idx);
    }
    for (const std::string& e : extra) remove((set + e).c_str());
  }
}

// What an earlier run or someone else left under the names the rebuild
// writes: a plain leftover temporary is ours and is replaced; a link (even
// a dangling one), a pipe or a backup is never written through, and the
// rebuild stops before changing anything. A pipe in place of a file it
// reads does not hang it.
TEST(ZanfbRebuild, NamesItWritesAreNeverWrittenThrough) {
  Filebase b(10);
  const std::string set = b.set("FILES");
  const std::string dat = read_file(set + ".DAT"), idx = read_file(set + ".IDX");
  const std::string outside = b.dir / "outside";
  // Each kind is planted under each of the six names the rebuild writes.
  enum Kind { link_to_file, dangling_link, fifo };
  for (const char* ext : {".DA$", ".ID$", ".DA~", ".ID~", ".DA%", ".ID%"}) {
    for (Kind kind : {link_to_file, dangling_link, fifo}) {
      SCOPED_TRACE(std::string(ext) + " kind " + std::to_string(kind));
      const std::string name = set + ext;
      // The outside file is removed each round: link_to_file makes it again, and dangling_link
      // needs it absent.
      remove(outside.c_str());
      if (kind == link_to_file) write_file(outside, "not the rebuild's");
      if (kind == fifo)
        ASSERT_EQ(mkfifo(name.c_str(), 0644), 0);
      else
        ASSERT_EQ(symlink(outside.c_str(), name.c_str()), 0);
      RunResult r = zanfb({"rebuild", set});
      EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
      EXPECT_NE(r.err.find(std::string("FILES") + ext), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("Nothing was changed"), std::string::npos) << r.err;
      EXPECT_EQ(read_file(set + ".DAT"), dat);
      EXPECT_EQ(read_file(set + ".IDX"), idx);
      if (kind == link_to_file) {
        EXPECT_EQ(read_file(outside), "not the rebuild's");
      }
      if (kind == dangling_link) {
        EXPECT_FALSE(path_exists(outside));
      }
      struct stat st;
      // The planted entry must still be there and still be the same kind.
      EXPECT_EQ(lstat(name.c_str(), &st), 0) << "the entry was removed";
      EXPECT_EQ(S_ISFIFO(st.st_mode), kind == fifo);
      remove(name.c_str());
    }
  }
  // Plain leftovers of a crashed run are replaced.
  write_file(set + ".DA$", "half a file");
  write_file(set + ".ID%", "half a backup");
  RunResult r = zanfb({"rebuild", set});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(read_file(set + ".DA~"), dat);
  EXPECT_EQ(read_file(set + ".ID~"), idx);
  EXPECT_FALSE(path_exists(set + ".DA$"));
  EXPECT_FALSE(path_exists(set + ".ID%"));
  // A pipe in place of the files read.
  for (const char* ext : {".DAT", ".IDX"}) {
    SCOPED_TRACE(ext);
    const std::string name = set + ext;
    const std::string kept = read_file(name);
    remove(name.c_str());
    ASSERT_EQ(mkfifo(name.c_str(), 0644), 0);
    for (const char* command : {"rebuild", "salvage", "check"}) {
      RunResult p = zanfb({command, set});
      EXPECT_EQ(p.exit_code, 2) << command << ": " << p.out << p.err;
      EXPECT_NE(p.err.find("not a regular file"), std::string::npos) << p.err;
    }
    remove(name.c_str());
    write_file(name, kept);
  }
}

TEST(ZanfbRebuild, RefusesWhileTheFilebaseIsBusyOrMidUpdate) {
  Filebase b(10);
  std::string set = b.set("FILES");
  const std::string dat = read_file(set + ".DAT"), idx = read_file(set + ".IDX");
  {
    OsLock lock;
    std::string holder;
    // While the lock is held, salvage exits with 6 and names the holder.
    ASSERT_EQ(os_lock_take(lock, b.fb, "the test holder", holder), OsLockResult::taken);
    RunResult r = zanfb({"salvage", set});
    EXPECT_EQ(r.exit_code, 6);
    EXPECT_NE(r.err.find("in use by the test holder"), std::string::npos) << r.err;
    os_lock_release(lock);
  }
  // A journal without its commit mark is dropped before the rebuild reads the set.
  write_file(b.file("FILEBASE.JNL"), "journal");
  RunResult j = zanfb({"rebuild", set});
  EXPECT_EQ(j.exit_code, 0) << j.err;
  EXPECT_NE(j.err.find("Dropped"), std::string::npos) << j.err;
  EXPECT_FALSE(path_exists(b.file("FILEBASE.JNL")));
  EXPECT_EQ(zanfb({"check", set}).exit_code, 0);
  // The backups from the journal run are removed, so only the planted FILES.ID~ below is in the
  // way.
  for (const char* e : {".DA~", ".ID~"}) remove((set + e).c_str());
  write_file(set + ".DAT", dat);  // the originals again for the cases below
  write_file(set + ".IDX", idx);
  write_file(b.file("FILES.ID~"), "older backup");
  RunResult k = zanfb({"rebuild", set});
  EXPECT_EQ(k.exit_code, 3);
  EXPECT_NE(k.err.find("FILES.ID~ is in the way"), std::string::npos) << k.err;
  EXPECT_EQ(read_file(set + ".DAT"), dat);
  EXPECT_EQ(read_file(set + ".IDX"), idx);
  // A missing set name, or a name that is not a set, ends with exit 2.
  EXPECT_EQ(zanfb({"rebuild"}).exit_code, 2);
  EXPECT_EQ(zanfb({"rebuild", b.file("OTHER")}).exit_code, 2);
}

}  // namespace
