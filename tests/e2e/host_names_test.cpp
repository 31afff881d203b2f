// Host file names that are not plain ASCII: a record's CP437 name finds its
// file written in CP437 or in UTF-8 (as V_HOSTNAMES allows), two host files
// of one name leave the record alone, and the lost-file list names files in
// CP437, names those that can be no DOS name, and never lists the BBS's
// own files.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/e2e/bbs.h"

namespace {

const std::string kArea1Subject1 = "\nArea:   1    Subject:   1\n";

const std::vector<std::string> kNight = {"/V", "/A1", "/S1", "/D", "/Z", "/O", "/w", "/h", "/y", "/e", "/x", "/T", "/k", "/f"};

// The record's name: É in CP437.
const std::string kCafe = "CAF\x90.ZIP";
const std::string kCafeUtf8 = "CAF\xC3\x89.ZIP";

}  // namespace

TEST(E2eHostNames, Cp437AndUtf8NamesUnderEachForm) {
  enum Verdict { found, offline, ambiguous };
  struct Case {
    const char* form;  // V_HOSTNAMES, "" unset
    std::vector<std::string> on_disk;
    std::string record;
    Verdict verdict;
    std::string lost;  // the lost-file list
    bool not_dos;      // a "cannot be a DOS name" line for the raw CP437 file
  } cases[] = {
      {"", {kCafeUtf8}, kCafe, found, "", false},
      {"", {"CAF\x90.ZIP"}, kCafe, found, "", false},
      {"", {kCafeUtf8, "CAF\x90.ZIP"}, kCafe, ambiguous, "", false},
      {"", {"game.zip", "GAME.ZIP"}, "GAME.ZIP", ambiguous, "", false},
      {"", {kCafeUtf8}, kCafeUtf8, found, "", false},  // its bytes, read as CP437, are a name too
      {"cp437", {kCafeUtf8}, kCafe, offline, "\nC:\\FILES\\A\\" + kCafeUtf8, false},
      {"cp437", {"CAF\x90.ZIP"}, kCafe, found, "", false},
      {"cp437", {kCafeUtf8, "CAF\x90.ZIP"}, kCafe, found, "\nC:\\FILES\\A\\" + kCafeUtf8, false},
      {"utf8", {kCafeUtf8}, kCafe, found, "", false},
      {"utf8", {"CAF\x90.ZIP"}, kCafe, offline, "", true},
      {"utf8", {kCafeUtf8, "CAF\x90.ZIP"}, kCafe, found, "", true},
      {"utf8", {kCafeUtf8}, kCafeUtf8, offline, "\nC:\\FILES\\A\\" + kCafe, false},
  };
  for (const Case& c : cases) {
    std::string trace = std::string("V_HOSTNAMES=") + c.form + " record " + c.record + " on disk:";
    for (const std::string& n : c.on_disk) trace += " " + n;
    SCOPED_TRACE(trace);
    Bbs bbs;
    bbs.add_file(c.record, 1, 1, "1995-06-01", "C:\\FILES\\A", 10, 1);
    bbs.add_file("OTHER.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\A", 10, 2);  // the directory is never empty
    bbs.disk_file("FILES/A/OTHER.ZIP", 10, utc(1995, 6, 1));
    for (const std::string& n : c.on_disk) bbs.disk_file("FILES/A/" + n, 10, utc(1996, 1, 1));
    bbs.create();

    RunResult r = bbs.run(kNight, {{"V_HOSTNAMES", c.form}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string head = line_head(c.record, 10, "06/01/95");
    std::string log = kArea1Subject1;
    if (c.verdict == found) log += head + changed_text("01/01/96", -1, false, false) + "\n";
    if (c.verdict == offline) log += head + "FILE OFFLINE\n";
    if (c.verdict == ambiguous) log += head + "NOT CHANGED - 2 HOST FILES HAVE THIS NAME in C:\\FILES\\A\\\n";
    if (c.not_dos) log += "cannot be a DOS name: C:\\FILES\\A\\CAF\x90.ZIP\n";
    EXPECT_EQ(bbs.log(), log);
    if (c.verdict != ambiguous) {
      EXPECT_EQ(read_file(bbs.home() + "/ZANCHK.LST"), c.lost);
    }

    const json record = bbs.files().at("1/" + c.record);
    EXPECT_EQ(record["location"], c.verdict == offline ? "OFFLINE" : "C:\\FILES\\A");
    EXPECT_EQ(record["upload_date"], c.verdict == found ? "1996-01-01" : "1995-06-01");
    const std::string whole = bbs.whole_log();
    const std::string label = "  Left alone, name ambiguous ";
    size_t at = whole.find(label);
    EXPECT_EQ(at == std::string::npos ? 0 : std::stol(whole.substr(at + label.size())), c.verdict == ambiguous ? 1 : 0)
        << whole;
  }
}

TEST(E2eHostNames, BadSettingIsRefused) {
  Bbs bbs;
  bbs.create();
  RunResult r = bbs.run(kNight, {{"V_HOSTNAMES", "latin1"}});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "zanchk: bad value in V_HOSTNAMES=\"latin1\": host names are read as cp437, utf8 or both\n"
                   "Try \"zanchk --help\".\n");
  EXPECT_FALSE(path_exists(bbs.home() + "/ZANCHK.LOG"));
}

// A drive walked whole and pre-loaded holds the ZAN directory, zanchk's own
// directory (V_HOME) and a file area: the lost-file list has only the file
// area's stray files, the UTF-8 one in CP437, and the file that can be no
// DOS name is named once, on the console and in the log.
TEST(E2eHostNames, LostFileListHasNoOwnFilesAndNamesWhatCanBeNoDosName) {
  Bbs bbs;
  const std::string own = bbs.on_c("ZANCHK");
  write_file(own + "/DIRS.TXT", "C\n");
  write_file(own + "/KEYWORDS.XCL", "THE\n");
  write_file(own + "/ZANCHK.XCL", "");
  write_file(bbs.main_dir() + "/FILES.DA~", "an old copy");
  bbs.add_file("KEEP.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\A", 10, 1);
  bbs.disk_file("FILES/A/KEEP.ZIP", 10, utc(1995, 6, 1));
  bbs.disk_file("FILES/A/STRAY.ZIP", 3, utc(1995, 6, 1));
  bbs.disk_file("FILES/A/caf\xC3\xA9.zip", 3, utc(1995, 6, 1));
  bbs.disk_file("FILES/A/Long name.zip", 3, utc(1995, 6, 1));
  bbs.create();

  std::vector<std::string> argv = {zanchk_binary(), "C:\\ZAN\\MAIN", "/PC:\\ZANCHK\\DIRS.TXT", "/R", "/L",
                                   "--report", own + "/REPORT.JSN"};
  argv = with(argv, kNight);
  auto env = bbs.run_env();
  env.push_back({"V_HOME", own});
  RunResult r = run_program(argv, env, bbs.tmp / "work");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file(own + "/ZANCHK.LST"), "\nC:\\FILES\\A\\CAF\x82.ZIP\nC:\\FILES\\A\\STRAY.ZIP");
  const std::string named = "cannot be a DOS name: C:\\FILES\\A\\Long name.zip\n";
  const std::string log = read_file(own + "/ZANCHK.LOG");
  EXPECT_EQ(without_summaries(log), kArea1Subject1 + named);
  size_t shown = r.err.find(named);
  EXPECT_NE(shown, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("cannot be a DOS name", shown + 1), std::string::npos) << r.err;
}
