// The real zanchk on real filebases and directory trees: verdicts, log lines,
// what lands in FILES and FILEKEY, and that every changed filebase stays sound.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/e2e/bbs.h"

namespace {

const std::string kArea1Subject1 = "\nArea:   1    Subject:   1\n";
const std::string kArea1Subject2 = "\nArea:   1    Subject:   2\n";

std::string desc_of(const std::map<std::string, json>& files, const std::string& key, const char* field) {
  auto it = files.find(key);
  if (it == files.end()) return "<no record " + key + ">";
  const json& v = it->second[field];
  return v.is_string() ? v.get<std::string>() : v.dump();
}

// Area 1, subject 1: one record for each verdict of a plain run, and a file
// of area 2 that shares a keyword with the missing one.
void standard_area(Bbs& bbs) {
  bbs.add_file("BIG.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\A", 1234567890, 1);
  bbs.disk_file("FILES/A/BIG.ZIP", 10, utc(1995, 6, 1));
  bbs.add_file("KEEP.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\A", 100, 2);
  bbs.disk_file("FILES/A/KEEP.ZIP", 100, utc(1995, 6, 1, 23, 59, 58));  // same day, other time
  bbs.add_file("MISSING.ZIP", 1, 1, "1994-02-03", "C:\\FILES\\A", 50, 3);
  bbs.add_keyword(1, 1, 3, "GONE");
  bbs.add_keyword(1, 1, 3, "LOST");
  bbs.add_file("OTHER.ZIP", 2, 1, "1994-02-03", "C:\\FILES\\B", 50, 4);
  bbs.add_keyword(2, 1, 4, "LOST");
  bbs.disk_file("FILES/B/OTHER.ZIP", 50, utc(1994, 2, 3));
  bbs.add_file("MOVED.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\A", 200, 5);
  bbs.disk_file("FILES/B/MOVED.ZIP", 200, utc(1995, 6, 1));
  bbs.add_file("OFF.ZIP", 1, 1, "1993-01-01", "offline", 70, 6);
  bbs.add_file("REDATE.ZIP", 1, 1, "1990-01-01", "C:\\FILES\\A", 100, 7);
  bbs.disk_file("FILES/A/REDATE.ZIP", 100, utc(1995, 7, 4, 10));
}

const std::vector<std::string> kPlain = {"/A1", "/D", "/Z", "/w", "/h", "/y", "/e", "/x", "/t", "/k", "/l", "/f"};

}  // namespace

