// Randomized model-based test of the engine's record updates: thousands of
// adds, rewrites and deletes on FILES and FILEKEY sets with small nodes,
// compared after every batch with an in-memory model (every index walked
// with isam_first/isam_next) and with the integrity check of zanfb, and
// again after the files are closed and reopened. Seeded and repeatable:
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
    IsamCreateOptions o;
    o.node_size = 128;
    o.data_extension_size = o.index_extension_size = 512;
    ASSERT_EQ(isam_create_set(def_, o), 0);
    open();
  }

  void open() { ASSERT_EQ(isam_open_set(def_), 0) << "isam_file " << isam_file; }
  void close() { ASSERT_EQ(isam_close_set(def_), 0); }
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

  // Walks every index and the data file and compares them with the model.
  void verify() {
    for (size_t i = 0; i < def_.indexes.size(); i++) {
      SCOPED_TRACE("index " + def_.indexes[i].name);
      verify_index(i);
      if (testing::Test::HasFailure()) return;
    }
    std::multiset<std::string> physical;
    for (int16_t e = isam_first(datno(), image_.data()); e != ISAM_NO_KEY; e = isam_next(datno(), image_.data())) {
      ASSERT_EQ(e, 0);
      physical.insert(read_current());
    }
    std::multiset<std::string> want(records_.begin(), records_.end());
    EXPECT_EQ(physical, want) << "physical walk";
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
    ASSERT_EQ(isam_add_var(datno(), work_.data(), (uint16_t)rec.size()), 0) << "isam_file " << isam_file;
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
    ASSERT_EQ(isam_add_var(datno(), work_.data(), (uint16_t)rec.size()), ISAM_KEY_PRESENT);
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
    ASSERT_EQ(isam_rewrite_var(datno(), work_.data(), (uint16_t)rec.size()), 0) << "isam_file " << isam_file;
    records_[i] = rec;
    std::swap(image_, work_);  // the current image is now the rewritten buffer
  }

  void remove() {
    size_t i = rng_() % records_.size();
    position(i);
    if (testing::Test::HasFatalFailure()) return;
    ASSERT_EQ(isam_delete_var(datno()), 0) << "isam_file " << isam_file;
    records_.erase(records_.begin() + (long)i);
  }

  bool files_;
  std::string dir_;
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

void run_model(bool files, uint32_t seed, int batches, int ops, int key_type = -1) {
  SCOPED_TRACE(std::string(files ? "FILES" : "FILEKEY") + " key type " + std::to_string(key_type) + " seed " +
               std::to_string(seed) + " (repeat with ZAN_SEED=" + std::to_string(seed) + ")");
  ScratchDir dir;
  ASSERT_FALSE(dir.path.empty());
  ASSERT_EQ(isam_init(12, 26, 8), 0);
  SetModel m(files, dir.path, seed, key_type);
  m.create();
  for (int b = 0; b < batches && !testing::Test::HasFailure(); b++) {
    SCOPED_TRACE("batch " + std::to_string(b));
    m.set_target(b < batches * 4 / 10 ? 800 : (b < batches * 3 / 4 ? 0 : 500));
    for (int i = 0; i < ops && !testing::Test::HasFatalFailure(); i++) m.step();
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
