// Keyword pre-load: the keyword file in memory, its limits and its use by
// the keyword update.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "descriptions/keyword_preload.h"
#include "descriptions/keyword_split.h"
#include "descriptions/keyword_update.h"
#include "tests/descriptions/filekey_fixture.h"

namespace {

// Fixture for the pre-load tests: after the base fixture's setup it opens the keyword set, so each
// test can store records with add or add_all, pre-load them into copy and read them back per
// serial.
class KeywordPreload : public FilekeyTest {
 protected:
  void SetUp() override {
    FilekeyTest::SetUp();
    open_set();
  }

  // Turns pre-loading on with the given limit and empty arrays.
  void arrange(int max_keywords) {
    // Pointing settings.preloaded at copy makes every later load_file_keywords call that passes
    // settings.preloaded read from this fixture's in-memory copy; copy lives as long as the
    // fixture, so the pointer stays valid for the whole test.
    settings.preloaded = &copy;
    // Each call starts the arrays again from empty with the new limit, so a test may run
    // preload_refused and then preload on the same stored records.
    keyword_arrays_init(copy, max_keywords);
  }

  PreloadedKeywords copy;

  // Pre-loads with the given limit; returns the console output.
  std::string preload(int max_keywords) {
    arrange(max_keywords);
    // stderr is captured around the call so that tests can search the progress lines and the
    // result or refusal message that the pre-load prints.
    testing::internal::CaptureStderr();
    // A non-fatal check: even if the pre-load fails, the captured text is still returned, and the
    // test's own message checks show what went wrong.
    EXPECT_TRUE(preload_keyword_file(copy));
    return testing::internal::GetCapturedStderr();
  }

  // Pre-loads with a limit that a file goes over; returns the console output.
  std::string preload_refused(int max_keywords) {
    arrange(max_keywords);
    testing::internal::CaptureStderr();
    // false is the outcome when some serial has more records than max_keywords.
    EXPECT_FALSE(preload_keyword_file(copy));
    return testing::internal::GetCapturedStderr();
  }