// Every verdict of a plain run, for both treatments of a missing file.
TEST(E2eVerify, VerdictsLogAndRecords) {
  for (bool offline : {true, false}) {
    SCOPED_TRACE(offline ? "/O" : "/o");
    Bbs bbs;
    standard_area(bbs);
    bbs.create();
    RunResult r = bbs.run(with(kPlain, {offline ? "/O" : "/o"}));
    ASSERT_EQ(r.exit_code, 0) << r.err;

    const std::string missing_verdict = offline ? "FILE OFFLINE" : "FILE DELETED";
    const std::string expected_log =
        kArea1Subject1 + line_head("BIG.ZIP", 1234567890, "06/01/95") + changed_text("", 10, false, false) + "\n" +
        line_head("MISSING.ZIP", 50, "02/03/94") + missing_verdict + "\n" +
        line_head("MOVED.ZIP", 200, "06/01/95") + changed_text("", -1, true, false) + " -> C:\\FILES\\B\n" +
        line_head("REDATE.ZIP", 100, "01/01/90") + changed_text("07/04/95", -1, false, false) + "\n";
    // BIG.ZIP's 10-digit size widens its head by one column; subjects 2 and
    // 3 hold no record and are stepped over.
    EXPECT_EQ(bbs.log(), expected_log);

    // Logged records stay on screen with their verdict.
    auto screen = screen_lines(r.err);
    auto on_screen = [&](const std::string& line) {
      std::string trimmed = line;
      while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
      return std::find(screen.begin(), screen.end(), trimmed) != screen.end();
    };
    EXPECT_TRUE(on_screen(line_head("MISSING.ZIP", 50, "02/03/94") + missing_verdict)) << r.err;
    EXPECT_TRUE(on_screen(line_head("MOVED.ZIP", 200, "06/01/95") + changed_text("", -1, true, false) +
                          " -> C:\\FILES\\B"))
        << r.err;

    auto files = bbs.files();
    EXPECT_EQ(desc_of(files, "1/BIG.ZIP", "size"), "10");
    EXPECT_EQ(desc_of(files, "1/BIG.ZIP", "upload_date"), "1995-06-01");
    EXPECT_EQ(desc_of(files, "1/KEEP.ZIP", "upload_date"), "1995-06-01");
    EXPECT_EQ(desc_of(files, "1/MOVED.ZIP", "location"), "C:\\FILES\\B");
    EXPECT_EQ(desc_of(files, "1/OFF.ZIP", "location"), "offline");
    EXPECT_EQ(desc_of(files, "1/REDATE.ZIP", "upload_date"), "1995-07-04");
    EXPECT_EQ(desc_of(files, "1/REDATE.ZIP", "location"), "C:\\FILES\\A");
    if (offline) {
      EXPECT_EQ(desc_of(files, "1/MISSING.ZIP", "location"), "OFFLINE");
      EXPECT_EQ(desc_of(files, "1/MISSING.ZIP", "upload_date"), "1994-02-03");
      EXPECT_EQ(bbs.keywords_of(3), (std::vector<std::string>{"GONE", "LOST"}));
    } else {
      EXPECT_EQ(files.count("1/MISSING.ZIP"), 0u);
      EXPECT_TRUE(bbs.keywords_of(3).empty());
    }
    EXPECT_EQ(files.size(), offline ? 7u : 6u);
    EXPECT_EQ(bbs.keywords_of(4), std::vector<std::string>{"LOST"});  // another file's record of the same word
    EXPECT_EQ(bbs.check(), "");
  }
}

// Safe mode: the filebase stays byte for byte, while log and screen are
// those of the real run that follows.
TEST(E2eVerify, SafeModeChangesNothingButShowsEverything) {
  Bbs bbs;
  standard_area(bbs);
  for (json& f : bbs.desc["files"]) {
    if (f["name"] == "KEEP.ZIP") {
      f["description"] = "two  words";
      f["short_description"] = "Keeper utility";
    }
  }
  bbs.create();
  const std::string before = bbs.filebase_bytes();
  const std::vector<std::string> switches = {"/A1", "/S1", "/D", "/Z", "/o", "/W", "/h", "/Y", "/e", "/x", "/t"};

  RunResult safe = bbs.run(with(switches, {"/F"}));
  ASSERT_EQ(safe.exit_code, 0) << safe.err;
  EXPECT_NE(safe.err.find("\n\nOperating in \"safe\" mode.  Changes will NOT be written to filebase.\n\n"),
            std::string::npos);
  EXPECT_EQ(bbs.filebase_bytes(), before);
  const std::string safe_log = bbs.log();
  EXPECT_NE(safe_log.find(line_head("MISSING.ZIP", 50, "02/03/94") + "FILE DELETED\n"), std::string::npos);
  EXPECT_NE(safe_log.find(line_head("KEEP.ZIP", 100, "06/01/95") + changed_text("", -1, false, true, false, true)),
            std::string::npos)
      << safe_log;

  RunResult real = bbs.run(with(switches, {"/f"}));
  ASSERT_EQ(real.exit_code, 0) << real.err;
  EXPECT_EQ(bbs.log().substr(safe_log.size()), safe_log);
  auto visible = [](const std::string& console) {
    std::vector<std::string> out;
    for (auto& l : screen_lines(console))
      if (!l.empty() && l.find("Operating in \"safe\" mode") == std::string::npos) out.push_back(l);
    return out;
  };
  EXPECT_EQ(visible(without_summaries(real.err)), visible(without_summaries(safe.err)));

  auto files = bbs.files();
  EXPECT_EQ(files.count("1/MISSING.ZIP"), 0u);
  EXPECT_EQ(desc_of(files, "1/KEEP.ZIP", "description"), "two words");
  EXPECT_EQ(bbs.keywords_of(2), (std::vector<std::string>{"KEEPER", "UTILITY"}));
  EXPECT_EQ(bbs.check(), "");
}

