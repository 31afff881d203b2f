// Record-level reads: keyed reads at every edge, stepping from the current
// image, prefix sets, duplicate indexes, and the key-building modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "store/isam_control.h"
#include "store/isam_keys.h"
#include "tests/store/store_fixture.h"

namespace {

struct ReadTest : StoreTest {
  std::vector<uint8_t> buf = std::vector<uint8_t>(FR_BUFFER);
  // (subject, area) -> names, as the set must deliver them
  std::map<std::pair<int, int>, std::vector<std::string>> model;

  // 150 records over three subjects and two areas, on nodes of 128 bytes
  // (trees of three and more levels).
  void fill() {
    open_filebase(128);
    for (int i = 0; i < 150; i++) {
      int subject = 1 + i % 3, area = 1 + (i / 3) % 2;
      char name[13];
      snprintf(name, sizeof name, "N%03d.ZIP", (i * 37) % 150);
      auto r = file_record(name, (int16_t)subject, (int16_t)area, (uint16_t)i, "d");
      ASSERT_EQ(isam_add_var(files_datno, r.data(), (uint16_t)r.size()), 0);
      model[{subject, area}].push_back(name);
    }
    for (auto& [k, v] : model) std::sort(v.begin(), v.end());
  }
  static std::vector<uint8_t> sub_key(int subject, int area, const std::string& name) {
    std::vector<uint8_t> k(17, 0);
    put_i16(k.data(), (int16_t)subject);
    put_i16(k.data() + 2, (int16_t)area);
    memcpy(k.data() + 4, name.c_str(), name.size());
    return k;
  }
  std::string name() const { return (const char*)buf.data(); }
};

TEST_F(ReadTest, KeyedReadsAtEveryEdge) {
  open_filebase(128);
  EXPECT_EQ(isam_first(sub_idx(), buf.data()), ISAM_NO_KEY);
  EXPECT_EQ(isam_file, sub_idx());
  EXPECT_EQ(isam_next(sub_idx(), buf.data()), ISAM_NO_CURRENT);
  EXPECT_EQ(isam_file, files_datno);
  isam_close_set(files);
  isam_close_set(filekey);
  files.used_file_number = filekey.used_file_number = -1;
  fill();
  const auto& s1a1 = model[{1, 1}];
  struct Case {
    const char* what;
    int16_t (*op)(int16_t, const void*, void*, uint16_t);
    std::vector<uint8_t> key;
    int16_t code;
    std::string want;
  } cases[] = {
      {"eq hit", isam_get_eq, sub_key(1, 1, s1a1[3]), 0, s1a1[3]},
      {"eq miss", isam_get_eq, sub_key(1, 1, "N000.ZIQ"), ISAM_NO_KEY, ""},
      {"ge between", isam_get_ge, sub_key(1, 1, s1a1[3] + "X"), 0, s1a1[4]},
      {"ge exact", isam_get_ge, sub_key(1, 1, s1a1[5]), 0, s1a1[5]},
      {"ge beyond all", isam_get_ge, sub_key(9, 9, ""), ISAM_NO_KEY, ""},
      {"le exact", isam_get_le, sub_key(1, 1, s1a1[5]), 0, s1a1[5]},
      {"le between", isam_get_le, sub_key(1, 1, s1a1[5] + "X"), 0, s1a1[5]},
      {"le before all", isam_get_le, sub_key(0, 0, ""), ISAM_NO_KEY, ""},
  };
  for (const Case& c : cases) {
    memset(buf.data(), 0, 20);
    EXPECT_EQ(c.op(sub_idx(), c.key.data(), buf.data(), ISAM_FIXED_PART), c.code) << c.what;
    if (c.code == 0) {
      EXPECT_EQ(name(), c.want) << c.what;
    }
  }

  // first and last; stepping past either end keeps the current record
  const auto& last_names = model[{3, 2}];
  ASSERT_EQ(isam_last(sub_idx(), buf.data()), 0);
  EXPECT_EQ(name(), last_names.back());
  EXPECT_EQ(isam_next(sub_idx(), buf.data()), ISAM_NO_KEY);
  EXPECT_EQ(isam_prev(sub_idx(), buf.data()), 0);
  EXPECT_EQ(name(), last_names[last_names.size() - 2]);
  ASSERT_EQ(isam_first(sub_idx(), buf.data()), 0);
  EXPECT_EQ(name(), s1a1.front());
  EXPECT_EQ(isam_prev(sub_idx(), buf.data()), ISAM_NO_KEY);
  EXPECT_EQ(isam_next(sub_idx(), buf.data()), 0);
  EXPECT_EQ(name(), s1a1[1]);

  // the next key is rebuilt from the image, not from the index position
  ASSERT_EQ(isam_get_eq(sub_idx(), sub_key(1, 1, s1a1[2]).data(), buf.data()), 0);
  strcpy((char*)buf.data(), (s1a1[6] + "").c_str());
  ASSERT_EQ(isam_next(sub_idx(), buf.data()), 0);
  EXPECT_EQ(name(), s1a1[7]);

  // a whole walk backwards over all levels
  size_t n = 0;
  for (int16_t rc = isam_last(sub_idx(), buf.data()); rc == 0; rc = isam_prev(sub_idx(), buf.data())) n++;
  EXPECT_EQ(n, 150u);
}

TEST_F(ReadTest, PrefixSetsDeliverEachSubjectInNameOrder) {
  fill();
  for (auto& [sa, names] : model) {
    auto key = sub_key(sa.first, sa.second, "");
    memset(key.data() + 4, 0xFF, 13);  // bytes past the prefix do not count
    std::vector<std::string> got;
    for (int16_t rc = isam_first_in_set(sub_idx(), key.data(), buf.data(), 4); rc == 0;
         rc = isam_next_in_set(sub_idx(), buf.data())) {
      got.push_back(name());
      EXPECT_EQ(get_i16(buf.data() + FR_SUBJECT), sa.first);
    }
    EXPECT_EQ(isam_error, ISAM_NO_KEY);
    EXPECT_EQ(got, names);
    EXPECT_EQ(isam_next_in_set(sub_idx(), buf.data()), ISAM_OTHER_SET_INDEX);  // the set has run out
  }
  // a subject without records, and a set asked of another index
  EXPECT_EQ(isam_first_in_set(sub_idx(), sub_key(2, 7, "").data(), buf.data(), 4), ISAM_NO_KEY);
  EXPECT_EQ(isam_next_in_set(sub_idx(), buf.data()), ISAM_OTHER_SET_INDEX);
  ASSERT_EQ(isam_first_in_set(sub_idx(), sub_key(1, 1, "").data(), buf.data(), 4), 0);
  EXPECT_EQ(isam_next_in_set(files_datno + 3, buf.data()), ISAM_OTHER_SET_INDEX);
  EXPECT_EQ(isam_next_in_set(sub_idx(), buf.data()), 0);  // the set on sub_idx goes on
}

TEST_F(ReadTest, DuplicateIndexFindsTheLowestPositionOfAValue) {
  open_filebase(128);
  std::vector<uint32_t> positions;
  for (int i = 0; i < 40; i++) {
    auto k = keyword_record(1, 1, 100 + i % 4, "W" + std::to_string(i));
    ASSERT_EQ(isam_add_var(filekey_datno, k.data(), (uint16_t)k.size()), 0);
    if (i % 4 == 2) positions.push_back(isam_engine.records[filekey_datno].current_pos);
  }
  uint8_t target[8] = {};
  put_i32(target, 102);
  std::vector<uint8_t> slot(KR_SLOT);
  std::vector<uint32_t> walked;
  for (int16_t rc = isam_get_ge(seq_idx(), target, slot.data());
       rc == 0 && get_i32(slot.data() + KR_SERIAL) == 102; rc = isam_next(seq_idx(), slot.data()))
    walked.push_back(isam_engine.records[filekey_datno].current_pos);
  EXPECT_EQ(walked, positions);
  // the keyword index orders by subject, area and blank-padded keyword
  ASSERT_EQ(isam_first(key_idx(), slot.data()), 0);
  ASSERT_EQ(isam_read_var(filekey_datno, slot.data(), KR_SLOT), 0);
  EXPECT_STREQ((char*)slot.data() + KR_KEYWORD, "W0");
  ASSERT_EQ(isam_next(key_idx(), slot.data()), 0);
  ASSERT_EQ(isam_read_var(filekey_datno, slot.data(), KR_SLOT), 0);
  EXPECT_STREQ((char*)slot.data() + KR_KEYWORD, "W1");
  ASSERT_EQ(isam_last(key_idx(), slot.data()), 0);
  ASSERT_EQ(isam_read_var(filekey_datno, slot.data(), KR_SLOT), 0);
  EXPECT_STREQ((char*)slot.data() + KR_KEYWORD, "W9");
}

// A step goes on from the current record, and a step after the tree
// changed under the index's last position finds the right successor: two
// indexes walked in turn, records deleted along the way, on nodes of 128
// bytes (deep trees, nodes merged and freed) with a pool of 12 buffers.
TEST_F(ReadTest, StepsFollowTheCurrentRecordWhileTheTreeChanges) {
  open_filebase(128);
  const int n = 240;
  // serial -> keywords in the order added; the keyword index orders by word
  std::map<int32_t, std::vector<std::string>> by_serial;
  std::map<std::string, int32_t> by_word;
  for (int i = 0; i < n; i++) {
    int32_t serial = (i * 53) % 60;
    char word[8];
    snprintf(word, sizeof word, "W%03d", (i * 17) % n);
    auto k = keyword_record(1, 1, serial, word);
    ASSERT_EQ(isam_add_var(filekey_datno, k.data(), (uint16_t)k.size()), 0);
    by_serial[serial].push_back(word);
    by_word[word] = serial;
  }
  std::vector<uint8_t> slot(KR_SLOT + 1);
  auto word_of = [&] {
    std::fill(slot.begin(), slot.end(), 0);
    EXPECT_EQ(isam_read_var(filekey_datno, slot.data(), KR_SLOT), 0);
    return std::string((const char*)slot.data() + KR_KEYWORD);
  };
  // Walk seq_idx; at every third record jump to the keyword index's
  // successor of that word and step there, then come back by a step on
  // seq_idx from whatever record is current.
  ASSERT_EQ(isam_first(seq_idx(), slot.data()), 0);
  std::vector<std::pair<int32_t, std::string>> order;
  for (auto& [serial, words] : by_serial)
    for (auto& w : words) order.emplace_back(serial, w);
  size_t at = 0;
  for (int step = 0; at < order.size(); step++) {
    std::string w = word_of();
    ASSERT_EQ(std::make_pair(get_i32(slot.data() + KR_SERIAL), w), order[at]) << "step " << step;
    if (step % 3 == 1) {
      auto next_word = by_word.upper_bound(w);
      int16_t rc = isam_next(key_idx(), slot.data());
      if (next_word == by_word.end()) {
        EXPECT_EQ(rc, ISAM_NO_KEY);
        break;
      }
      ASSERT_EQ(rc, 0);
      EXPECT_EQ(word_of(), next_word->first);
      // seq_idx now goes on from that record, not from its own last entry
      auto it = std::find(order.begin(), order.end(), std::make_pair(next_word->second, next_word->first));
      at = (size_t)(it - order.begin());
    }
    if (step % 5 == 2) {
      // the current record goes; the step goes on from its image
      ASSERT_EQ(isam_delete_var(filekey_datno), 0);
      auto& words = by_serial[order[at].first];
      words.erase(std::find(words.begin(), words.end(), order[at].second));
      by_word.erase(order[at].second);
      order.erase(order.begin() + (long)at);
      at--;
    }
    int16_t rc = isam_next(seq_idx(), slot.data());
    at++;
    if (at == order.size()) {
      EXPECT_EQ(rc, ISAM_NO_KEY);
      break;
    }
    ASSERT_EQ(rc, 0) << "step " << step;
  }
  // what is left is what the model says, in both orders
  std::vector<std::string> left;
  for (int16_t rc = isam_first(key_idx(), slot.data()); rc == 0; rc = isam_next(key_idx(), slot.data()))
    left.push_back(word_of());
  std::vector<std::string> expected;
  for (auto& [w, serial] : by_word) expected.push_back(w);
  EXPECT_EQ(left, expected);
  EXPECT_LT(left.size(), (size_t)n);
}

TEST_F(StoreTest, KeyBuildingModes) {
  FileSetDef def;
  def.base_name = dir.path + "/MODES";
  def.record_length = 8;
  def.data_file_mode = 1 | ISAM_MODE_KEPT_OPEN | ISAM_MODE_VARIABLE;
  def.index_file_mode = 1 | ISAM_MODE_KEPT_OPEN;
  struct Mode {
    SegmentDef seg;
    int16_t key_length;
    std::string want;
  } modes[] = {
      {{0, 3, 0}, 3, "aB\x80"},
      {{0, 3, 1}, 3, "\x80" "Ba"},
      {{0, 3, 2}, 3, "AB\x80"},
      {{0, 15, 4}, 15, "zip            "},
      {{1, 4, 5}, 4, "SECO"},
      {{0, 3, 8}, 3, std::string("\x00" "Ba", 3)},
      {{3, 2, 9}, 2, "\x85\x01"},
      {{4, 2, 9}, 2, std::string("\x00\xFA", 2)},  // negative: complemented
      {{0, 2, 0x10}, 2, "\x9E\xBD"},
  };
  for (const Mode& m : modes) def.indexes.push_back(IndexDef{m.key_length, 0, 0, 0, 0, {m.seg}, "m"});
  ASSERT_EQ(isam_create_set(def, IsamCreateOptions()), 0);
  ASSERT_EQ(isam_open_set(def), 0);
  // fixed part: "aB" 0x80 0x01 0x05 | 0xFF 0xFE 0x00 ; then "zip" and "second"
  const uint8_t rec[] = {'a', 'B', 0x80, 0x01, 0x05, 0xFF, 0xFE, 0x00, 'z', 'i', 'p', 0, 's', 'e', 'c', 'o', 'n', 'd', 0};
  for (size_t i = 0; i < std::size(modes); i++) {
    uint8_t key[KEY_BUFFER];
    int len = key_build((int16_t)(def.used_file_number + 1 + i), rec, sizeof rec, 99, key);
    ASSERT_EQ(len, modes[i].key_length) << i;
    EXPECT_EQ(std::string((const char*)key, (size_t)len), modes[i].want) << "mode " << modes[i].seg.mode;
  }
}

TEST_F(StoreTest, NullKeysAreNeitherAddedNorSearched) {
  FileSetDef def;
  def.base_name = dir.path + "/NULLS";
  def.record_length = 4;
  def.data_file_mode = 1 | ISAM_MODE_KEPT_OPEN | ISAM_MODE_VARIABLE;
  def.index_file_mode = 1 | ISAM_MODE_KEPT_OPEN;
  def.indexes.push_back(IndexDef{4, 0, 0, 0, 0, {{0, 4, 0}}, "id"});
  def.indexes.push_back(IndexDef{15, 0, 1 - 1, 1, 0x20, {{0, 15, 4}}, "word"});
  ASSERT_EQ(isam_create_set(def, IsamCreateOptions()), 0);
  ASSERT_EQ(isam_open_set(def), 0);
  int16_t d = def.used_file_number;
  uint8_t with_word[] = {0, 0, 0, 1, 'z', 'i', 'p', 0};
  uint8_t without[] = {0, 0, 0, 2, 0};
  ASSERT_EQ(isam_add_var(d, with_word, sizeof with_word), 0);
  ASSERT_EQ(isam_add_var(d, without, sizeof without), 0);
  uint8_t out[32];
  int n = 0;
  for (int16_t rc = isam_first(d + 2, out); rc == 0; rc = isam_next(d + 2, out)) n++;
  EXPECT_EQ(n, 1);
  ASSERT_EQ(isam_first(d + 1, out), 0);
  ASSERT_EQ(isam_next(d + 1, out), 0);
  EXPECT_EQ(out[3], 2);
  // the record without a key in "word" cannot step through it
  EXPECT_EQ(isam_next(d + 2, out), ISAM_NO_KEY);
  EXPECT_EQ(isam_file, d + 2);
  ASSERT_EQ(isam_read_var(d, out, sizeof out), 0);
  EXPECT_EQ(isam_delete_var(d), 0);  // its null key is skipped
}

TEST_F(StoreTest, SetsRefuseBackwardKeyTypes) {
  FileSetDef def;
  def.base_name = dir.path + "/BACK";
  def.record_length = 4;
  def.data_file_mode = 1 | ISAM_MODE_KEPT_OPEN | ISAM_MODE_VARIABLE;
  def.index_file_mode = 1 | ISAM_MODE_KEPT_OPEN;
  def.indexes.push_back(IndexDef{4, 1, 0, 0, 0, {{0, 4, 0}}, "back"});
  ASSERT_EQ(isam_create_set(def, IsamCreateOptions()), 0);
  ASSERT_EQ(isam_open_set(def), 0);
  int16_t d = def.used_file_number;
  for (uint8_t v : {1, 2}) {
    uint8_t r[] = {v, 0, 0, (uint8_t)(3 - v), 0};
    ASSERT_EQ(isam_add_var(d, r, sizeof r), 0);
  }
  uint8_t out[8];
  EXPECT_EQ(isam_first_in_set(d + 1, "\x12", out, 1), ISAM_SET_KEY_TYPE);
  // keys compare from the last byte: 02 00 00 01 comes first
  ASSERT_EQ(isam_first(d + 1, out), 0);
  EXPECT_EQ(out[0], 2);
}

}  // namespace
