// Keyword records of a file against a real FILEKEY: load, update, delete.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "descriptions/keyword_split.h"
#include "descriptions/keyword_update.h"
#include "support/console.h"
#include "tests/descriptions/filekey_fixture.h"

namespace {

const int32_t FILE_SERIAL = 1000;

// Records of other files: neighbours of 1000 in seq_idx order (the serial
// enters the key low byte first), and the same keywords under other serials.
const KeyRecords NEIGHBOURS = {
    {999, 1, 2, "GAME"},           {1001, 1, 2, "NEW"},
    {1000 + 65536, 1, 2, "GAME"},  {1000 + (1 << 24), 1, 2, "OTHER"},
    {500, 1, 2, "Game"},           {744, 3, 4, "GAME"},
};

std::vector<std::string> slot_words(List* list) {
  std::vector<std::string> out;
  for (ListNode* n = list->head; n; n = n->next) {
    const char* kw = static_cast<const char*>(list_node_data(n)) + KR_KEYWORD;
    out.push_back(std::string(kw, strnlen(kw, KR_SLOT - KR_KEYWORD)));
  }
  return out;
}

// Where the slots of a file's stored keywords say their records lie.
enum class Positions {
  as_loaded,  // each its own record's position
  unknown,    // 0, as the pre-loaded copy gives them
  rotated,    // each the position of the next slot's record (as if moved)
};

// Rewrites the positions the loaded slots carry.
void set_positions(List* existing, Positions how) {
  if (how == Positions::as_loaded) return;
  std::vector<uint32_t> at;
  for (ListNode* n = existing->head; n; n = n->next)
    at.push_back(le32(static_cast<unsigned char*>(list_node_data(n)) + KR_SLOT));
  size_t i = 0;
  for (ListNode* n = existing->head; n; n = n->next, ++i) {
    uint32_t p = how == Positions::unknown ? 0 : at[(i + 1) % at.size()];
    put_le32(static_cast<unsigned char*>(list_node_data(n)) + KR_SLOT, p);
  }
}

class KeywordUpdate : public FilekeyTest {
 protected:
  void SetUp() override {
    FilekeyTest::SetUp();
  }

  // Stores the neighbours and the file's keywords (between them).
  KeyRecords fill(const std::vector<std::string>& stored) {
    KeyRecords all(NEIGHBOURS.begin(), NEIGHBOURS.begin() + 3);
    for (const std::string& k : stored) all.emplace_back(FILE_SERIAL, 1, 2, k);
    all.insert(all.end(), NEIGHBOURS.begin() + 3, NEIGHBOURS.end());
    add_all(all);
    std::sort(all.begin(), all.end());
    return all;
  }