  // Keywords of the slots load_file_keywords gives for serial.
  std::vector<std::string> loaded(int32_t serial) {
    // words is initialised alongside existing by keyword_lists_init but plays no part in reading a
    // file's slots here.
    List existing, words;
    keyword_lists_init(&existing, &words);
    load_file_keywords(&existing, serial, settings.preloaded);
    std::vector<std::string> out;
    for (ListNode* n = existing.head; n; n = n->next) {
      // Each node holds a slot whose keyword field starts at KR_KEYWORD and ends at KR_SLOT;
      // strnlen bounds the read to that field, so a keyword that fills it needs no terminator.
      const char* kw = static_cast<const char*>(list_node_data(n)) + KR_KEYWORD;
      out.push_back(std::string(kw, strnlen(kw, KR_SLOT - KR_KEYWORD)));
    }
    // The slots are freed only after their text has been copied into out.
    list_clear(&existing);
    return out;
  }
};

typedef std::vector<std::string> Words;

// With no records the pre-load still succeeds and prints its messages, reports a maximum of 0, and
// holds no keywords and no files.
TEST_F(KeywordPreload, EmptyKeywordFile) {
  std::string out = preload(5);
  EXPECT_NE(out.find("\nPre-loading keywords\n"), std::string::npos);
  EXPECT_NE(out.find("\nFinding maximum keywords per file...\n"), std::string::npos);
  EXPECT_NE(out.find("\nThe actual maximum keywords per file is 0.\n"), std::string::npos);
  EXPECT_EQ(copy.keywords.count, 0u);
  EXPECT_EQ(preloaded_file_count(copy), 0u);
  EXPECT_EQ(loaded(7), Words{});
}

TEST_F(KeywordPreload, GathersEachFilesRecordsUpToTheLimit) {
  // Serial 7 has exactly three records, spread over the file.
  add_all({{7, 1, 2, "ONE"}, {9, 1, 2, "NINE"}, {7, 1, 2, "TWO"}, {11, 1, 2, "ELEVEN"}, {7, 1, 2, "THREE"}});
  // Twenty-one filler files, serials 100 to 120, one record each, bring the set to 26 records over
  // 24 distinct serials (7, 9, 11 and the fillers): the two counts checked below.
  for (int i = 0; i < 21; ++i) add(100 + i, "FILLER");
  // The limit 3 equals serial 7's record count, the highest of any serial, so the run is accepted
  // and 3 is reported as the actual maximum.
  std::string out = preload(3);
  EXPECT_NE(out.find("\r25"), std::string::npos);
  EXPECT_NE(out.find("\nThe actual maximum keywords per file is 3.\n"), std::string::npos);
  EXPECT_EQ(copy.keywords.count, 26u);
  EXPECT_EQ(preloaded_file_count(copy), 24u);
  // The slots come from the last stored id to the first.
  EXPECT_EQ(loaded(7), (Words{"THREE", "TWO", "ONE"}));
  EXPECT_EQ(loaded(11), Words{"ELEVEN"});
  // Serial 8 lies between stored serials but has no records, so no slots come back.
  EXPECT_EQ(loaded(8), Words{});
}

TEST_F(KeywordPreload, OneRecordTooManyEndsTheRun) {
  add_all({{7, 1, 2, "ONE"}, {7, 1, 2, "TWO"}, {7, 1, 2, "THREE"}, {7, 1, 2, "FOUR"}});
  const char* message =
      "Maximum number of keywords per file exceeded.\nYou won't be able to pre-load keywords.\n"
      "Please restart ZANCHK and do not ask for\nkeywords to be pre-loaded.\n";
  // Four records of serial 7 go over a limit of 3, and a limit of 0 is refused too, so 0 is not
  // taken to mean no limit.
  for (int limit : {3, 0}) EXPECT_NE(preload_refused(limit).find(message), std::string::npos) << limit;
  // A limit of exactly four is enough.
  std::string out = preload(4);
  EXPECT_NE(out.find("is 4."), std::string::npos);
}

TEST_F(KeywordPreload, FileWhoseRecordsLieApartIsCheckedInTotal) {
  // Never more than two of serial 7 in a row, three in all.
  add_all({{7, 1, 2, "ONE"}, {9, 1, 2, "NINE"}, {7, 1, 2, "TWO"}, {7, 1, 2, "THREE"}, {9, 1, 2, "NEUF"}});
  // Refused at 2 even though no run of neighbouring records of serial 7 is longer than two: the
  // check counts a serial's records over the whole file.
  EXPECT_NE(preload_refused(2).find("Maximum number of keywords per file exceeded."), std::string::npos);
  std::string out = preload(3);
  EXPECT_NE(out.find("is 3."), std::string::npos);
  EXPECT_EQ(loaded(7), (Words{"THREE", "TWO", "ONE"}));
  EXPECT_EQ(loaded(9), (Words{"NEUF", "NINE"}));
}

TEST_F(KeywordPreload, FindsAnySerialWhateverTheOrderRead) {
  // Serials arrive in no order, with negative values, values near both ends of int32 and repeats:
  // seven records over five serials.
  add_all({{100, 1, 2, "HUNDRED"}, {-3, 1, 2, "MINUS"}, {2000000000, 1, 2, "LARGE"}, {7, 1, 2, "SEVEN"},
           {-2000000000, 1, 2, "SMALL"}, {-3, 1, 2, "AGAIN"}, {100, 5, 6, "OTHER"}});
  preload(5);
  EXPECT_EQ(preloaded_file_count(copy), 5u);
  // Stored serials give their keywords last stored first; 0, 8, -4 and INT32_MAX lie between or
  // beyond the stored serials and must give nothing.
  const std::pair<int32_t, Words> cases[] = {
      {100, {"OTHER", "HUNDRED"}}, {-3, {"AGAIN", "MINUS"}}, {2000000000, {"LARGE"}},
      {7, {"SEVEN"}},              {-2000000000, {"SMALL"}}, {0, {}},
      {8, {}},                     {-4, {}},                 {2147483647, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(loaded(c.first), c.second) << c.first;
}

TEST_F(KeywordPreload, UpdateWorksFromThePreloadedCopy) {
  add_all({{7, 1, 2, "Game"}, {7, 1, 2, "SUPERCALIFRAGILISTIC"}, {7, 1, 2, "KEEP"}, {8, 1, 2, "OTHER"}});
  preload(5);
  // The over-long stored word comes back as its first 15 characters, and the mixed-case "Game" is
  // kept as stored.
  EXPECT_EQ(loaded(7), (Words{"KEEP", "SUPERCALIFRAGIL", "Game"}));

  List existing, words;
  keyword_lists_init(&existing, &words);
  load_file_keywords(&existing, 7, settings.preloaded);
  // No exclusion list is passed, so every word of the text is wanted.
  split_keywords(&words, "GAME KEEP", nullptr);
  // The template gives new records subject 1, area 2 and serial 7; its other bytes are zero.
  KeywordSlot tmpl = {};
  put_i16(tmpl.bytes + KR_SUBJECT, 1);
  put_i16(tmpl.bytes + KR_AREA, 2);
  put_i32(tmpl.bytes + KR_SERIAL, 7);
  outcome = update_file_keywords(&words, &existing, &tmpl, settings);
  list_clear(&existing);
  list_clear(&words);
  EXPECT_TRUE(outcome.changed);
  // "Game" and the long word are removed and "GAME" is added, "KEEP" stays, and serial 8's record
  // is left alone.
  EXPECT_EQ(records(), (KeyRecords{{7, 1, 2, "GAME"}, {7, 1, 2, "KEEP"}, {8, 1, 2, "OTHER"}}));
}

TEST_F(KeywordPreload, SlotsKeepEachRecordsOwnSubjectAndArea) {
  // Serial 7's second record lies under another subject and area; "ONE" is
  // also a keyword of serial 9, whose text is shared with serial 7's first.
  add_all({{7, 1, 2, "ONE"}, {7, 3, 4, "ONE"}, {9, 1, 2, "ONE"}, {7, 1, 2, "SUPERCALIFRAGILISTIC"}, {9, 5, 6, "TWO"}});
  preload(5);
  // Unlike loaded, this reads serial, subject and area from each slot as well as the text, and
  // reads copy directly.
  auto slots = [this](int32_t serial) {
    List existing, words;
    keyword_lists_init(&existing, &words);
    load_file_keywords(&existing, serial, &copy);
    KeyRecords out;
    for (ListNode* n = existing.head; n; n = n->next) {
      const unsigned char* slot = static_cast<const unsigned char*>(list_node_data(n));
      const char* kw = reinterpret_cast<const char*>(slot + KR_KEYWORD);
      out.emplace_back(get_i32(slot + KR_SERIAL), get_i16(slot + KR_SUBJECT), get_i16(slot + KR_AREA),
                       std::string(kw, strnlen(kw, KR_SLOT - KR_KEYWORD)));
    }
    list_clear(&existing);
    return out;
  };
  // Serial 7's second record keeps subject 3 and area 4 in its slot, although the texts of its
  // first and second records are equal.
  EXPECT_EQ(slots(7), (KeyRecords{{7, 1, 2, "SUPERCALIFRAGIL"}, {7, 3, 4, "ONE"}, {7, 1, 2, "ONE"}}));
  EXPECT_EQ(slots(9), (KeyRecords{{9, 5, 6, "TWO"}, {9, 1, 2, "ONE"}}));
  EXPECT_EQ(copy.keywords.count, 5u);
  // "ONE" of serials 7 and 9, under any subject and area, is one text.
  EXPECT_EQ(copy.texts.count, 3u);
}

// The result is exactly -1, 0 or 1; the last pair's difference lies outside the int32 range, yet
// the result is still 1.
TEST(CompareFileSerials, SignOfTheDifference) {
  FileKeywordEntry a = {}, b = {};
  const int32_t pairs[][3] = {{5, 5, 0}, {4, 5, -1}, {6, 5, 1}, {-3, 2, -1}, {2000000000, -2000000000, 1}};
  for (const auto& p : pairs) {
    a.serial = p[0];
    b.serial = p[1];
    EXPECT_EQ(compare_file_serials(&a, &b), p[2]) << p[0] << " " << p[1];
  }
}

}  // namespace
