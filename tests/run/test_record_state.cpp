// What the run wants of a record, decided once from its settings and the
// record's exclusion flags.
#include <gtest/gtest.h>

#include <string>

#include "location/exclude_file.h"
#include "run/record_state.h"

namespace {

// The wants that are set, as letters: W(rap), E (FILE_ID.DIZ), Y (keywords),
// D(ate), Z (size), P(urge).
std::string letters(const RecordWants& w) {
  std::string out;
  if (w.wrap) out += 'W';
  if (w.diz) out += 'E';
  if (w.keywords) out += 'Y';
  if (w.date) out += 'D';
  if (w.size) out += 'Z';
  if (w.purge) out += 'P';
  return out;
}

TEST(RecordWants, EachSwitchIsWantedUnlessTheRecordExcludesIt) {
  RunSettings all;
  all.word_wrap = all.extract_diz = all.reindex_keywords = all.update_date = all.update_size = true;
  RunSettings none;
  RunSettings dates_only;
  dates_only.update_date = true;
  RunSettings purging;
  purging.purge_offline = true;

  struct Case {
    const char* what;
    const RunSettings& settings;
    uint8_t flags;
    const char* wanted;
  } cases[] = {
      {"everything asked, nothing excluded", all, 0, "WEYDZ"},
      {"nothing asked", none, 0, ""},
      {"only /D", dates_only, 0, "D"},
      {"size excluded", all, EXCL_SIZE, "WEYD"},
      {"date excluded", all, EXCL_DATE, "WEYZ"},
      {"lost (not looked up) excludes no step by itself", all, EXCL_LOST, "WEYDZ"},
      {"P: wrap and FILE_ID.DIZ", all, EXCL_WRAP | EXCL_DIZ, "YDZ"},
      {"Z: FILE_ID.DIZ only", all, EXCL_DIZ, "WYDZ"},
      {"keywords excluded", all, EXCL_KEYWORDS, "WEDZ"},
      {"excluded volume", all, EXCL_ALL, ""},
      {"--purge-offline", purging, 0, "P"},
      {"--purge-offline: L keeps the record", purging, EXCL_LOST, ""},
      {"--purge-offline: date excluded purges still", purging, EXCL_DATE, "P"},
  };
  for (const Case& c : cases) EXPECT_EQ(letters(record_wants(c.settings, c.flags)), c.wanted) << c.what;
}

// A record starts clean: nothing of the one before is left in its outcome,
// its wants, its texts or its working copy; the fixed part as read stays.
TEST(RecordWants, ClearingARecordKeepsOnlyWhatTheSetReadDelivered) {
  RecordState rs;
  rs.read_buffer[0] = 'A';
  rs.read_buffer[FR_FIXED] = 'x';
  rs.working_copy[5] = 'y';
  rs.excl_flags = EXCL_ALL;
  rs.wants.date = true;
  rs.line_count = 4;
  rs.zip_summary[0] = 'F';
  rs.line_head[0] = 'L';
  rs.outcome.verdict = Verdict::changed;
  rs.outcome.changes.keywords = true;
  rs.outcome.failed = true;
  record_state_clear(rs);
  EXPECT_EQ(rs.read_buffer[0], 'A');
  EXPECT_EQ(rs.read_buffer[FR_FIXED], 0);
  EXPECT_EQ(rs.working_copy[5], 0);
  EXPECT_EQ(rs.excl_flags, 0);
  EXPECT_EQ(letters(rs.wants), "");
  EXPECT_EQ(rs.line_count, 0);
  EXPECT_EQ(rs.zip_summary[0], 0);
  EXPECT_EQ(rs.line_head[0], 0);
  EXPECT_EQ(rs.outcome.verdict, Verdict::not_changed);
  EXPECT_FALSE(rs.outcome.changes.keywords);
  EXPECT_FALSE(rs.outcome.failed);
}

}  // namespace