  // The calling order for one file: load, split text, update. Returns the
  // keywords of the slots left in existing_keywords. positions: how the
  // loaded slots know where their records lie.
  std::vector<std::string> rebuild(const char* text, size_t* loaded = nullptr,
                                   Positions positions = Positions::as_loaded) {
    List existing, words;
    keyword_lists_init(&existing, &words);
    load_file_keywords(&existing, FILE_SERIAL, settings.preloaded);
    if (loaded) *loaded = existing.count;
    set_positions(&existing, positions);
    split_keywords(&words, text, nullptr);
    KeywordSlot tmpl = {};
    put_i16(tmpl.bytes + KR_SUBJECT, 1);
    put_i16(tmpl.bytes + KR_AREA, 2);
    put_i32(tmpl.bytes + KR_SERIAL, FILE_SERIAL);
    outcome = update_file_keywords(&words, &existing, &tmpl, settings);
    std::vector<std::string> left = slot_words(&existing);
    list_clear(&existing);
    list_clear(&words);
    return left;
  }
};

struct UpdateCase {
  const char* name;
  std::vector<std::string> stored;  // the file's records before
  const char* text;                 // short description, upper case
  std::vector<std::string> after;   // the file's records after a real run
  bool changed;
  std::vector<std::string> left;    // slots left in existing_keywords
};

const std::vector<UpdateCase> UPDATE_CASES = {
    {"no records yet", {}, "NEW GAME (DOS)", {"DOS", "GAME", "NEW"}, true, {}},
    {"already right", {"NEW", "GAME", "DOS"}, "NEW GAME (DOS)", {"DOS", "GAME", "NEW"}, false,
     {"NEW", "GAME", "DOS"}},
    {"mixed case replaced", {"Game", "NEW"}, "NEW GAME", {"GAME", "NEW"}, true, {"NEW"}},
    {"no words: all deleted", {"NEW", "GAME", "OLD"}, "A/B ..", {}, true, {}},
    {"one replaced", {"NEW", "OLD"}, "NEW GAME", {"GAME", "NEW"}, true, {"NEW"}},
    {"duplicate still wanted", {"GAME", "GAME"}, "GAME", {"GAME", "GAME"}, false, {"GAME", "GAME"}},
    {"duplicate no longer wanted", {"GAME", "GAME", "NEW"}, "NEW", {"NEW"}, true, {"NEW"}},
    {"over-long record replaced by its cut word", {"SUPERCALIFRAGILISTIC"}, "SUPERCALIFRAGILISTIC",
     {"SUPERCALIFRAGI"}, true, {}},
    {"15 characters not taken for 14", {"ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMN"}, "ABCDEFGHIJKLMN",
     {"ABCDEFGHIJKLMN"}, true, {"ABCDEFGHIJKLMN"}},
    {"over-long records sharing 15 characters", {"ABCDEFGHIJKLMNOPQ", "KEEP", "ABCDEFGHIJKLMNOXY"}, "KEEP",
     {"KEEP"}, true, {"KEEP"}},
};

TEST_F(KeywordUpdate, BringsTheFileInLineAndLeavesOthersAlone) {
  for (Positions positions : {Positions::as_loaded, Positions::unknown, Positions::rotated})
    for (const UpdateCase& c : UPDATE_CASES) {
      SCOPED_TRACE(std::string(c.name) + ", positions " + std::to_string((int)positions));
      open_set();
      KeyRecords before = fill(c.stored);
      KeyRecords want(NEIGHBOURS.begin(), NEIGHBOURS.end());
      for (const std::string& k : c.after) want.emplace_back(FILE_SERIAL, 1, 2, k);
      std::sort(want.begin(), want.end());

      settings.safe_mode = false;
      outcome = KeywordOutcome();
      size_t loaded = 0;
      EXPECT_EQ(rebuild(c.text, &loaded, positions), c.left);
      EXPECT_EQ(loaded, c.stored.size());
      EXPECT_EQ(outcome.changed, c.changed);
      EXPECT_EQ(records(), want);

      // Safe mode: the same decisions on the original records, nothing written.
      open_set();
      fill(c.stored);
      settings.safe_mode = true;
      outcome = KeywordOutcome();
      EXPECT_EQ(rebuild(c.text, nullptr, positions), c.left);
      EXPECT_EQ(outcome.changed, c.changed);
      EXPECT_EQ(records(), before);
    }
}

// The stale records of a file whose keys span many index nodes all go, each
// where it lies, and the wanted ones stay.
TEST_F(KeywordUpdate, ManyStaleRecordsAcrossNodes) {
  for (Positions positions : {Positions::as_loaded, Positions::unknown}) {
    SCOPED_TRACE((int)positions);
    open_set(128);
    std::vector<std::string> stored;
    std::string text;
    for (int i = 0; i < 40; ++i) {
      stored.push_back("WORD" + std::to_string(i));
      if (i % 4 == 0) text += "WORD" + std::to_string(i) + " ";
    }
    fill(stored);
    settings.safe_mode = false;
    outcome = KeywordOutcome();
    std::vector<std::string> left = rebuild(text.c_str(), nullptr, positions);
    EXPECT_EQ(left.size(), 10u);
    EXPECT_TRUE(outcome.changed);
    EXPECT_FALSE(outcome.write_failed);
    KeyRecords want(NEIGHBOURS.begin(), NEIGHBOURS.end());
    for (int i = 0; i < 40; i += 4) want.emplace_back(FILE_SERIAL, 1, 2, "WORD" + std::to_string(i));
    std::sort(want.begin(), want.end());
    EXPECT_EQ(records(), want);
  }
}

TEST_F(KeywordUpdate, WriteFailuresAreReportedAndSkipped) {
  open_set();
  fill({"OLD", "GONE", "KEEP"});
  open_set(0, true);  // every write now fails
  FILE* log = tmpfile();
  ASSERT_NE(log, nullptr);
  log_file = log;
  testing::internal::CaptureStderr();
  std::vector<std::string> left = rebuild("KEEP NEW");
  std::string console = testing::internal::GetCapturedStderr();
  log_file = nullptr;

  EXPECT_EQ(left, std::vector<std::string>{"KEEP"});  // the slot goes even when the delete fails
  EXPECT_TRUE(outcome.changed);
  EXPECT_NE(console.find("Error deleting keyword"), std::string::npos);
  EXPECT_NE(console.find("\nError adding new keyword.  Skipping..."), std::string::npos);
  std::string text(4096, '\0');
  rewind(log);
  text.resize(fread(&text[0], 1, text.size(), log));
  fclose(log);
  // a refused delete does not stop the others
  for (const char* word : {"OLD", "GONE"})
    EXPECT_TRUE(std::regex_search(
        text, std::regex("\n     Error deleting keyword \\(" + std::string(word) + "\\)\\.  Error code = [1-9][0-9]*\\.\n")))
        << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("\n     Error adding new keyword \\(NEW\\)\\.  Error code = [1-9][0-9]*\\.\n")))
      << text;
}

TEST_F(KeywordUpdate, DeleteRemovesEveryRecordOfTheFileOnly) {
  open_set(128);  // small nodes: the file's keys span many of them
  std::vector<std::string> many;
  for (int i = 0; i < 60; ++i) many.push_back("WORD" + std::to_string(i));
  many.push_back("SUPERCALIFRAGILISTIC");
  KeyRecords before = fill(many);

  settings.safe_mode = true;
  delete_file_keywords(FILE_SERIAL, settings);
  EXPECT_EQ(records(), before);

  settings.safe_mode = false;
  delete_file_keywords(FILE_SERIAL, settings);
  KeyRecords want(NEIGHBOURS.begin(), NEIGHBOURS.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(records(), want);
}

}  // namespace
