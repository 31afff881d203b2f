// Randomized model-based test of the engine's record updates: thousands of
// adds, rewrites and deletes on FILES and FILEKEY sets with small nodes,
// compared after every batch with an in-memory model (every index walked
// with isam_first/isam_next) and with the integrity check of zanfb, and
// again after the files are closed and reopened. Each update is a record
// of its own, written without a journal or through one (as every zanchk
// run writes), with a pager of a two-page cache and groups of a few
// records; now and then a write is refused at a random point, and the
// model is compared after every record given up and every commit. A commit
// refused half way is recovered as after a crash: the files then hold the
// model as of the last commit or of this one. Seeded and repeatable:
// ZAN_SEED=<n> runs one seed; a failure names its seed. ZAN_DEBUG=1 shows
// the check's summary (records, free pieces, free nodes) after each batch.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <map>
#include <random>
#include <set>

#include "store/filebase_record.h"
#include "store/filebase_schema.h"
#include "store/isam.h"
#include "store/isam_create.h"
#include "store/isam_txn.h"
#include "store/journal.h"
#include "os/file_ops.h"
#include "tests/hooks/fault_gate.h"
#include "tests/test_support.h"

namespace {

// A scratch directory in memory when the machine has one: every update
// flushes all files, which a disk makes slow.
struct ScratchDir {
  std::string path;
  ScratchDir() {
    std::string tmpl = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/zanrand.XXXXXX";
    if (mkdtemp(tmpl.data())) path = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

// Key value of a record in an index (segments only, no position suffix);
// false for a null key.
bool key_value(const IndexDef& ix, size_t record_length, const std::string& rec, std::string& key) {
  key.clear();
  for (const SegmentDef& s : ix.segments) {
    if (s.mode == 4) {
      size_t at = record_length;
      for (int i = 0; i < s.offset && at < rec.size(); i++) {
        size_t nul = rec.find('\0', at);
        at = nul == std::string::npos ? rec.size() : nul + 1;
      }
      std::string part;
      while (at < rec.size() && rec[at] != '\0' && (int)part.size() < s.length) part += rec[at++];
      part.resize((size_t)s.length, ' ');
      key += part;
    } else {
      key += rec.substr((size_t)s.offset, (size_t)s.length);
    }
  }
  if (ix.null_key == 1)
    return !std::all_of(key.begin(), key.end(), [&](char c) { return (unsigned char)c == ix.empty_char; });
  return true;
}

class SetModel {
 public:
  // key_type >= 0 replaces the key type of every index (compressed variants).
  SetModel(bool files, const std::string& dir, uint32_t seed, int key_type)
      : files_(files), dir_(dir), rng_(seed) {
    if (files)
      files_set_def(def_, dir + "/", false);
    else
      filekey_set_def(def_, dir + "/", false);
    if (key_type >= 0)
      for (IndexDef& ix : def_.indexes) ix.key_type = (int16_t)key_type;
    image_.resize(65536);
    work_.resize(65536);
  }

  void create() {
    create_files();
    open();
  }
  void create_files() {
    IsamCreateOptions o;
    o.node_size = 128;
    o.data_extension_size = o.index_extension_size = 512;
    ASSERT_EQ(isam_create_set(def_, o), 0);
  }

  void open() { ASSERT_EQ(isam_open_set(def_), 0) << "isam_file " << isam_file; }
  // Closing commits what the engine holds.
  void close() {
    ASSERT_EQ(isam_close_set(def_), 0);
    committed_ = records_;
    committed_serial_ = last_serial_;
  }
  int16_t datno() const { return def_.used_file_number; }
  size_t size() const { return records_.size(); }

  // Wanted number of records: below it adds win, above it deletes do; a
  // target of 0 drains the set (leaves empty, trees shrink).
  void set_target(size_t target) { target_ = target; }

  // One random operation.
  void step() {
    unsigned r = rng_() % 100;
    size_t n = records_.size();
    unsigned add_p = target_ == 0 ? 10 : (n < target_ ? 55 : 20);
    unsigned del_p = target_ == 0 ? 60 : (n < target_ ? 15 : 45);
    if (n == 0 || r < add_p)
      add();
    else if (r < add_p + 5 && files_)
      add_duplicate();
    else if (r < 100 - del_p)
      rewrite();
    else
      remove();
  }

  // One random operation as a record of its own (isam_record_begin/end),
  // now and then with a write refused at a random point of it (only the
  // pager's writes kept in memory without a journal; with one, the commit's
  // too). A record given up leaves the model as it was; a refused commit is
  // recovered as after a crash.
  void record_step(bool journaled) {
    const std::vector<std::string> before = records_;
    const uint32_t serial_before = last_serial_;
    const long syncs = os_sync_count();
    const bool refuse = rng_() % 6 == 0;
    const long at = 1 + (long)(rng_() % 25);
    isam_record_begin();
    if (refuse) fault_arm(at, FaultAction::fail, journaled ? FaultPoints::all : FaultPoints::memory);
    refusing_ = refuse;
    step();
    int end = isam_record_end();
    const bool fired = refuse && fault_operations() >= at;
    refusing_ = false;
    if (refuse) fault_arm(0, FaultAction::none);
    if (testing::Test::HasFatalFailure()) return;
    if (end == 1) {  // given up: a refused write, or the duplicate the engine refuses
      abandoned_++;
      records_ = before;
      last_serial_ = serial_before;
      verify();
      return;
    }
    if (end < 0) {
      ASSERT_TRUE(fired) << "a commit failed on its own: " << isam_commit_error();
      failed_commits_++;
      recover_commit();
      return;
    }
    ASSERT_FALSE(fired) << "a refused write was kept";
    if (os_sync_count() != syncs) {  // the record reached the files (without a journal) or the group did
      commits_++;
      committed_ = records_;
      committed_serial_ = last_serial_;
      verify();
    }
  }

  // After a refused commit: the engine goes, the journal left (if any) is
  // recovered as at the next start, and the files hold the model of the
  // last commit or of this one (a commit refused only at its very end).
  void recover_commit() {
    isam_close_all();
    std::string report;
    ASSERT_GE(pager_recover(dir_, report), 0) << report;
    ASSERT_FALSE(path_exists(dir_ + "/" + JOURNAL_FILE_NAME));
    start(true);
    std::multiset<std::string> now = physical(), last(committed_.begin(), committed_.end()),
                               this_one(records_.begin(), records_.end());
    if (now == last) {
      records_ = committed_;
      last_serial_ = committed_serial_;
    } else {
      ASSERT_TRUE(now == this_one) << "the files hold neither the last commit nor this one";
    }
    committed_ = records_;
    committed_serial_ = last_serial_;
    verify();
  }

  // Starts the engine with a small pager (journaled or not) and opens the set.
  void start(bool journaled) {
    PagerOptions o;
    o.cache_bytes = 2 * 4096;
    o.group_records = 3;
    o.group_milliseconds = 600000;
    o.group_bytes = 16 * 4096;
    ASSERT_TRUE(isam_pager_options(o));
    ASSERT_EQ(isam_init(12, 26, 8), 0);
    if (journaled) {
      ASSERT_EQ(isam_journal_begin(dir_), 0);
    }
    open();
  }

  int abandoned() const { return abandoned_; }
  int commits() const { return commits_; }
  int failed_commits() const { return failed_commits_; }

  // Walks every index and the data file and compares them with the model.
  void verify() {
    for (size_t i = 0; i < def_.indexes.size(); i++) {
      SCOPED_TRACE("index " + def_.indexes[i].name);
      verify_index(i);
      if (testing::Test::HasFailure()) return;
    }
    std::multiset<std::string> want(records_.begin(), records_.end());
    EXPECT_EQ(physical(), want) << "physical walk";
  }

  // Every record in physical order.
  std::multiset<std::string> physical() {
    std::multiset<std::string> all;
    for (int16_t e = isam_first(datno(), image_.data()); e != ISAM_NO_KEY; e = isam_next(datno(), image_.data())) {
      EXPECT_EQ(e, 0);
      if (e != 0) break;
      all.insert(read_current());
    }
    return all;
  }

  // The integrity check of the files as they are on disk now.
  void integrity() {
    RunResult r = run_program({zanfb_binary(), "check", dir_ + "/" + (files_ ? "FILES" : "FILEKEY")});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    if (getenv("ZAN_DEBUG")) fprintf(stderr, "%zu records: %s", records_.size(), r.out.c_str());
  }

 private:
  std::string read_current() {
    EXPECT_EQ(isam_read_var(datno(), image_.data(), 65535), 0);
    uint16_t len = isam_var_length(datno());
    return std::string((const char*)image_.data(), len);
  }

  void verify_index(size_t i) {
    const IndexDef& ix = def_.indexes[i];
    std::vector<std::pair<std::string, std::string>> want, got;
    std::string k;
    for (const std::string& rec : records_)
      if (key_value(ix, def_.record_length, rec, k)) want.push_back({k, rec});
    std::sort(want.begin(), want.end());
    int16_t keyno = (int16_t)(datno() + 1 + (int)i);
    for (int16_t e = isam_first(keyno, image_.data()); e != ISAM_NO_KEY; e = isam_next(keyno, image_.data())) {
      ASSERT_EQ(e, 0) << "after " << got.size() << " records";
      std::string rec = read_current();
      ASSERT_TRUE(key_value(ix, def_.record_length, rec, k)) << "a null key was walked";
      got.push_back({k, rec});
      ASSERT_LE(got.size(), want.size() + 1) << "the walk does not end";
    }
    ASSERT_EQ(got.size(), want.size());
    // Equal key values (a duplicate index) come in position order, which
    // the model does not know: compare each group as a multiset.
    for (size_t a = 0; a < got.size();) {
      size_t b = a;
      while (b < got.size() && got[b].first == got[a].first) b++;
      std::vector<std::string> g, w;
      for (size_t j = a; j < b; j++) {
        g.push_back(got[j].second);
        w.push_back(want[j].second);
        ASSERT_EQ(want[j].first, got[a].first) << "key order differs at " << j;
      }
      std::sort(g.begin(), g.end());
      ASSERT_EQ(g, w) << "records of key \"" << got[a].first << "\"";
      a = b;
    }
  }

  std::string random_text(size_t max_len) {
    static const char pool[] = "ABCDEFGHIJ KLM\x80\xE9";
    size_t n = rng_() % (max_len + 1);
    std::string s;
    for (size_t i = 0; i < n; i++) s += pool[rng_() % (sizeof pool - 1)];
    return s;
  }

  size_t random_var_length() {
    static const size_t lengths[] = {0, 1, 10, 40, 100, 300, 900, 2047};
    return lengths[rng_() % 8] + rng_() % 8;
  }

  // A FILES record: a name from a small pool (so names meet again), now and
  // then the null name_idx key (area 0x2020, 13 spaces), bytes after the
  // name's NUL, and a description of random length.
  std::string random_file_record() {
    std::string r(FR_FIXED, '\0');
    unsigned char* p = (unsigned char*)r.data();
    int16_t area = (int16_t)(rng_() % 3);
    if (rng_() % 25 == 0) {
      memset(p, ' ', 13);
      area = 0x2020;
    } else {
      snprintf((char*)p, 13, "N%03u.%s", (unsigned)(rng_() % 300), rng_() % 2 ? "ZIP" : "TXT");
      if (rng_() % 4 == 0) p[12] = (unsigned char)(rng_() % 3);
    }
    put_i16(p + FR_SUBJECT, (int16_t)(1 + rng_() % 4));
    put_i16(p + FR_AREA, area);
    uint32_t day = 2444240 + (uint32_t)(rng_() % 9000);
    p[15] = (unsigned char)(day >> 24);
    p[16] = (unsigned char)(day >> 16);
    p[17] = (unsigned char)(day >> 8);
    p[18] = (unsigned char)day;
    put_i32(p + FR_SIZE, (int32_t)rng_());
    std::string sd = random_text(40);
    memcpy(p + FR_SHORT_DESCRIPTION, sd.data(), sd.size());
    r += std::string(random_var_length(), 'd');
    r += '\0';
    return r;
  }

  // A FILEKEY record: few values of subject, area, serial and keyword so
  // that both duplicate indexes hold long runs of equal values; keywords
  // longer than 15 bytes, with trailing spaces, and now and then a second
  // string after the keyword.
  std::string random_keyword_record() {
    static const char* words[] = {"ZIP", "GAME", "A", "", "UTILITY", "VERYLONGKEYWORD123", "SPACE  ", "X Y",
                                  "\x81\x82", "ARCHIVER"};
    std::string r(KR_FIXED, '\0');
    unsigned char* p = (unsigned char*)r.data();
    put_i16(p + KR_SUBJECT, (int16_t)(rng_() % 3));
    put_i16(p + KR_AREA, (int16_t)(rng_() % 2));
    put_i32(p + KR_SERIAL, (int32_t)(rng_() % 60));
    r += words[rng_() % 10];
    r += '\0';
    if (rng_() % 5 == 0) r += std::string(random_var_length(), 'x');
    return r;
  }

  // FILES keys stay unique when no other record has the same (area, name)
  // outside the null name_idx key, nor the same (subject, area, name).
  bool unique_ok(const std::string& rec, const std::string* ignore) const {
    if (!files_) return true;
    const char* r = rec.data();
    bool null_name = get_i16((const unsigned char*)r + FR_AREA) == 0x2020 && std::string(r, 13) == std::string(13, ' ');
    for (const std::string& other : records_) {
      if (&other == ignore) continue;
      const char* o = other.data();
      if (memcmp(r, o, 13) != 0 || memcmp(r + FR_AREA, o + FR_AREA, 2) != 0) continue;
      if (!null_name || memcmp(r + FR_SUBJECT, o + FR_SUBJECT, 2) == 0) return false;
    }
    return true;
  }

  void add() {
    std::string rec;
    do rec = files_ ? random_file_record() : random_keyword_record();
    while (!unique_ok(rec, nullptr));
    memcpy(work_.data(), rec.data(), rec.size());
    if (refused(isam_add_var(datno(), work_.data(), (uint16_t)rec.size()))) return;
    rec.assign((const char*)work_.data(), rec.size());  // with the serial the engine gave
    if (files_) {
      uint32_t serial = (uint32_t)get_i32(work_.data() + FR_SERIAL);
      EXPECT_GT(serial, last_serial_);
      last_serial_ = serial;
    }
    records_.push_back(rec);
  }

  // Adding a record whose (area, name) is taken fails with 2 in name_idx
  // and changes nothing (checked by the next verify).
  void add_duplicate() {
    std::string rec = random_file_record();
    const std::string& other = records_[rng_() % records_.size()];
    if (get_i16((const unsigned char*)other.data() + FR_AREA) == 0x2020) return;
    memcpy(rec.data(), other.data(), 13);
    memcpy(rec.data() + FR_AREA, other.data() + FR_AREA, 2);
    memcpy(work_.data(), rec.data(), rec.size());
    int16_t rc = isam_add_var(datno(), work_.data(), (uint16_t)rec.size());
    if (refusing_ && rc != ISAM_KEY_PRESENT && rc != 0) return;  // a write refused first
    ASSERT_EQ(rc, ISAM_KEY_PRESENT);
    EXPECT_EQ(isam_file, datno() + 1);
  }

  // Makes the model's record i current in the engine (image_ holds it).
  void position(size_t i) {
    const std::string& rec = records_[i];
    const IndexDef& ix = def_.indexes[files_ ? 1 : 0];  // sub_idx / key_idx
    std::string k;
    ASSERT_TRUE(key_value(ix, def_.record_length, rec, k));
    if (ix.duplicates == 1) k += std::string(4, '\0');
    int16_t keyno = (int16_t)(datno() + (files_ ? 2 : 1));
    for (int16_t e = isam_get_ge(keyno, k.data(), image_.data());; e = isam_next(keyno, image_.data())) {
      ASSERT_EQ(e, 0) << "record not found";
      if (read_current() == rec) return;
    }
  }

  void rewrite() {
    size_t i = rng_() % records_.size();
    position(i);
    if (testing::Test::HasFatalFailure()) return;
    std::string rec;
    for (;;) {
      rec = files_ ? random_file_record() : random_keyword_record();
      if (files_) {
        std::string old = records_[i];
        unsigned how = rng_() % 3;
        if (how == 0) rec.replace(0, FR_FIXED, old, 0, FR_FIXED);  // only the length changes
        if (how == 1) rec.replace(FR_FIXED, std::string::npos, old, FR_FIXED, std::string::npos);  // keys only
        memcpy(rec.data() + FR_SERIAL, old.data() + FR_SERIAL, 4);
      }
      if (unique_ok(rec, &records_[i])) break;
    }
    memcpy(work_.data(), rec.data(), rec.size());
    if (refused(isam_rewrite_var(datno(), work_.data(), (uint16_t)rec.size()))) return;
    records_[i] = rec;
    std::swap(image_, work_);  // the current image is now the rewritten buffer
  }

  void remove() {
    size_t i = rng_() % records_.size();
    position(i);
    if (testing::Test::HasFatalFailure()) return;
    if (refused(isam_delete_var(datno()))) return;
    records_.erase(records_.begin() + (long)i);
  }

  // True when an update failed; only a write refused on purpose may make
  // it fail.
  bool refused(int16_t rc) {
    if (rc == 0) return false;
    EXPECT_TRUE(refusing_) << "error " << rc << ", isam_file " << isam_file;
    return true;
  }

  bool files_;
  std::string dir_;
  bool refusing_ = false;
  std::vector<std::string> committed_;
  uint32_t committed_serial_ = 0;
  int abandoned_ = 0, commits_ = 0, failed_commits_ = 0;
  std::mt19937 rng_;
  FileSetDef def_;
  std::vector<std::string> records_;
  std::vector<unsigned char> image_, work_;
  uint32_t last_serial_ = 0;
  size_t target_ = 0;
};

std::vector<uint32_t> seeds() {
  if (const char* s = getenv("ZAN_SEED")) return {(uint32_t)strtoul(s, nullptr, 10)};
  return {1, 2, 3};
}

enum class Mode { direct, journaled, records };

// Batches of ops updates: without records as before (each update flushed
// on its own), or each update a record of its own without a journal
// (records) or through one (journaled), with refused writes. scale sizes
// the set (800 records at most at 1).
void run_model(bool files, uint32_t seed, int batches, int ops, int key_type = -1, Mode mode = Mode::direct,
               double scale = 1) {
  SCOPED_TRACE(std::string(files ? "FILES" : "FILEKEY") + " key type " + std::to_string(key_type) + " mode " +
               std::to_string((int)mode) + " seed " + std::to_string(seed) + " (repeat with ZAN_SEED=" +
               std::to_string(seed) + ")");
  ScratchDir dir;
  ASSERT_FALSE(dir.path.empty());
  SetModel m(files, dir.path, seed, key_type);
  const bool journaled = mode == Mode::journaled;
  if (mode == Mode::direct) {
    ASSERT_EQ(isam_init(12, 26, 8), 0);
    m.create();
  } else {
    m.create_files();
    m.start(journaled);
  }
  for (int b = 0; b < batches && !testing::Test::HasFailure(); b++) {
    SCOPED_TRACE("batch " + std::to_string(b));
    m.set_target((size_t)(scale * (b < batches * 4 / 10 ? 800 : (b < batches * 3 / 4 ? 0 : 500))));
    for (int i = 0; i < ops && !testing::Test::HasFatalFailure(); i++) {
      if (mode == Mode::direct)
        m.step();
      else
        m.record_step(journaled);
    }
    if (testing::Test::HasFailure()) break;
    m.verify();
    m.integrity();
    if (b % 4 == 3) {  // reopen now and then: the files alone must carry everything
      m.close();
      m.open();
      m.verify();
    }
  }
  isam_close_all();
  if (mode != Mode::direct) {
    EXPECT_GT(m.abandoned(), 5);
    EXPECT_GT(m.commits(), 20);
    if (journaled) {
      EXPECT_GT(m.failed_commits(), 0);
    }
  }
  isam_pager_options(PagerOptions());
  if (testing::Test::HasFailure()) return;
  ASSERT_EQ(isam_init(12, 26, 8), 0);
  m.open();
  m.verify();
  m.integrity();
  isam_close_all();
}

}  // namespace

TEST(RandomizedUpdates, FilesAgainstModel) {
  for (uint32_t seed : seeds()) {
    run_model(true, seed, 12, 500);
    if (HasFailure()) break;
  }
}

TEST(RandomizedUpdates, FilekeyAgainstModel) {
  for (uint32_t seed : seeds()) {
    run_model(false, seed, 12, 600);
    if (HasFailure()) break;
  }
}

// The same with leading-byte and trailing-space compression in every index
// (key types 4 and 12), so that entries are re-encoded on every insertion
// and removal.
TEST(RandomizedUpdates, CompressedKeysAgainstModel) {
  for (uint32_t seed : seeds()) {
    run_model(true, seed + 100, 6, 400, 12);
    if (HasFailure()) break;
    run_model(false, seed + 100, 6, 400, 4);
    if (HasFailure()) break;
  }
}

// Each update a record of its own, with writes refused at random points:
// without a journal, and through one with a two-page cache and groups of
// three records, commits refused too.
TEST(RandomizedUpdates, RecordsDirectAndJournaledWithRefusedWrites) {
  for (uint32_t seed : seeds()) {
    for (Mode mode : {Mode::records, Mode::journaled}) {
      run_model(true, seed + 200, 6, 120, -1, mode, 0.3);
      if (HasFailure()) return;
      run_model(false, seed + 200, 6, 120, 4, mode, 0.3);
      if (HasFailure()) return;
    }
  }
}
