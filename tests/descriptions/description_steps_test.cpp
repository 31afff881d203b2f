// The driver's description steps: when the keyword re-index runs, and the
// summary rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "descriptions/keyword_split.h"
#include "location/exclude_file.h"
#include "run/description_steps.h"
#include "run/record_state.h"
#include "run/run_options.h"
#include "tests/descriptions/filekey_fixture.h"

namespace {

// Fixture that runs description_steps on one in-memory record against a fresh FILEKEY set from
// FilekeyTest.
class DescriptionSteps : public FilekeyTest {
 protected:
  // The base setup runs first, then the run options go back to their reset values with safe_mode
  // cleared, so no case inherits options from an earlier test.
  void SetUp() override {
    FilekeyTest::SetUp();
    run_options_reset();
    run_options.safe_mode = 0;
  }

  // A record of serial 1000 (subject 1, area 2) with the short description.
  RecordState record_state;

  void set_record(const char* short_description) {
    record_state = RecordState();  // all zero, outcome empty
    unsigned char* r = record_state.read_buffer;
    put_i16(r + FR_SUBJECT, 1);
    put_i16(r + FR_AREA, 2);
    put_i32(r + FR_SERIAL, 1000);
    strcpy(reinterpret_cast<char*>(r + FR_SHORT_DESCRIPTION), short_description);
    // The working copy starts identical to the read image, so any difference after a step comes
    // from that step.
    memcpy(record_state.working_copy, r, FR_BUFFER);
  }
};

// The keywords are rebuilt only when the re-index option is not 0, the record's exclusion flags
// hold neither EXCL_KEYWORDS nor EXCL_ALL, and the FILE_ID.DIZ step has not already rebuilt them.
TEST_F(DescriptionSteps, KeywordReindexRunsOnlyWhenAskedAndAllowed) {
  struct Case {
    const char* name;
    int16_t reindex;
    uint8_t flags;
    bool diz_applied;
    bool rebuilt;
  };
  const Case cases[] = {
      {"re-index on", 1, 0, false, true},
      {"re-index not given counts as on", -1, 0, false, true},
      {"other exclusions do not matter", 1, EXCL_WRAP | EXCL_DIZ | EXCL_SIZE, false, true},
      {"re-index off", 0, 0, false, false},
      {"keywords excluded", 1, EXCL_KEYWORDS, false, false},
      {"excluded volume", 1, EXCL_ALL, false, false},
      {"FILE_ID.DIZ already rebuilt them", 1, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open_set();
    // Record 1001 shares subject and area with 1000 but must survive every case, so only the
    // record's own serial is replaced.
    add_all({{1000, 1, 2, "OLD"}, {1001, 1, 2, "OLD"}});
    set_record("New game (for dos)");
    run_options.reindex_keywords = c.reindex;
    record_state.excl_flags = c.flags;
    const RunSettings settings = build_run_settings(run_options, nullptr, nullptr);
    // The wants are derived from the settings and flags the same way for every case, so the case's
    // flags alone decide the outcome.
    record_state.wants = record_wants(settings, c.flags);
    record_state.outcome.changes.diz = c.diz_applied;
    testing::internal::CaptureStderr();
    description_steps(record_state, settings);
    std::string console = testing::internal::GetCapturedStderr();

    KeyRecords want = {{1001, 1, 2, "OLD"}};
    if (c.rebuilt) {
      // The short description "New game (for dos)" is expected to give the upper-cased words NEW,
      // GAME, FOR and DOS, with the parentheses dropped.
      for (const char* k : {"NEW", "GAME", "FOR", "DOS"}) want.emplace_back(1000, 1, 2, k);
    } else {
      want.emplace_back(1000, 1, 2, "OLD");
    }
    // records() returns its rows sorted, so the expected list must be sorted before the
    // comparison.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(records(), want);
    EXPECT_EQ(record_state.outcome.changes.keywords, c.rebuilt);
    EXPECT_EQ(console.find("Updating keywords") != std::string::npos, c.rebuilt);
  }
}

// What counts as a FILE_ID.DIZ with nothing to show once reformatted.
TEST(DizTextBlank, OnlyBlanksLineEndsAndEndOfFileMarks) {
  struct Case {
    std::string text;
    bool blank;
  };
  // Spaces, tabs, line ends, vertical tabs, form feeds and 0x1A marks count as blank in any order;
  // one other byte anywhere, even after 0x1A, makes the text non-blank.
  const std::vector<Case> cases = {
      {"", true},
      {"   ", true},
      {"\n\r\n\r", true},
      {" \t\r\n\v\f", true},
      {"\x1A", true},
      {"  \r\n\x1A\x1A", true},
      {".", false},
      {"\x1A\x1A x", false},
      {"   \n\rFiles: 1  Oldest: 01/02/93  Newest: 01/02/93", false},
      {"\xC9\xCD\xCD\xBB", false},  // box drawing, kept without /H
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(diz_text_blank(c.text.c_str()), c.blank);
  }
}

TEST(AppendZipSummary, AddsTheSummaryOnceAndOnlyWhenThereIsRoom) {
  const std::string summary = "Files: 2  Oldest: 01/02/93  Newest: 03/04/95";
  struct Case {
    const char* name;
    std::string description;
    std::string tested;
    std::string decision;
    int lines;
    std::string want;
  };
  // The summary check looks for "FILES:" in the upper-cased tested text; 10 lines leaves no room
  // but 9 does; "\n\r" is added first unless the decision text's last or second-to-last byte is a
  // line feed.
  const std::vector<Case> cases = {
      {"plain text", "Text", "TEXT", "Text", 1, "Text\n\r" + summary},
      {"empty description", "", "", "", 0, "\n\r" + summary},
      {"summary already there", "Text\n\rfiles: 1", "TEXT\n\rFILES: 1", "Text", 2, "Text\n\rfiles: 1"},
      {"ten lines", "Text", "TEXT", "Text", 10, "Text"},
      {"nine lines", "Text", "TEXT", "Text", 9, "Text\n\r" + summary},
      {"decision text ends in a line feed", "Text\n", "TEXT\n", "Text\n", 1, "Text\n" + summary},
      {"line feed second to last", "Text\n\r", "TEXT\n\r", "Text\n\r", 1, "Text\n\r" + summary},
  };
  for (const Case& c : cases) {
    char description[FR_DESCRIPTION_MAX];
    strcpy(description, c.description.c_str());
    append_zip_summary(description, sizeof description, c.tested.c_str(), c.decision.c_str(), c.lines,
                       summary.c_str());
    EXPECT_EQ(std::string(description), c.want) << c.name;
  }

  // A full description is cut at the end of its room.
  std::vector<char> big(FR_DESCRIPTION_MAX + 8, '#');
  std::string text(2040, 'a');
  strcpy(big.data(), text.c_str());
  append_zip_summary(big.data(), FR_DESCRIPTION_MAX, "", "a", 1, summary.c_str());
  EXPECT_EQ(strlen(big.data()), FR_DESCRIPTION_MAX - 1u);
  // 2040 bytes plus the 7 bytes of "\n\rFiles" make 2047, which is FR_DESCRIPTION_MAX - 1, leaving
  // the last byte for the terminator.
  EXPECT_EQ(std::string(big.data() + 2040), "\n\rFiles");
  EXPECT_EQ(big[FR_DESCRIPTION_MAX], '#');
}

}  // namespace
