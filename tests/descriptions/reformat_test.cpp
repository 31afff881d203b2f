// Description reformatting, word wrap and the short-description cut.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "descriptions/reformat.h"

namespace {

// The separator the wrapper puts between lines: LF, then CR.
const std::string SEP = "\n\r";

std::string reformat(const std::string& src, bool filter, int* lines = nullptr) {
  // dest is filled with '#' beforehand, and count starts at -1, so the tests notice anything that
  // the call leaves unwritten or unset.
  std::vector<char> dest(2048, '#');
  int count = -1;
  reformat_description(dest.data(), dest.size(), src.c_str(), &count, filter);
  if (lines) *lines = count;
  return dest.data();
}

// n words of nine letters, each a different letter, joined by blanks.
std::string nine_letter_words(int n, const char* tail = "") {
  std::string s;
  for (int i = 0; i < n; ++i) {
    if (i) s += ' ';
    // The letters cycle from a to z, so every line's words can be told apart.
    s += std::string(9, static_cast<char>('a' + i % 26));
  }
  return s + tail;
}

// Lines of seven nine-letter words, as the wrapper lays out nine_letter_words.
std::string seven_word_lines(int lines) {
  std::string all = nine_letter_words(lines * 7);
  std::string out;
  for (int l = 0; l < lines; ++l) {
    if (l) out += SEP;
    // A line of seven words is 7 × 9 letters plus 6 blanks = 69 characters; the blank after the
    // seventh word makes the stride 70, and that blank gives way to the separator.
    out += all.substr(static_cast<size_t>(l) * 70, 69);
  }
  return out;
}

const std::string SUMMARY = "Files: 3  Oldest: 01/02/93  Newest: 04/05/95";

struct WrapCase {
  const char* name;
  std::string src;
  std::string want;
  // -1 means the line count is not checked.
  int lines;  // -1: not checked
};

TEST(ReformatDescription, WrapsRunsTogetherAndKeepsTheSummary) {
  const std::string word150(150, 'x');
  // Other lines hold 69 characters but the last may hold 70; eight words plus a blank make 80
  // characters, so the eighth wraps. Ninety-eight words make 14 lines: the count reports 14 while
  // the text keeps 10. A summary is kept only as the last line within the first 10, and a text
  // that is only a summary begins with the separator.
  const std::vector<WrapCase> cases = {
      {"empty", "", "", 0},
      {"sentence end gets a second blank", "End. Next", "End.  Next", 1},
      {"sentence end keeps exactly two", "End.    Next", "End.  Next", 1},
      {"question and exclamation", "Why? Yes! Ok", "Why?  Yes!  Ok", 1},
      {"blank run becomes one", "one   two", "one two", 1},
      {"leading blanks dropped", "   lead", "lead", 1},
      {"short CRLF lines run together", "line one\r\nline two\r\nline three", "line one line two line three", 1},
      {"150-letter word cut 69/69/12", word150,
       word150.substr(0, 69) + SEP + word150.substr(69, 69) + SEP + word150.substr(138), 3},
      {"80 chars of 9-letter words", nine_letter_words(8, " "),
       nine_letter_words(7) + SEP + std::string(9, 'h') + " ", 2},
      {"word ending in column 70 moves on", std::string(65, 'a') + " bbbb cc",
       std::string(65, 'a') + SEP + "bbbb cc", 2},
      {"last line may hold 70", std::string(70, 'z'), std::string(70, 'z'), 1},
      {"14 lines cut to 10", nine_letter_words(98), seven_word_lines(10), 14},
      {"summary kept as last line", "Some text\n\r" + SUMMARY, "Some text " + SEP + SUMMARY, 1},
      {"summary after 9 lines kept", nine_letter_words(60) + SEP + SUMMARY,
       seven_word_lines(8) + SEP + nine_letter_words(60).substr(560) + " " + SEP + SUMMARY, 9},
      {"summary behind 10 lines lost", nine_letter_words(70) + SEP + SUMMARY, seven_word_lines(10), -1},
      {"summary behind 14 lines lost", nine_letter_words(98) + SEP + SUMMARY, seven_word_lines(10), -1},
      {"text after the date dropped", SUMMARY + " and more", SEP + SUMMARY, 0},
      {"only a summary", SUMMARY, SEP + SUMMARY, 0},
      {"Files: without Newest: is text", "Files: 3 members", "Files: 3 members", 1},
      {"letters where the date belongs", "Files: 3  Newest: ab/cd/ef", "Files: 3 Newest: ab/cd/ef", 1},
      {"summary search is case-sensitive", "files: 3  Newest: 01/02/93", "files: 3 Newest: 01/02/93", 1},
      {"three-digit year loses a digit", "Files: 1  Oldest: 01/01/99  Newest: 02/03/100",
       SEP + "Files: 1  Oldest: 01/01/99  Newest: 02/03/10", 0},
      {"short date tail kept whole", "Files: 1  Newest: 02", SEP + "Files: 1  Newest: 02", 0},
      {"text ending at Newest: is no summary", "Files: 3 Newest:", "Files: 3 Newest:", 1},
      {"no filter keeps tabs and high bytes", "caf\x82\tbar", "caf\x82\tbar", 1},
  };
  for (const WrapCase& c : cases) {
    int lines = -1;
    // Without the filter, tabs and high bytes pass through.
    EXPECT_EQ(reformat(c.src, false, &lines), c.want) << c.name;
    if (c.lines >= 0) {
      EXPECT_EQ(lines, c.lines) << c.name;
    }
  }
}

TEST(ReformatDescription, FilterDropsAllButPrintableAscii) {
  // The filter drops control bytes, tabs, CR LF, 0x7F and bytes above it; box-drawing borders
  // vanish, and the blanks left behind fold into one.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\xC9\xCD\xCD\xBB\r\n\xBA Hello\tWorld caf\x82 \xBA\r\n\xC8\xCD\xBC", "HelloWorld caf "},
      {"a\x1A" "b\x7F" "c\x01" "d", "abcd"},
      {"\xB0\xB1\xB2", ""},
      {"plain text. stays", "plain text.  stays"},
      // The filtered text is shorter than the source: where the date would
      // stand behind a final "Newest:" lie digits of the source, not of the text.
      {std::string(15, '\x01') + "99Files: Newest:", "99Files: Newest:"},
  };
  for (const auto& c : cases) EXPECT_EQ(reformat(c.first, true), c.second) << c.first;
}

