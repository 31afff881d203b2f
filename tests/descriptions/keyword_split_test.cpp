// Keyword splitting and the KEYWORDS.XCL exclusion list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "descriptions/keyword_split.h"
#include "tests/test_support.h"

namespace {

// Copies each node's NUL-terminated string in list order.
std::vector<std::string> words_of(List* list) {
  std::vector<std::string> out;
  for (ListNode* n = list->head; n; n = n->next) out.push_back(static_cast<const char*>(list_node_data(n)));
  return out;
}

class KeywordSplit : public ::testing::Test {
 protected:
  // The run's exclusion list, empty unless a test fills it.
  List keyword_exclusions = {};

  // The exclusion list is initialised again for each test and cleared after it, so words excluded
  // in one test do not reach another.
  void SetUp() override { keyword_exclusions_init(&keyword_exclusions); }
  void TearDown() override { list_clear(&keyword_exclusions); }

  // The words split from text, in order of appearance.
  std::vector<std::string> split(const std::string& text) {
    List list;
    list_init_strings(&list, &list_string_ops);
    // With this compare, two words where one is a prefix of the other count as equal, so "GAMES
    // GAME" keeps only GAMES and "GAME GAMES" only GAME.
    list_set_compare(&list, compare_keyword_prefix);
    split_keywords(&list, text.c_str(), &keyword_exclusions);
    std::vector<std::string> out = words_of(&list);
    list_clear(&list);
    // The list holds the words latest first, so reversing it gives the order of appearance.
    return {out.rbegin(), out.rend()};
  }
};

typedef std::vector<std::string> Words;

TEST_F(KeywordSplit, CleansCutsAndDropsWords) {
  // Words are cut to 14 characters, words of one or two characters are dropped, and leading and
  // trailing punctuation is stripped, while inner dots, hyphens, colons and tabs stay; high bytes
  // are removed.
  const std::vector<std::pair<std::string, Words>> cases = {
      {"NEW GAME (WINDOWS) GAMES V1.0.", {"NEW", "GAME", "WINDOWS", "V1.0"}},
      {"ZIP-FILE UTILITY", {"ZIP-FILE", "UTILITY"}},
      {"SUPERCALIFRAGILISTIC", {"SUPERCALIFRAGI"}},
      {"A/B/C", {}},
      {"", {}},
      {" ,!()[]{}?;&/ ,,", {}},
      {"AB AB.", {}},
      {"A.B", {"A.B"}},
      {"... -X-", {}},
      {"(HELLO)", {"HELLO"}},
      {"\"HELLO\"", {"HELLO"}},
      {"--FAST", {"FAST"}},
      {"**NEW**", {"NEW"}},
      {"****NEW*", {"NEW"}},
      {"12345678901234-X", {"12345678901234"}},
      {"GAMES GAME", {"GAMES"}},
      {"GAME GAMES", {"GAME"}},
      {"GAMES GAMBLE", {"GAMES", "GAMBLE"}},
      {"GAME GAME", {"GAME"}},
      {"DOS:TOOLS TAB\tBED", {"DOS:TOOLS", "TAB\tBED"}},
      {"\x82TEST\x82 CAF\x82", {"TEST", "CAF"}},
      {"ONE..TWO 3.5\"", {"ONE..TWO", "3.5"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.first), c.second) << c.first;
}

TEST_F(KeywordSplit, OnlyTheFirst127CharactersCount) {
  // The word starts at index 120, so only its first 7 letters fall inside the 127 characters
  // counted (120 + 7 = 127); LATERWORD lies beyond them.
  std::string text = std::string(120, ' ') + "ABCDEFGHIJKLMNOP LATERWORD";
  text += std::string(200 - text.size(), ' ');
  EXPECT_EQ(split(text), Words{"ABCDEFG"});
}

TEST_F(KeywordSplit, ExcludedWordsAreDroppedInAnyCase) {
  // The exclusion is stored in lower case yet still drops GAME, while GAMES stays, so exclusions
  // match whole words only; the long exclusion does not drop the word cut to 14 characters.
  list_insert_sorted(&keyword_exclusions, "game");
  list_insert_sorted(&keyword_exclusions, "VERYLONGEXCLUSIONWORD");
  EXPECT_EQ(split("NEW GAME GAMES VERYLONGEXCLUSIONWORD"), (Words{"NEW", "GAMES", "VERYLONGEXCLUS"}));
}

TEST_F(KeywordSplit, ExclusionFileWordsAndSeparators) {
  TempDir dir;
  // Commas, semicolons, blanks and CR LF separate the words, but a tab stays inside one.
  write_file(dir / "KEYWORDS.XCL",
             "the, and;for  with\r\n"
             "Tab\tword\n"
             "Game\n"
             "GAME,,;;  game\n" +
                 std::string(130, 'x') + "\n");
  ASSERT_EQ(load_keyword_exclusions((dir / "KEYWORDS.XCL").c_str(), &keyword_exclusions), 0);
  // The words come back upper-cased, sorted and merged when repeated; the 130-character run comes
  // back as one word of 126 and one of 4.
  EXPECT_EQ(words_of(&keyword_exclusions),
            (Words{"AND", "FOR", "GAME", "TAB\tWORD", "THE", "WITH", "XXXX", std::string(126, 'X')}));
  // The text's separate TAB and WORD do not match the excluded "TAB\tWORD", and ANDY is not
  // dropped by AND.
  EXPECT_EQ(split("THE GAME WITH TAB WORD ANDY"), (Words{"TAB", "WORD", "ANDY"}));
}

TEST_F(KeywordSplit, MissingOrUnreadableExclusionFileExcludesNothing) {
  TempDir dir;
  // A directory where the file should be cannot be read; like a missing file, it returns 0 and
  // adds nothing.
  make_dirs(dir / "KEYWORDS.XCL");
  EXPECT_EQ(load_keyword_exclusions((dir / "KEYWORDS.XCL").c_str(), &keyword_exclusions), 0);
  EXPECT_EQ(load_keyword_exclusions((dir / "missing/KEYWORDS.XCL").c_str(), &keyword_exclusions), 0);
  EXPECT_EQ(keyword_exclusions.count, 0);
  EXPECT_EQ(split("THE GAME"), (Words{"THE", "GAME"}));
}

TEST(KeywordCompare, PrefixAndCaseInsensitiveOrders) {
  struct Case {
    const char* a;
    const char* b;
    int prefix;  // sign of compare_keyword_prefix
    int nocase;  // sign of compare_keyword_nocase
  };
  const Case cases[] = {
      {"GAME", "GAMES", 0, -1},
      {"GAMES", "GAME", 0, 1},
      {"GAMES", "GAMBLE", 1, 1},
      {"", "X", 0, -1},
      {"game", "GAME", 1, 0},
      {"a", "B", 1, -1},
      {"{", "a", 1, 1},
      {"\x82", "A", 1, 1},
  };
  // Only the sign of each comparison is checked.
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  for (const Case& c : cases) {
    EXPECT_EQ(sign(compare_keyword_prefix(c.a, c.b)), c.prefix) << c.a << " " << c.b;
    EXPECT_EQ(sign(compare_keyword_nocase(c.a, c.b)), c.nocase) << c.a << " " << c.b;
  }
  // The prefix compare returns the byte difference at the first mismatch: 'E' - 'B' = 3.
  EXPECT_EQ(compare_keyword_prefix("GAMES", "GAMBLE"), 'E' - 'B');
}

}  // namespace
