// Keyword re-indexing (/Y, /YPn) by the real zanchk: FILEKEY ends up holding
// exactly the words split from each short description.
#include <gtest/gtest.h>

#include "tests/e2e/bbs.h"

namespace {

using Words = std::vector<std::string>;

// Builds area 1 with records whose stored keywords disagree with, match, or are missing from their
// short descriptions, plus one area-2 record. KEYWORDS.XCL lists words that must never become
// keywords, which is why "NEW" and "utility" are absent from the expected results.
void keyword_area(Bbs& bbs) {
  write_file(bbs.home() + "/KEYWORDS.XCL", "utility, new\n");
  struct F {
    const char* name;
    long serial;
    const char* short_description;
    Words stored;
  };
  // GAME.ZIP has two stored keywords, the most of any record here, so /YP2 can pre-load them and
  // /YP1 is refused.
  const F files[] = {
      {"GAME.ZIP", 1, "NEW GAME (WINDOWS) GAMES V1.0.", {"OLD", "Game"}},
      {"SAME.ZIP", 2, "Disk tools", {"DISK", "TOOLS"}},
      {"NONE.ZIP", 3, "a b", {"X1X", "Y2Y"}},
      {"FRESH.ZIP", 4, "Chess engine utility", {}},
      {"DUP.ZIP", 6, "Tetris", {"TETRIS", "TETRIS"}},
  };
  for (const F& f : files) {
    bbs.add_file(f.name, 1, 1, "1995-06-01", "C:\\FILES\\A", 10, f.serial)["short_description"] = f.short_description;
    bbs.disk_file(std::string("FILES/A/") + f.name, 10, utc(1995, 6, 1));
    // One keyword record is added per word, in order, so DUP.ZIP gets TETRIS twice.
    for (const auto& w : f.stored) bbs.add_keyword(1, 1, f.serial, w);
  }
  // Serial 5 is in area 2, which /A1 leaves out of the run, so its GAME keyword must survive
  // untouched.
  bbs.add_file("OTHER.ZIP", 2, 1, "1995-06-01", "C:\\FILES\\A", 10, 5);
  bbs.add_keyword(2, 1, 5, "GAME");
  bbs.create();
}

const std::vector<std::string> kSwitches = {"/A1", "/S1", "/d", "/z", "/o", "/w", "/h", "/e", "/x", "/t", "/f"};

// Returns a copy of kSwitches with one more switch at the end.
std::vector<std::string> with_switch(const std::string& more) { return with(kSwitches, {more}); }

}  // namespace

TEST(E2eKeywords, ReindexMatchesSplitWords) {
  for (const char* reindex : {"/Y", "/YP2"}) {
    SCOPED_TRACE(reindex);
    Bbs bbs;
    keyword_area(bbs);
    auto switches = kSwitches;
    switches.push_back(reindex);
    RunResult r = bbs.run(switches);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    if (std::string(reindex) == "/YP2") {
      EXPECT_NE(r.err.find("\nThe actual maximum keywords per file is 2.\n"), std::string::npos) << r.err;
    }

    // Only FRESH, GAME and NONE are logged, in name order. SAME and DUP keep their stored words
    // and get no log line.
    const std::string keys = changed_text("", -1, false, true) + "\n";
    EXPECT_EQ(bbs.log(), "\nArea:   1    Subject:   1\n" + line_head("FRESH.ZIP", 10, "06/01/95") + keys +
                             line_head("GAME.ZIP", 10, "06/01/95") + keys + line_head("NONE.ZIP", 10, "06/01/95") +
                             keys);
    EXPECT_EQ(bbs.keywords_of(1), (Words{"GAME", "V1.0", "WINDOWS"}));
    EXPECT_EQ(bbs.keywords_of(2), (Words{"DISK", "TOOLS"}));
    // "a b" splits into no keywords, so both stored words are removed and nothing replaces them.
    EXPECT_EQ(bbs.keywords_of(3), Words{});
    EXPECT_EQ(bbs.keywords_of(4), (Words{"CHESS", "ENGINE"}));
    EXPECT_EQ(bbs.keywords_of(5), Words{"GAME"});
    EXPECT_EQ(bbs.keywords_of(6), (Words{"TETRIS", "TETRIS"}));
    // Records written for serials 1 and 4 must carry their file's area and subject.
    for (const json& k : bbs.keywords()) {
      if (k["serial"] == 1 || k["serial"] == 4) {
        EXPECT_EQ(k["area"], 1);
        EXPECT_EQ(k["subject"], 1);
      }
    }
    EXPECT_EQ(bbs.check(), "");
  }
}

// A file with more keyword records than /YPn allows ends the run before any
// record is touched.
TEST(E2eKeywords, PreloadLimitExceeded) {
  Bbs bbs;
  keyword_area(bbs);
  const std::string before = bbs.filebase_bytes();
  auto switches = kSwitches;
  switches.push_back("/YP1");
  RunResult r = bbs.run(switches);
  // Exit code 1 with no "Area:" heading in the log shows the limit is checked while pre-loading,
  // before any area is walked.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("\nMaximum number of keywords per file exceeded.\nYou won't be able to pre-load keywords.\n"
                       "Please restart ZANCHK and do not ask for\nkeywords to be pre-loaded.\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(bbs.log().find("Area:"), std::string::npos);
  EXPECT_EQ(bbs.filebase_bytes(), before);
}

// /YPn takes the maximum given, also above 255: a file with 300 keyword
// records loads with /YP300 (and is re-indexed as with /Y), and ends the
// run with /YP299.
TEST(E2eKeywords, PreloadTakesAMaximumAbove255) {
  Bbs bbs;
  bbs.add_file("MANY.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\A", 10, 1)["short_description"] = "Chess engine";
  bbs.disk_file("FILES/A/MANY.ZIP", 10, utc(1995, 6, 1));
  // Adds 300 distinct keyword records, K0 through K299, all for serial 1.
  for (int i = 0; i < 300; i++) bbs.add_keyword(1, 1, 1, "K" + std::to_string(i));
  bbs.create();
  const std::string before = bbs.filebase_bytes();
  RunResult refused = bbs.run(with_switch("/YP299"));
  EXPECT_EQ(refused.exit_code, 1) << refused.err;
  EXPECT_NE(refused.err.find("\nMaximum number of keywords per file exceeded.\n"), std::string::npos) << refused.err;
  EXPECT_EQ(bbs.filebase_bytes(), before);

  // Runs on the same filebase, since the refused run left it byte for byte as before.
  RunResult r = bbs.run(with_switch("/YP300"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("\nThe actual maximum keywords per file is 300.\n"), std::string::npos) << r.err;
  // All 300 old words are replaced by the two words split from "Chess engine".
  EXPECT_EQ(bbs.keywords_of(1), (Words{"CHESS", "ENGINE"}));
  EXPECT_EQ(bbs.check(), "");
}
