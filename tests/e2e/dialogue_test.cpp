// The dialogue through the real zanchk: which questions a run asks, how the
// answers on standard input decide the options, the end of input, and the
// batch file that saves the switches for a later run.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "tests/e2e/bbs.h"

namespace {

const char kScan[] = "Partition to scan (ENTER alone to end): ";
const char kExclude[] = "Partition to exclude from update (ENTER alone to end): ";
const char kArea[] = "Area to verify: ";
const char kSubject[] = "Subject to update (ENTER alone to end list): ";
const char kDates[] = "Update file dates? (Y/n) ";
const char kSizes[] = "Update file sizes? (Y/n) ";
const char kDelete[] = "\nDelete files not found? (Y/n) ";
const char kWrap[] = "\nReformat enhanced descriptions? (Y/n) ";
const char kFilter[] = "\nFilter High ASCII from descriptions? (Y/n) ";
const char kReindex[] = "\nRe-do keyword indexing? (y/N) ";
const char kPreload[] = "\nPre-load keywords? (y/N) ";
const char kMaxKeywords[] = "\nMaximum number of keywords per file: (10) ";
const char kDiz[] = "\nExtract FILE_ID.DIZ descriptions from ZIPs? (y/N) ";
const char kMakeExclude[] = "\nGenerate an exclude file? (Y/n) ";
const char kLost[] = "\n\nLook for \"lost\" files? (y/N) ";
const char kAppend[] = "\n[A]ppend to old list or create [N]ew list? (A/n) ";
const char kSafe[] = "\nUse \"safe\" mode? (y/N) ";
const char kSave[] = "\nWould you like to save these parameters to a batch file\nfor later reuse? (y/N) ";
const char kName[] = "\nBatch file name: ";
const char kOverwrite[] = "\nThat file already exists.  Overwrite it? (y/N) ";

const char* const kQuestions[] = {kScan,    kExclude, kArea,    kSubject,     kDates,   kSizes,
                                  kDelete,  kWrap,    kFilter,  kReindex,     kPreload, kMaxKeywords,
                                  kDiz,     kMakeExclude,       kLost,        kAppend,  kSafe,
                                  kSave,    kName,    kOverwrite};

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) n++;
  return n;
}

// Area 1 (subjects 1 and 2 in use of its 3): a file in place, one with an
// old date, one moved to another listed directory, one missing.
void small_area(Bbs& bbs) {
  bbs.add_file("KEEP.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\A", 100);
  bbs.disk_file("FILES/A/KEEP.ZIP", 100, utc(1995, 6, 1));
  bbs.add_file("REDATE.ZIP", 1, 1, "1990-01-01", "C:\\FILES\\A", 100);
  bbs.disk_file("FILES/A/REDATE.ZIP", 120, utc(1995, 7, 4));
  bbs.add_file("MOVED.ZIP", 1, 2, "1995-06-01", "C:\\FILES\\A", 200);
  bbs.disk_file("FILES/B/MOVED.ZIP", 200, utc(1995, 6, 1));
  bbs.add_file("MISSING.ZIP", 1, 2, "1994-02-03", "C:\\FILES\\A", 50);
  bbs.create();
}

// Every option settled by a switch: the default path, the parameter file,
// excluded volume Z and area 1 before the yes/no letters.
std::vector<std::string> settled(const Bbs& bbs) {
  return {zanchk_binary(), "C:\\ZAN\\MAIN", "/P" + bbs.home() + "/DIRS.TXT", "/r", "/VZ", "/A1", "/d",
          "/z", "/O", "/w", "/h", "/y", "/e", "/x", "/t", "/f"};
}

std::vector<std::string> without(std::vector<std::string> argv, const std::string& prefix) {
  argv.erase(std::remove_if(argv.begin() + 1, argv.end(),
                            [&](const std::string& a) { return a.rfind(prefix, 0) == 0; }),
             argv.end());
  return argv;
}

// Runs zanchk with the answers on standard input, after removing a batch
// file an earlier run saved.
RunResult talk(const Bbs& bbs, const std::vector<std::string>& argv, const std::string& answers) {
  std::filesystem::remove(bbs.tmp / "work/RUN.BAT");
  return run_program_input(answers, argv, bbs.run_env(), bbs.tmp / "work");
}

