// The exit code of a run that went to its end tells whether every decision
// was carried out: 0, or 5 when the filebase refused a write.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

#include "tests/e2e/bbs.h"

namespace {

const char* const kFilebaseFiles[] = {"FILES.DAT", "FILES.IDX", "FILEKEY.DAT", "FILEKEY.IDX"};

// One record rewritten with new keywords, one deleted with its keyword: a
// run writes file records and keyword records, adds and deletes.
void writing_area(Bbs& bbs) {
  bbs.add_file("CHESS.ZIP", 1, 1, "1990-01-01", "C:\\FILES\\A", 10, 1)["short_description"] = "Chess engine";
  bbs.disk_file("FILES/A/CHESS.ZIP", 10, utc(1995, 6, 1));
  bbs.add_keyword(1, 1, 1, "OLD");
  bbs.add_file("GONE.ZIP", 1, 1, "1990-01-01", "C:\\FILES\\A", 10, 2)["short_description"] = "Gone game";
  bbs.add_keyword(1, 1, 2, "GONE");
  bbs.create();
}

const std::vector<std::string> kSwitches = {"/A1", "/D", "/Z", "/o", "/w", "/h", "/Y", "/e", "/x", "/t", "/f"};

}  // namespace

// Every disk write of the run made to fail in turn (ZAN_TEST_FAULT): a run
// whose log reports a refused write ends with 5, and only such a run; a run
// without a refused write ends with 0.
TEST(E2eExitCode, RefusedWritesEndWithFiveEveryOtherRunWithZero) {
  Bbs bbs;
  writing_area(bbs);
  std::map<std::string, std::string> clean;
  for (const char* f : kFilebaseFiles) clean[f] = read_file(bbs.main_dir() + "/" + f);
  auto restore = [&] {
    for (const auto& [name, bytes] : clean) write_file(bbs.main_dir() + "/" + name, bytes);
    write_file(bbs.home() + "/ZANCHK.LOG", "");
  };

  RunResult sound = bbs.run(kSwitches);
  ASSERT_EQ(sound.exit_code, 0) << sound.err;
  ASSERT_EQ(bbs.log().find("Error"), std::string::npos);

  std::set<std::string> seen;
  const std::vector<std::string> kinds = {"Error updating record", "Error deleting file.",
                                          "Error adding new keyword", "Error deleting keyword"};
  for (int k = 1; k <= 64; k++) {
    SCOPED_TRACE("write " + std::to_string(k) + " fails");
    restore();
    RunResult r = bbs.run(kSwitches, {{"ZAN_TEST_FAULT", std::to_string(k) + ":fail"}});
    const std::string log = bbs.whole_log();
    bool reported = false;
    for (const auto& kind : kinds)
      if (log.find(kind) != std::string::npos) {
        reported = true;
        seen.insert(kind);
      }
    EXPECT_EQ(r.exit_code, reported ? 5 : 0) << log << r.err;
    const bool counted = !std::regex_search(log, std::regex("Records with failed writes +0\n"));
    EXPECT_EQ(counted, reported) << log;
  }
  // Every kind of refused write was met, so the loop covered them all.
  EXPECT_EQ(seen, std::set<std::string>(kinds.begin(), kinds.end()));
}

// Safe mode writes nothing, so nothing can be refused.
TEST(E2eExitCode, SafeModeEndsWithZero) {
  Bbs bbs;
  writing_area(bbs);
  RunResult r = bbs.run({"/A1", "/D", "/Z", "/o", "/w", "/h", "/Y", "/e", "/x", "/t", "/F"},
                        {{"ZAN_TEST_FAULT", "1:fail"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
}