TEST(ReformatDescription, SecondReformatChangesNothing) {
  const std::vector<std::string> sources = {
      "",
      SUMMARY,
      "Some text\r\nmore. And more!  Done",
      std::string(150, 'x'),
      nine_letter_words(8, " "),
      nine_letter_words(98) + SEP + SUMMARY,
      nine_letter_words(30) + ". " + nine_letter_words(12) + SEP + SUMMARY,
      "A sentence that ends exactly where the line is closed and goes on. Then more text follows here.",
  };
  for (bool filter : {false, true}) {
    for (const std::string& s : sources) {
      std::string once = reformat(s, filter);
      // Reformatting a result again must give the same result, with the filter and without it.
      EXPECT_EQ(reformat(once, filter), once) << s;
    }
  }
}

TEST(ReformatDescription, NeverWritesPastTheDestination) {
  // "Files:" at the start and the date at the very end: the whole text is
  // the summary, and the result is the separator plus all 2047 characters.
  std::string tail = " Newest: 01/02/03";
  // 6 characters of "Files:", the x's and the tail make 2047, one less than the size passed.
  std::string src = "Files:" + std::string(2047 - 6 - tail.size(), 'x') + tail;
  ASSERT_EQ(src.size(), 2047u);
  // Sixteen guard bytes beyond the 2048 passed stay '#' unless the call writes past its size.
  std::vector<char> dest(2048 + 16, '#');
  int lines = -1;
  reformat_description(dest.data(), 2048, src.c_str(), &lines, false);
  EXPECT_EQ(strlen(dest.data()), 2047u);
  EXPECT_EQ(std::string(dest.data(), 2), SEP);
  for (size_t i = 2048; i < dest.size(); ++i) ASSERT_EQ(dest[i], '#') << i;

  char small[16];
  memset(small, '#', sizeof small);
  // With size 8 the text is cut at a word boundary to "a long " (7 characters plus NUL), and
  // small[8] stays untouched.
  reformat_description(small, 8, "a long description of many words", &lines, false);
  EXPECT_STREQ(small, "a long ");
  EXPECT_EQ(small[8], '#');
}

TEST(WrapText, ReturnsAnUnwrappedCopyForEmptyTextOrNarrowWidth) {
  int lines = -1;
  // Width 1 returns an unwrapped copy with a count of 0; the caller owns the buffer and frees it.
  char* out = wrap_text(1, "\n\r", &lines, "some words here");
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(out, "some words here");
  EXPECT_EQ(lines, 0);
  free(out);
}

TEST(WrapText, NarrowWidthDoesNotOverflow) {
  // Width 2 puts one character on each line but the last (two): nearly
  // three bytes out for one in, more than twice the text's length.
  std::string text(200, 'q');
  int lines = -1;
  char* out = wrap_text(2, "\n\r", &lines, text.c_str());
  ASSERT_NE(out, nullptr);
  // The 200 characters give 198 one-character lines of 3 bytes each (character plus separator) and
  // a last line of 2: 199 lines, 596 bytes.
  EXPECT_EQ(lines, 199);
  EXPECT_EQ(strlen(out), 198u * 3 + 2);
  EXPECT_EQ(std::string(out, 6), "q\n\rq\n\r");
  free(out);
}

TEST(FitShortDescription, CutsAtAWordBoundary) {
  // Each CR LF becomes two blanks. A word that would pass 45 characters is dropped along with the
  // blank before it (40 + 1 + 6 = 47), while 40 + 1 + 4 = 45 still fits; a single word longer than
  // 45 is hard-cut to 45.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"Hello\r\nWorld", "Hello  World"},
      {std::string(45, 'a'), std::string(45, 'a')},
      {std::string(40, 'x') + " abcd more", std::string(40, 'x') + " abcd"},
      {std::string(40, 'x') + " abcdef", std::string(40, 'x')},
      {std::string(60, 'y'), std::string(45, 'y')},
      {"abc\r\n" + std::string(50, 'z'), "abc "},
  };
  for (const auto& c : cases) {
    // Room beyond the 45 allowed, filled with '#', so that writes past the limit would show and
    // the result's termination is tested.
    char dest[46 + 8];
    memset(dest, '#', sizeof dest);
    fit_short_description(dest, c.first.c_str(), 45);
    EXPECT_EQ(std::string(dest), c.second) << c.first;
    EXPECT_LE(strlen(dest), 45u);
  }
}

}  // namespace