// A directory of 24 characters with its backslash is stored, one of 25 is not.
TEST(E2eVerify, PathTooLong) {
  Bbs bbs;
  bbs.param_lines({"C"});  // walk the whole drive
  bbs.add_file("EDGE24.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\A", 10);
  bbs.disk_file("FILES/ABCDEFGH/ABCDE/EDGE24.ZIP", 10, utc(1995, 6, 1));
  bbs.add_file("EDGE25.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\A", 10);
  bbs.disk_file("FILES/ABCDEFGH/ABCDEF/EDGE25.ZIP", 10, utc(1995, 6, 1));
  make_dirs(bbs.on_c("FILES/A"));
  bbs.create();
  RunResult r = bbs.run(with(kPlain, {"/S1", "/o"}));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(bbs.log(), kArea1Subject1 + line_head("EDGE24.ZIP", 10, "06/01/95") + changed_text("", -1, true, false) +
                           " -> C:\\FILES\\ABCDEFGH\\ABCDE" +
                           "\n" + line_head("EDGE25.ZIP", 10, "06/01/95") + "NOT CHANGED - PATH TOO LONG\n");
  auto files = bbs.files();
  EXPECT_EQ(desc_of(files, "1/EDGE24.ZIP", "location"), "C:\\FILES\\ABCDEFGH\\ABCDE");
  EXPECT_EQ(desc_of(files, "1/EDGE25.ZIP", "location"), "C:\\FILES\\A");
  EXPECT_EQ(bbs.check(), "");
}

