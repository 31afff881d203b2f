// The long names of the switches through the real zanchk: a run named in
// long names does what the same run in letters does, and a bad long word
// stops the run before anything is read or written.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/bbs.h"

namespace {


std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Every question settled, in letters and in long names.
const std::vector<std::string> kLetters = {"/A1", "/VZ", "/D", "/Z", "/o", "/w", "/h", "/y", "/e", "/x", "/t"};
const std::vector<std::string> kLongNames = {
    "--areas=1",      "--exclude-volumes=z",    "--update-dates",     "--update-sizes",
    "--missing=delete", "--no-word-wrap",       "--no-filter-high-ascii", "--no-reindex-keywords",
    "--no-extract-diz", "--no-make-exclude-file", "--no-find-lost"};

}  // namespace

// The same run, once in letters and once in long names (and once with the
// long names in V_PARMS): the same console, the same filebase.
TEST(E2eLongNames, ARunInLongNamesIsTheRunInLetters) {
  struct Case {
    const char* what;
    std::vector<std::string> words;
    const char* v_parms;
  };
  const Case cases[] = {
      {"letters", joined(kLetters, {"/f"}), ""},
      {"long names", joined(kLongNames, {"--no-dry-run"}), ""},
      {"long names in V_PARMS", {"--no-dry-run"},
       "--areas=1 --exclude-volumes=z --update-dates --update-sizes --missing=delete --no-word-wrap "
       "--no-filter-high-ascii --no-reindex-keywords --no-extract-diz --no-make-exclude-file --no-find-lost"},
  };
  std::string console, files;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    changing_area(bbs);
    RunResult r = bbs.run(c.words, {{"V_PARMS", c.v_parms}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("(Y/n)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("FILE DELETED"), std::string::npos) << r.err;
    std::string dump;
    for (const auto& [key, record] : bbs.files()) dump += key + " " + record.dump() + "\n";
    std::string shown = without_summaries(r.err);
    if (console.empty()) {
      console = shown, files = dump;
      continue;
    }
    EXPECT_EQ(shown, console);
    EXPECT_EQ(dump, files);
  }
}

// A long word that is not valid: one line naming it and why, the hint,
// exit code 2, the filebase as it was and no log.
TEST(E2eLongNames, BadLongWordStopsBeforeAnything) {
  struct Case {
    std::vector<std::string> words;
    const char* v_parms;
    std::string why;
  };
  const Case cases[] = {
      {{"--update-dates=yes"}, "", "unknown switch \"--update-dates=yes\" (--update-dates takes no value)"},
      {{"--missing=keep"}, "", "bad value in \"--missing=keep\": --missing is offline or delete"},
      {{"--areas=1,1"}, "", "bad value in \"--areas=1,1\": area 1 is named twice"},
      {{"--no-all-areas"}, "", "unknown switch \"--no-all-areas\""},
      {{"--areas=all"}, "", "\"/A1\" and \"--areas=all\" together: name the areas or ask for all of them"},
      {{"--areas=1,2", "--subjects=3"}, "", "\"--subjects=3\" with \"--areas=1,2\": subjects can be named for one area only"},
      {{}, "--dry-run=no", "unknown switch \"--dry-run=no\" (--dry-run takes no value) in V_PARMS"},
  };
  Bbs bbs;
  changing_area(bbs);
  const std::string before = bbs.filebase_bytes();
  const std::string name = std::filesystem::path(zanchk_binary()).filename();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The bad word stands among the switches of a real run.
    RunResult r = bbs.run(joined(joined(kLetters, c.words), {"/f"}), {{"V_PARMS", c.v_parms}});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_EQ(r.err, name + ": " + c.why + "\nTry \"" + name + " --help\".\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(bbs.filebase_bytes(), before);
    EXPECT_FALSE(std::filesystem::exists(bbs.home() + "/ZANCHK.LOG"));
  }
}

// --help lists the long names beside the letters.
TEST(E2eLongNames, HelpListsTheLongNames) {
  Bbs bbs;
  RunResult r = bbs.run({"--help"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  for (const char* part : {"/D  /d", "--update-dates  --no-update-dates", "--missing=offline|delete", "--dry-run",
                           "--areas=n[,n...]", "--report FILE  --report=FILE", "--import DIR  --import=DIR",
                           "--template SERIAL  --template=SERIAL", "--purge-offline  --no-purge-offline"})
    EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
  // A switch that takes the next word takes only that one: --help after it is still a help request.
  RunResult after = bbs.run({"--import", "C:\\FILES\\UP", "--help"});
  EXPECT_EQ(after.exit_code, 0) << after.err;
  EXPECT_EQ(after.out, r.out);
}