std::string saved(const Bbs& bbs, const std::string& name = "RUN.BAT") { return read_file(bbs.tmp / ("work/" + name)); }

// The switch words of a saved line after the program (blank-separated).
std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < line.size()) {
    size_t end = line.find(' ', at);
    if (end == std::string::npos) end = line.size();
    if (end > at) words.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

bool has_word(const std::string& line, const std::string& word) {
  auto words = words_of(line);
  return std::find(words.begin(), words.end(), word) != words.end();
}

}  // namespace

// Each switch left out asks exactly its own question (and then offers the
// batch file); with every switch given nothing is asked and no input is read.
TEST(E2eDialogue, OnlyUndecidedOptionsAreAsked) {
  Bbs bbs;
  small_area(bbs);
  struct Case {
    const char* left_out;
    std::vector<const char*> asked;
  };
  const Case cases[] = {
      {"", {}},
      {"/P", {kScan}},
      {"/V", {kExclude}},
      {"/A", {kArea, kSubject}},
      {"/d", {kDates}},
      {"/z", {kSizes}},
      {"/O", {kDelete}},
      {"/w", {kWrap}},
      {"/h", {kFilter}},
      {"/y", {kReindex}},
      {"/e", {kDiz}},
      {"/x", {kMakeExclude}},
      {"/t", {kLost}},
      {"/f", {kSafe}},
      {"/r", {}},  // the directory-list question belongs to the directory list, not the dialogue
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("left out: ") + c.left_out);
    std::vector<std::string> argv = *c.left_out ? without(settled(bbs), c.left_out) : settled(bbs);
    // Input that answers the question (ENTER alone) if one is asked; the
    // end of input then declines the batch file.
    RunResult r = talk(bbs, argv, std::string(c.left_out) == "/A" ? "1\n" : "\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<const char*> expected = c.asked;
    if (!expected.empty()) expected.push_back(kSave);
    for (const char* question : kQuestions) {
      bool wanted = std::find(expected.begin(), expected.end(), question) != expected.end();
      EXPECT_EQ(count(r.err, question), wanted ? 1u : 0u) << question;
    }
    EXPECT_NE(r.err.find("Performing cleanup"), std::string::npos);
  }
  // Settled: answers waiting on standard input are left unread.
  RunResult r = talk(bbs, settled(bbs), "y\nRUN\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(path_exists(bbs.tmp / "work/RUN.BAT"));
  EXPECT_EQ(r.err.find("ZANCHK can"), std::string::npos) << r.err;
}

// A whole dialogue: every explanation and prompt as the sysop sees them,
// and the saved line with the answers in the switch order.
TEST(E2eDialogue, WholeDialogueAndItsBatchFile) {
  Bbs bbs;
  small_area(bbs);
  const std::string answers =
      "c\n\n"          // scan drive C
      "c\nd\n\n"       // exclude C and D
      "1\n2\n1\n0\n"   // area 1, subjects 2 and 1, 0 ends the list
      "n\n\nn\nN\n\n"  // dates no, sizes yes, keep missing files OFFLINE, no wrap, filter
      "y\nY\n\n"       // re-index, pre-load, maximum keywords: empty gives 10
      "\nno\n"         // no FILE_ID.DIZ, no exclude file
      "y\nn\n"         // lost files, new list
      "y\n"            // safe mode
      "y\nRUN.TXT\n";  // save as RUN.TXT
  RunResult r = talk(bbs, {zanchk_binary(), "C:\\ZAN\\MAIN"}, answers);
  ASSERT_EQ(r.exit_code, 0) << r.err;

  const std::string transcript = read_file(std::string(ZAN_SOURCE_DIR) + "/tests/e2e/dialogue_transcript.txt");
  ASSERT_FALSE(transcript.empty());
  size_t start = r.err.find("\nZANCHK can search");
  ASSERT_NE(start, std::string::npos) << r.err;
  EXPECT_EQ(r.err.substr(start, transcript.size()), transcript);
  // The run goes on with the answers: subjects in the order typed, safe mode.
  size_t s2 = r.err.find("\nArea:   1    Subject:   2\n"), s1 = r.err.find("\nArea:   1    Subject:   1\n");
  EXPECT_TRUE(s2 != std::string::npos && s1 != std::string::npos && s2 < s1) << r.err;
  EXPECT_NE(r.err.find("Operating in \"safe\" mode"), std::string::npos);

  EXPECT_FALSE(path_exists(bbs.tmp / "work/RUN.TXT"));
  EXPECT_EQ(saved(bbs), zanchk_binary() +
                            " 'C:\\ZAN\\MAIN\\' /VCD /d /Z /w /H /e /O /R /T /x /l /K /F /YP10 /A1 /S2,1");
}

// The first character of an answer decides: (Y/n) is no only for n or N,
// (y/N) is yes only for y or Y; the delete question keeps files OFFLINE on no.
TEST(E2eDialogue, FirstCharacterOfTheAnswerDecides) {
  Bbs bbs;
  small_area(bbs);
  struct Case {
    const char* dates;   // answer to the (Y/n) dates question
    const char* remove;  // answer to the (Y/n) delete question
    const char* safe;    // answer to the (y/N) safe-mode question
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"", "", "", {"/D", "/o", "/f"}},
      {"n", "N", "y", {"/d", "/O", "/F"}},
      {"No thanks", "nope", "Yes", {"/d", "/O", "/F"}},
      {"x", "Y", "n", {"/D", "/o", "/f"}},
      {" n", "yes", " y", {"/D", "/o", "/f"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dates) + "|" + c.remove + "|" + c.safe);
    std::vector<std::string> argv = without(without(without(settled(bbs), "/d"), "/O"), "/f");
    RunResult r = talk(bbs, argv, std::string(c.dates) + "\n" + c.remove + "\n" + c.safe + "\ny\nRUN\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string line = saved(bbs);
    for (const std::string& w : c.words) EXPECT_TRUE(has_word(line, w)) << line;
  }
}

// The keyword questions: pre-load only after re-indexing, the maximum only
// after pre-loading, an empty maximum (or 0) gives 10, and a maximum that
// /YP<n> cannot take (below 0, above 32767) is asked for again.
TEST(E2eDialogue, KeywordQuestions) {
  Bbs bbs;
  small_area(bbs);
  struct Case {
    const char* answers;
    const char* word;
    size_t max_prompts;
  };
  const Case cases[] = {
      {"y\ny\n\n", "/YP10", 1}, {"y\ny\n0\n", "/YP10", 1}, {"Y\ny\n7\n", "/YP7", 1},
      {"y\nn\n", "/Y", 0},      {"\n", "/y", 0},      {"y\ny\n-3\n12\n", "/YP12", 2},
      {"y\ny\n40000\n-1\n300\n", "/YP300", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers);
    RunResult r = talk(bbs, without(settled(bbs), "/y"), std::string(c.answers) + "y\nRUN\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has_word(saved(bbs), c.word)) << saved(bbs);
    EXPECT_EQ(count(r.err, kMaxKeywords), c.max_prompts);
    EXPECT_EQ(count(r.err, "\nThe maximum is a number from 0 to 32767.\n"), c.max_prompts ? c.max_prompts - 1 : 0);
  }
}

// /A without /S: neither the area nor a subject is asked, and every subject
// of the area that holds records is verified (subject 3 holds none).
TEST(E2eDialogue, AreaWithoutSubjectsVerifiesThemAll) {
  Bbs bbs;
  small_area(bbs);
  RunResult r = talk(bbs, without(settled(bbs), "/V"), "");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(count(r.err, kExclude), 1u);
  EXPECT_EQ(count(r.err, kArea) + count(r.err, kSubject), 0u) << r.err;
  for (int subject = 1; subject <= 2; subject++)
    EXPECT_NE(r.err.find("\nArea:   1    Subject:   " + std::to_string(subject) + "\n"), std::string::npos)
        << subject;
  EXPECT_EQ(r.err.find("\nArea:   1    Subject:   3\n"), std::string::npos);
  EXPECT_NE(r.err.find("MISSING.ZIP"), std::string::npos) << r.err;
}

// Lost files: yes also keeps directory information; the list is appended
// to unless a new one is asked for.
TEST(E2eDialogue, LostFileListAppendedOrNew) {
  for (bool fresh : {false, true}) {
    SCOPED_TRACE(fresh ? "new list" : "append");
    Bbs bbs;
    small_area(bbs);
    bbs.disk_file("FILES/A/STRAY.ZIP", 10, utc(1995, 6, 1));
    write_file(bbs.home() + "/ZANCHK.LST", "OLD\n");
    RunResult r = talk(bbs, without(settled(bbs), "/t"), std::string("y\n") + (fresh ? "n\n" : "\n") + "y\nRUN\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string list = read_file(bbs.home() + "/ZANCHK.LST");
    EXPECT_EQ(list.rfind("OLD\n", 0) == 0, !fresh) << list;
    EXPECT_NE(list.find("STRAY.ZIP"), std::string::npos) << list;
    EXPECT_TRUE(has_word(saved(bbs), "/T") && has_word(saved(bbs), "/K")) << saved(bbs);
  }
}

// Letters beyond the 26th at the partition questions are ignored.
TEST(E2eDialogue, LettersBeyondTheTwentySixthAreIgnored) {
  Bbs bbs;
  small_area(bbs);
  std::string letters;
  for (char c = 'a'; c <= 'z'; c++) letters += std::string(1, c) + "\n";
  letters += "x\ny\n\n";  // the 27th and 28th
  RunResult r = talk(bbs, without(without(settled(bbs), "/P"), "/V"), letters + letters + "y\nRUN\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has_word(saved(bbs), "/VABCDEFGHIJKLMNOPQRSTUVWXYZ")) << saved(bbs);
  EXPECT_EQ(count(r.err, kScan), 29u);
  EXPECT_EQ(count(r.err, kExclude), 29u);
}

// The batch-file name: the extension becomes .BAT, an existing file is only
// overwritten on y (otherwise another name is asked for), an answer without
// a name (ENTER alone) asks again instead of writing a hidden ".BAT", the end
// of input gives up saving, and a file that cannot be made is reported while
// the run goes on.
TEST(E2eDialogue, BatchFileNameAndOverwrite) {
  struct Case {
    const char* what;
    const char* names;  // answers after "save? y"
    size_t name_prompts;
    size_t overwrite_prompts;
    const char* run_bat;    // RUN.BAT afterwards: "old" or "line"
    const char* other_bat;  // OTHER.BAT afterwards: "" (absent) or "line"
    const char* message;
    const char* cause = "";      // the line after the message
    const char* dir_in_way = "";   // made as a directory in the work directory first
    const char* link_in_way = "";  // made as a link to RUN.BAT first
  };
  const Case cases[] = {
      {"n asks again", "RUN.TXT\nn\nOTHER\n", 2, 1, "old", "line", ""},
      {"y overwrites", "run.txt\nY\n", 1, 1, "line", "", ""},
      {"end of input at the overwrite question", "RUN\n", 2, 1, "old", "", ""},
      {"end of input at the name", "", 1, 0, "old", "", ""},
      {"ENTER alone asks again", "\nOTHER\n", 2, 0, "old", "line", ""},
      {"blanks or a bare directory ask again", "   \nnodir/\nOTHER\n", 3, 0, "old", "line", ""},
      {"end of input after ENTER alone", "\n", 2, 0, "old", "", ""},
      {"no such directory", "nodir/OTHER.X\n", 1, 0, "old", "",
       "\nCan't open file (nodir/OTHER.BAT) to save parameters.\n", "nodir/OTHER.BAT: No such file or directory\n"},
      {"a directory of that name", "DIR.BAT\ny\n", 1, 1, "old", "", "\nCan't open file (DIR.BAT) to save parameters.\n",
       "DIR.BAT: Is a directory\n", "DIR.BAT"},
      {"a link of that name is not written through", "LINK\ny\n", 1, 1, "old", "",
       "\nCan't open file (LINK.BAT) to save parameters.\n", "LINK.BAT: is a symbolic link", "", "LINK.BAT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    small_area(bbs);
    write_file(bbs.tmp / "work/RUN.BAT", "old");
    if (*c.dir_in_way) make_dirs(bbs.tmp / (std::string("work/") + c.dir_in_way));
    if (*c.link_in_way) {
      ASSERT_EQ(symlink("RUN.BAT", (bbs.tmp / (std::string("work/") + c.link_in_way)).c_str()), 0);
    }
    RunResult r = run_program_input(std::string("\ny\n") + c.names, without(settled(bbs), "/V"), bbs.run_env(),
                                    bbs.tmp / "work");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(count(r.err, kName), c.name_prompts) << r.err;
    EXPECT_EQ(count(r.err, kOverwrite), c.overwrite_prompts) << r.err;
    const std::string line = zanchk_binary() + " 'C:\\ZAN\\MAIN\\' /P" + bbs.home() +
                             "/DIRS.TXT /V /d /z /w /h /e /O /r /t /x /l /k /f /y /A1 /S";  // no volume excluded
    EXPECT_EQ(saved(bbs), std::string(c.run_bat) == "old" ? "old" : line);
    EXPECT_EQ(saved(bbs, "OTHER.BAT"), *c.other_bat ? line : "");
    if (*c.message) {
      EXPECT_NE(r.err.find(std::string(c.message) + c.cause), std::string::npos) << r.err;
    }
    EXPECT_NE(r.err.find("\nArea:   1    Subject:   1\n"), std::string::npos);  // the run went on
    EXPECT_FALSE(path_exists(bbs.tmp / "work/.BAT"));
    EXPECT_FALSE(path_exists(bbs.tmp / "work/nodir"));
  }
}

// The saved line, run by the shell, gives the same options: it asks nothing
// and produces the same console lines and the same log as the run that saved it.
TEST(E2eDialogue, SavedLineRunAgainGivesTheSameRun) {
  Bbs bbs;
  small_area(bbs);
  const std::string answers =
      "D\n\n"            // exclude D
      "1\n\n"            // area 1, all subjects
      "\nn\n\nn\nn\n"    // dates yes, sizes no, delete missing files, no wrap, no filter
      "\n\nn\n\n"        // no re-index, no FILE_ID.DIZ, no exclude file, no lost files
      "y\n"              // safe mode
      "y\nRUN.TXT\n";
  RunResult first = talk(bbs, bbs.run_argv({}), answers);
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const std::string line = saved(bbs);
  EXPECT_EQ(line, zanchk_binary() + " 'C:\\ZAN\\MAIN\\' /P" + bbs.home() +
                      "/DIRS.TXT /VD /D /z /w /h /e /o /R /t /x /l /k /F /y /A1 /S");
  const std::string log = bbs.log();
  EXPECT_NE(log.find("FILE DELETED"), std::string::npos) << log;
  EXPECT_NE(log.find("CHANGED"), std::string::npos) << log;

  RunResult again = run_program_closed_stdin({"/bin/sh", "RUN.BAT"}, bbs.run_env(), bbs.tmp / "work");
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(again.err.find("ZANCHK can"), std::string::npos) << again.err;
  EXPECT_EQ(count(again.err, kSave), 0u);
  EXPECT_EQ(bbs.log(), log + log);
  // Everything after the banner and its blank line matches the first run's tail.
  const std::string head = "\nZANCHK 2.0 - ZAN filebase verification\n\n";
  ASSERT_EQ(again.err.rfind(head, 0), 0u) << again.err;
  const std::string rest = again.err.substr(head.size());
  ASSERT_GE(first.err.size(), rest.size());
  EXPECT_EQ(first.err.substr(first.err.size() - rest.size()), rest);
}

// With no switches and nothing on standard input (closed, empty or
// /dev/null, as under cron), the lists of partitions end empty and the
// first question that needs an answer stops the run: exit 2 before the
// filebase is opened, nothing written.
TEST(E2eDialogue, EndOfInputStopsAtTheFirstQuestion) {
  enum Input { dev_null, empty, closed };
  for (Input input : {dev_null, empty, closed}) {
    SCOPED_TRACE(input);
    Bbs bbs;
    bbs.add_file("GONE.ZIP", 0, 1, "1994-02-03", "C:\\FILES\\A", 50);
    bbs.add_file("OLD.ZIP", 0, 1, "1990-01-01", "C:\\FILES\\A", 100);
    bbs.disk_file("FILES/A/OLD.ZIP", 120, utc(1995, 7, 4));
    bbs.create();
    const std::string before = bbs.filebase_bytes();
    std::vector<std::string> argv = {zanchk_binary(), "C:\\ZAN\\MAIN"};
    RunResult r = input == dev_null ? run_program(argv, bbs.run_env(), bbs.tmp / "work")
                  : input == empty  ? run_program_input("", argv, bbs.run_env(), bbs.tmp / "work")
                                    : run_program_closed_stdin(argv, bbs.run_env(), bbs.tmp / "work");
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find("zanchk: no answer to \"Area to verify\": give /A<n>\n"), std::string::npos) << r.err;
    for (const char* question : {kScan, kExclude, kArea}) EXPECT_EQ(count(r.err, question), 1u) << question;
    for (const char* question : {kSubject, kDates, kDelete, kSave}) EXPECT_EQ(count(r.err, question), 0u) << question;
    EXPECT_EQ(bbs.filebase_bytes(), before);
    EXPECT_FALSE(path_exists(bbs.home() + "/ZANCHK.XCL"));
    EXPECT_EQ(bbs.whole_log().find("Area:"), std::string::npos) << bbs.whole_log();
  }
}

// Each question that meets the end of input names itself and the switches
// that settle it; the real run (/f) it would have been writes nothing.
TEST(E2eDialogue, UnansweredQuestionStopsTheRun) {
  struct Case {
    const char* left_out;
    const char* answers;  // the answers given before the input ends
    const char* message;
  };
  const Case cases[] = {
      {"/A", "", "no answer to \"Area to verify\": give /A<n>"},
      {"/d", "", "no answer to \"Update file dates?\": give /D or /d"},
      {"/z", "", "no answer to \"Update file sizes?\": give /Z or /z"},
      {"/O", "", "no answer to \"Delete files not found?\": give /O or /o"},
      {"/w", "", "no answer to \"Reformat enhanced descriptions?\": give /W or /w"},
      {"/h", "", "no answer to \"Filter High ASCII from descriptions?\": give /H or /h"},
      {"/y", "", "no answer to \"Re-do keyword indexing?\": give /Y, /YP<n> or /y"},
      {"/y", "y\n", "no answer to \"Pre-load keywords?\": give /Y or /YP<n>"},
      {"/y", "y\ny\n", "no answer to \"Maximum number of keywords per file\": give /YP<n>"},
      {"/e", "", "no answer to \"Extract FILE_ID.DIZ descriptions from ZIPs?\": give /E or /e"},
      {"/x", "", "no answer to \"Generate an exclude file?\": give /X or /x"},
      {"/t", "", "no answer to \"Look for \"lost\" files?\": give /T or /t"},
      {"/t", "y\n", "no answer to \"[A]ppend to old list or create [N]ew list?\": give /T or /t"},
      {"/f", "", "no answer to \"Use \"safe\" mode?\": give /F or /f"},
  };
  Bbs bbs;
  small_area(bbs);
  const std::string before = bbs.filebase_bytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.left_out) + " after " + c.answers);
    RunResult r = talk(bbs, without(settled(bbs), c.left_out), c.answers);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find(std::string("\nzanchk: ") + c.message + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(count(r.err, kSave), 0u);
    EXPECT_EQ(bbs.filebase_bytes(), before);
    EXPECT_FALSE(path_exists(bbs.home() + "/ZANCHK.XCL"));
    EXPECT_FALSE(path_exists(bbs.home() + "/ZANCHK.LST"));
    EXPECT_EQ(bbs.whole_log().find("Area:"), std::string::npos) << bbs.whole_log();
  }
  // The same run answered goes on and changes the filebase.
  RunResult answered = talk(bbs, without(settled(bbs), "/O"), "n\n");
  EXPECT_EQ(answered.exit_code, 0) << answered.err;
  EXPECT_NE(bbs.filebase_bytes(), before);
}