// Records on an excluded volume, or with no location, are never touched and
// get no exclude line.
TEST(E2eVerify, ExcludedVolume) {
  Bbs bbs;
  make_dirs(bbs.tmp / "d/CDROM");
  bbs.add_file("CD1.ZIP", 1, 1, "1990-01-01", "D:\\CDROM", 10);
  bbs.add_file("NOLOC.ZIP", 1, 1, "1990-01-01", "", 10);
  bbs.add_file("X.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\A", 10);
  bbs.disk_file("FILES/A/X.ZIP", 10, utc(1995, 6, 1));
  bbs.create();
  const std::string before = bbs.filebase_bytes();
  RunResult r = bbs.run({"/A1", "/S1", "/vd", "/D", "/Z", "/o", "/W", "/H", "/Y", "/e", "/X", "/t", "/f"},
                        {{"V_DRIVES", "C=" + bbs.drive_c() + ";D=" + bbs.tmp / "d"}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(bbs.log(), kArea1Subject1);
  EXPECT_EQ(bbs.filebase_bytes(), before);
  EXPECT_EQ(read_file(bbs.home() + "/ZANCHK.XCL"), "X.ZIP 1 1 P\n");
}

// Exclusion flags S, D and L leave the file unsearched (never OFFLINE or
// deleted, date kept) while its description is still reformatted; a name
// alone excludes everything; /X adds lines only for unlisted records.
TEST(E2eVerify, ExcludeFileFlags) {
  Bbs bbs;
  const std::string xcl =
      "SFLAG.ZIP 1 1 S\n"
      "dflag.zip 1 d\n"
      "LFLAG.ZIP L\n"
      "ALL.ZIP\n"
      "NOP.ZIP 1 1 Q\n";
  write_file(bbs.home() + "/ZANCHK.XCL", xcl);
  for (const char* name : {"SFLAG.ZIP", "DFLAG.ZIP", "LFLAG.ZIP", "ALL.ZIP", "NOP.ZIP"})
    bbs.add_file(name, 1, 1, "1990-01-01", "C:\\FILES\\A", 10)["description"] = "two  words";
  bbs.add_file("NEW.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\A", 10)["description"] = "two  words";
  bbs.disk_file("FILES/A/NEW.ZIP", 10, utc(1995, 6, 1));
  bbs.create();
  RunResult r = bbs.run({"/A1", "/S1", "/D", "/Z", "/o", "/W", "/h", "/y", "/e", "/X", "/t", "/f"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string wrapped = changed_text("", -1, false, false, false, true) + "\n";
  EXPECT_EQ(bbs.log(), kArea1Subject1 + line_head("DFLAG.ZIP", 10, "01/01/90") + wrapped +
                           line_head("LFLAG.ZIP", 10, "01/01/90") + wrapped + line_head("NEW.ZIP", 10, "06/01/95") +
                           wrapped + line_head("NOP.ZIP", 10, "01/01/90") + "FILE DELETED\n" +
                           line_head("SFLAG.ZIP", 10, "01/01/90") + wrapped);
  EXPECT_EQ(read_file(bbs.home() + "/ZANCHK.XCL"), xcl + "NEW.ZIP 1 1 P\n");
  auto files = bbs.files();
  for (const char* name : {"SFLAG.ZIP", "DFLAG.ZIP", "LFLAG.ZIP"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(desc_of(files, std::string("1/") + name, "location"), "C:\\FILES\\A");
    EXPECT_EQ(desc_of(files, std::string("1/") + name, "upload_date"), "1990-01-01");
    EXPECT_EQ(desc_of(files, std::string("1/") + name, "description"), "two words");
  }
  EXPECT_EQ(desc_of(files, "1/ALL.ZIP", "description"), "two  words");
  EXPECT_EQ(files.count("1/NOP.ZIP"), 0u);
  EXPECT_EQ(bbs.check(), "");
}

// Directories loaded for one subject help the next only with /K; the
// subjects run in the order given.
TEST(E2eVerify, SubjectsAndKeepInfo) {
  struct Case {
    std::vector<std::string> switches;
    std::string headers;  // the Area lines, in order (subject 3 holds no record: none)
    bool found;           // S2.ZIP found in the directory subject 1 loaded
  };
  const Case cases[] = {
      {{"/K"}, kArea1Subject1 + kArea1Subject2, true},
      {{"/k"}, kArea1Subject1 + kArea1Subject2, false},
      {{"/K", "/S2,1"}, kArea1Subject2 + kArea1Subject1, false},
      {{"/k", "/L"}, kArea1Subject1 + kArea1Subject2, true},  // pre-load keeps directories too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.switches.back());
    Bbs bbs;
    bbs.param_lines({"C:\\FILES\\B"});  // the directory of subject 1 is not listed
    bbs.add_file("S1.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\S1", 10);
    bbs.disk_file("FILES/S1/S1.ZIP", 10, utc(1995, 6, 1));
    bbs.add_file("S2.ZIP", 1, 2, "1995-06-01", "C:\\FILES\\GONE", 10);
    bbs.disk_file("FILES/S1/S2.ZIP", 10, utc(1995, 6, 1));
    bbs.create();
    // C:\FILES\GONE is no more: its record is only marked OFFLINE when asked.
    RunResult r = bbs.run(with({"/A1", "/D", "/Z", "/O", "/w", "/h", "/y", "/e", "/x", "/t", "/l", "/f",
                                "--remove-missing-dirs"},
                               c.switches));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string s2 = line_head("S2.ZIP", 10, "06/01/95") +
                           (c.found ? changed_text("", -1, true, false) + " -> C:\\FILES\\S1" : std::string("FILE OFFLINE")) +
                           "\n";
    std::string expected = c.headers;
    expected.insert(expected.find("Subject:   2\n") + 13, s2);
    EXPECT_EQ(bbs.log(), expected);
    EXPECT_EQ(desc_of(bbs.files(), "1/S2.ZIP", "location"), c.found ? "C:\\FILES\\S1" : "OFFLINE");
    EXPECT_EQ(bbs.check(), "");
  }
}

// A drive that is not mapped, or whose mapped root is missing, never makes
// its files missing: the records stay as they are, with one warning per drive.
TEST(E2eVerify, UnavailableDrivesLeaveRecordsAlone) {
  Bbs bbs;
  bbs.add_file("E1.ZIP", 1, 1, "1990-01-01", "E:\\FILES", 10);
  bbs.add_file("E2.ZIP", 1, 1, "1990-01-01", "E:\\FILES", 10);
  bbs.add_file("F1.ZIP", 1, 1, "1990-01-01", "F:\\X", 10);
  bbs.add_file("F2.ZIP", 1, 1, "1990-01-01", "F:\\Y", 10);
  bbs.create();
  const std::string before = bbs.filebase_bytes();
  RunResult r = bbs.run(with(kPlain, {"/S1", "/o"}), {{"V_DRIVES", "C=" + bbs.drive_c() + ";F=" + bbs.tmp / "nof"}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(bbs.filebase_bytes(), before);
  EXPECT_EQ(bbs.log(), kArea1Subject1 + "Drive E: is not available; its records are left unchanged.\n" +
                           "Drive F: is not available; its records are left unchanged.\n");
  for (char d : {'E', 'F'}) {
    std::string warn = std::string("Drive ") + d + ": is not available";
    size_t at = r.err.find(warn);
    EXPECT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(warn, at + 1), std::string::npos) << "warned twice about " << d;
  }
  EXPECT_EQ(r.err.find("FILE DELETED"), std::string::npos);
}

// The records of an unavailable drive are left exactly as they are, also
// when word-wrapping and keyword re-indexing would otherwise change them:
// the warning says so, and the walk keeps its word.
TEST(E2eVerify, UnavailableDriveRecordsKeepDescriptionAndKeywords) {
  Bbs bbs;
  json& e1 = bbs.add_file("E1.ZIP", 1, 1, "1990-01-01", "E:\\FILES", 10, 1);
  e1["description"] = "two  words";
  e1["short_description"] = "Chess engine";
  bbs.add_keyword(1, 1, 1, "OLD");
  bbs.create();
  const std::string before = bbs.filebase_bytes();
  RunResult r = bbs.run_on_terminal({"/A1", "/S1", "/D", "/Z", "/o", "/W", "/h", "/Y", "/e", "/x", "/t", "/k", "/l", "/f"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(bbs.filebase_bytes(), before);
  EXPECT_EQ(bbs.log(), kArea1Subject1 + "Drive E: is not available; its records are left unchanged.\n");
  auto screen = screen_lines(r.err);
  EXPECT_NE(std::find(screen.begin(), screen.end(), line_head("E1.ZIP", 10, "01/01/90") + "NOT CHANGED"), screen.end())
      << r.err;
}

// /W word-wraps enhanced descriptions to 70 columns with "\n\r" between
// lines; /H drops everything but printable ASCII while doing so.
TEST(E2eVerify, ReformatDescriptions) {
  const std::string word = "ABCDEFGHI";
  std::string ten_words, first_line;
  for (int i = 0; i < 10; i++) ten_words += (i ? " " : "") + word;
  for (int i = 0; i < 7; i++) first_line += (i ? " " : "") + word;
  const std::string long_wrapped = first_line + "\n\r" + word + " " + word + " " + word;
  struct Case {
    const char* filter;
    std::string box;
  };
  const Case cases[] = {{"/H", "Great game for two players"}, {"/h", "\xBA Great game\xBA for two players"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    Bbs bbs;
    bbs.add_file("BOX.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\A", 10)["description"] =
        "\xBA Great game\xBA\r\nfor two players";
    bbs.add_file("LONG.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\A", 10)["description"] = ten_words;
    bbs.add_file("OFF.ZIP", 1, 1, "1995-06-01", "OffLine", 10)["description"] = "two  words";
    bbs.add_file("SAME.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\A", 10)["description"] = "Already fine.";
    for (const char* name : {"BOX.ZIP", "LONG.ZIP", "SAME.ZIP"})
      bbs.disk_file(std::string("FILES/A/") + name, 10, utc(1995, 6, 1));
    bbs.create();
    RunResult r = bbs.run({"/A1", "/S1", "/d", "/z", "/o", "/W", c.filter, "/y", "/e", "/x", "/t", "/f"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Reformatting alone is marked DESC, for an OFFLINE record too.
    const std::string wrapped = changed_text("", -1, false, false, false, true) + "\n";
    EXPECT_EQ(bbs.log(), kArea1Subject1 + line_head("BOX.ZIP", 10, "06/01/95") + wrapped +
                             line_head("LONG.ZIP", 10, "06/01/95") + wrapped + line_head("OFF.ZIP", 10, "06/01/95") +
                             wrapped);
    auto files = bbs.files();
    EXPECT_EQ(desc_of(files, "1/BOX.ZIP", "description"), c.box);
    EXPECT_EQ(desc_of(files, "1/LONG.ZIP", "description"), long_wrapped);
    EXPECT_EQ(desc_of(files, "1/OFF.ZIP", "description"), "two words");
    EXPECT_EQ(desc_of(files, "1/OFF.ZIP", "location"), "OFFLINE");  // rewritten from the upper-cased copy
    EXPECT_EQ(desc_of(files, "1/SAME.ZIP", "description"), "Already fine.");
    EXPECT_EQ(bbs.check(), "");
  }
}

// /T lists the files of the directories looked at that no record matched:
// most recently used directory first, names in order; a second run appends.
TEST(E2eVerify, LostFileList) {
  Bbs bbs;
  bbs.add_file("A1.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\A", 10);
  bbs.add_file("B1.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\B", 10);
  bbs.disk_file("FILES/A/A1.ZIP", 10, utc(1995, 6, 1));
  bbs.disk_file("FILES/A/LOSTA2.TXT", 1, utc(1995, 6, 1));
  bbs.disk_file("FILES/A/LOSTA1.TXT", 1, utc(1995, 6, 1));
  bbs.disk_file("FILES/A/.hidden", 1, utc(1995, 6, 1));
  bbs.disk_file("FILES/B/B1.ZIP", 10, utc(1995, 6, 1));
  bbs.disk_file("FILES/B/lostb.txt", 1, utc(1995, 6, 1));
  bbs.disk_file("FILES/C/NEVER.TXT", 1, utc(1995, 6, 1));  // no record looks here
  bbs.create();
  const std::string once = "\nC:\\FILES\\B\\LOSTB.TXT\nC:\\FILES\\A\\LOSTA1.TXT\nC:\\FILES\\A\\LOSTA2.TXT";
  for (const std::string& expected : {once, once + once}) {
    RunResult r = bbs.run({"/A1", "/S1", "/D", "/Z", "/o", "/w", "/h", "/y", "/e", "/x", "/T", "/f"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("\nLooking for lost files   "), std::string::npos);
    EXPECT_EQ(read_file(bbs.home() + "/ZANCHK.LST"), expected);
  }
}

// A rewrite or delete that the disk refuses (here: no file may grow past
// 4 KB, so neither the journal nor the files can take the group) ends the
// run with code 1 and a message on the console and in the log, after the
// record's own line; the filebase is left byte for byte as it was, with no
// journal, and a record that could not be deleted keeps its keywords.
TEST(E2eVerify, RefusedWritesEndTheRunAndLeaveTheFilebaseAsItWas) {
  std::string long_text;
  for (int i = 0; i < 195; i++) long_text += (i ? " " : "") + std::string("ABCDEFGHI");  // grows when wrapped
  struct Case {
    const char* what;
    const char* location;
    bool on_disk;
    std::string description;
    std::vector<std::string> switches;
    std::string verdict;
  };
  const Case cases[] = {
      {"rewrite of a found file", "C:\\FILES\\A", true, long_text, {"/o", "/W"},
       changed_text("", -1, false, false, false, true)},
      {"delete of a missing file", "C:\\FILES\\A", false, "short", {"/o", "/w"}, "FILE DELETED"},
      {"rewrite of a missing file as OFFLINE", "C:\\FILES\\A", false, long_text, {"/O", "/W"}, "FILE OFFLINE"},
      {"rewrite of an OFFLINE record", "OFFLINE", false, long_text, {"/O", "/W"},
       changed_text("", -1, false, false, false, true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    json& f = bbs.add_file("BIG.ZIP", 1, 1, "1995-06-01", c.location, 10, 1);
    f["description"] = c.description;
    f["short_description"] = "Big file";
    bbs.add_keyword(1, 1, 1, "BIG");
    if (c.on_disk) bbs.disk_file("FILES/A/BIG.ZIP", 10, utc(1995, 6, 1));
    bbs.disk_file("FILES/A/OTHER.TXT", 1, utc(1995, 6, 1));  // the directory is there, only BIG.ZIP may be gone
    bbs.create();
    const std::string before = bbs.filebase_bytes();
    RunResult r = run_with_file_limit(
        bbs, with({"/A1", "/S1", "/D", "/Z", "/h", "/y", "/e", "/x", "/t", "/k", "/l", "/f"}, c.switches), 4096);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    std::string line = line_head("BIG.ZIP", 10, "06/01/95") + c.verdict;
    const std::string log = bbs.log();
    EXPECT_EQ(log.rfind(kArea1Subject1 + line + "\nCan't write the filebase: cannot write the journal ", 0), 0u) << log;
    EXPECT_NE(r.err.find("The updates since the last commit are not written.  Aborting..."), std::string::npos);
    while (line.back() == ' ') line.pop_back();
    auto screen = screen_lines(r.err);
    EXPECT_NE(std::find(screen.begin(), screen.end(), line), screen.end()) << r.err;
    EXPECT_EQ(bbs.filebase_bytes(), before);
    EXPECT_FALSE(path_exists(bbs.main_dir() + "/FILEBASE.JNL"));
    EXPECT_EQ(bbs.files().count("1/BIG.ZIP"), 1u);
    EXPECT_EQ(bbs.keywords_of(1), std::vector<std::string>{"BIG"});
  }
}

// A record too long for the 2204-byte read buffer is shown and logged as not
// changed, with the store's code, and never rewritten; one whose description
// of 2047 characters fills the buffer exactly is read and updated as usual,
// and the walk goes on after both.
TEST(E2eVerify, RecordTooLongToReadIsLeftAlone) {
  Bbs bbs;
  bbs.add_file("EXACT.ZIP", 1, 1, "1990-06-01", "C:\\FILES\\A", 10)["description"] = std::string(2047, 'B');
  bbs.add_file("HUGE.ZIP", 1, 1, "1990-06-01", "C:\\FILES\\A", 10)["description"] = std::string(2100, 'A');
  bbs.add_file("NEXT.ZIP", 1, 1, "1990-06-01", "C:\\FILES\\A", 10);
  for (const char* name : {"EXACT.ZIP", "HUGE.ZIP", "NEXT.ZIP"})
    bbs.disk_file(std::string("FILES/A/") + name, 10, utc(1995, 6, 1));
  bbs.create();
  RunResult r = bbs.run_on_terminal(with(kPlain, {"/S1", "/o"}));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string dated = changed_text("06/01/95", -1, false, false) + "\n";
  EXPECT_EQ(bbs.log(), kArea1Subject1 + line_head("EXACT.ZIP", 10, "06/01/90") + dated +
                           line_head("HUGE.ZIP", 10, "06/01/90") + "NOT CHANGED - CAN'T READ RECORD (error 153)\n" +
                           line_head("NEXT.ZIP", 10, "06/01/90") + dated);
  auto screen = screen_lines(r.err);
  EXPECT_NE(std::find(screen.begin(), screen.end(),
                      line_head("HUGE.ZIP", 10, "06/01/90") + "NOT CHANGED - CAN'T READ RECORD"),
            screen.end())
      << r.err;
  auto files = bbs.files();
  EXPECT_EQ(desc_of(files, "1/HUGE.ZIP", "upload_date"), "1990-06-01");
  EXPECT_EQ(desc_of(files, "1/HUGE.ZIP", "description"), std::string(2100, 'A'));
  EXPECT_EQ(desc_of(files, "1/EXACT.ZIP", "upload_date"), "1995-06-01");
  EXPECT_EQ(desc_of(files, "1/EXACT.ZIP", "description"), std::string(2047, 'B'));
  EXPECT_EQ(bbs.check(), "");
}
