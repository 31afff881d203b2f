/*
 * Runs the zanchk binary end to end in a temporary tree laid out like a ZAN installation, and
 * checks its exit codes, its messages on standard error and the files it leaves behind. make_cnf
 * and make_forums build the binary configuration and forum records, with each 16-bit count stored
 * low byte first, and make_empty_filebase creates empty FILES and FILEKEY sets. ZanTree ties these
 * together with an environment in which V_DRIVES maps drive C: to the tree, and it runs the
 * program in its work directory. Each test builds its own ZanTree, so runs share no state, and
 * then changes the tree or the environment before running.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "store/filebase_record.h"
#include "store/filebase_schema.h"
#include "store/isam_create.h"
#include "tests/test_support.h"

namespace {

// The record is first built at the full CNF_SIZE, so every offset written below is in range. It is
// then resized to size, so a smaller size such as 1000 cuts it short for the "too short" case.
std::string make_cnf(const std::string& main_path, uint16_t forum_count, int16_t area0_subjects,
                     size_t size = CNF_SIZE) {
  std::string cnf(CNF_SIZE, '\0');
  // replace keeps the string's length and writes the path bytes without a terminator, so the zeros
  // already in the buffer end the path.
  cnf.replace(CNF_MAIN_PATH, main_path.size(), main_path);
  // The count is stored low byte first: a count of 2 is stored as bytes 02 00.
  cnf[CNF_FORUM_COUNT] = static_cast<char>(forum_count & 0xFF);
  cnf[CNF_FORUM_COUNT + 1] = static_cast<char>(forum_count >> 8);
  cnf[CNF_AREA0_SUBJECTS] = static_cast<char>(area0_subjects & 0xFF);
  // Masking the shifted value keeps the two's-complement high byte of a negative count, so -4 is
  // stored as FC FF.
  cnf[CNF_AREA0_SUBJECTS + 1] = static_cast<char>((area0_subjects >> 8) & 0xFF);
  cnf.resize(size);
  return cnf;
}

// Builds one zero-filled FORUM_RECORD per entry, in the given order, with that forum's subject
// count at FORUM_SUBJECT_COUNT. For example, {4, 4} gives 2 * FORUM_RECORD bytes.
std::string make_forums(const std::vector<int>& subject_counts) {
  std::string data;
  for (int n : subject_counts) {
    std::string rec(FORUM_RECORD, '\0');
    rec[FORUM_SUBJECT_COUNT] = static_cast<char>(n & 0xFF);
    rec[FORUM_SUBJECT_COUNT + 1] = static_cast<char>((n >> 8) & 0xFF);
    data += rec;
  }
  return data;
}

// An empty FILES and FILEKEY in the host directory main (ending in "/").
void make_empty_filebase(const std::string& main) {
  // ASSERT_EQ inside a void helper ends only this helper on failure; the calling test still goes
  // on and fails later at its run.
  make_dirs(main);
  FileSetDef files, filekey;
  files_set_def(files, main, false);
  filekey_set_def(filekey, main, false);
  IsamCreateOptions options;
  ASSERT_EQ(isam_create_set(files, options), 0);
  ASSERT_EQ(isam_create_set(filekey, options), 0);
}

// A ZAN installation in a temporary tree: drive C: is the tree, the main
// directory C:\ZAN\MAIN, the program's own files (and ZANBBS.CNF) in home,
// and the run's current directory work.
struct ZanTree {
  // tmp is declared first, so it is constructed before home and work, which are derived from its
  // path.
  TempDir tmp;
  std::string home = tmp / "home";
  std::string work = tmp / "work";
  std::vector<std::pair<std::string, std::string>> env;

  // forum_count 0 writes no FORUM.DAT, which lets the configuration tests decide for themselves
  // whether it exists. Otherwise every forum gets 4 subjects.
  ZanTree(uint16_t forum_count = 2, int16_t area0 = 3) {
    make_dirs(home);
    make_dirs(work);
    write_file(home + "/ZANBBS.CNF", make_cnf("C:\\ZAN\\MAIN", forum_count, area0));
    if (forum_count) write_file(tmp / "zan/main/FORUM.DAT", make_forums(std::vector<int>(forum_count, 4)));
    make_empty_filebase(tmp / "zan/main/");
    // The configuration's C:\ZAN\MAIN is resolved through V_DRIVES into the tree, where zan/main
    // holds FORUM.DAT and the filebase. V_LOG, V_DIR and V_PARMS start empty.
    env = {{"V_HOME", home}, {"V_DRIVES", "C=" + tmp.path}, {"V_LOG", ""}, {"V_DIR", ""}, {"V_PARMS", ""}};
  }
  // Replaces the value of a variable already present, otherwise appends it. This lets a test
  // change V_LOG or V_DIR between runs on the same tree.
  void set(const std::string& name, const std::string& value) {
    for (auto& e : env)
      if (e.first == name) {
        e.second = value;
        return;
      }
    env.push_back({name, value});
  }
  // With nothing on standard input, as under cron: V_PARMS settles every
  // yes/no question with a no (the switches given override it), since an
  // unanswered question stops the run.
  RunResult run(std::vector<std::string> args) {
    args.insert(args.begin(), zanchk_binary());
    // Works on a copy, so the stored V_PARMS stays empty and each later run gets the default
    // again.
    auto e = env;
    for (auto& [name, value] : e)
      if (name == "V_PARMS" && value.empty()) value = "/d /z /o /w /h /y /e /x /t /f";
    return run_program(args, e, work);
  }
  // As run, with the answers on standard input.
  RunResult run(std::vector<std::string> args, const std::string& answers) {
    args.insert(args.begin(), zanchk_binary());
    return run_program_input(answers, args, env, work);
  }
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(Startup, NormalRunEndsWithZeroAndCleansUp) {
  ZanTree z;
  // /A1 selects area 1 and /f declines safe mode.
  RunResult r = z.run({"/A1", "/f"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "ZANCHK")) << r.err;  // the banner
  EXPECT_TRUE(contains(r.err, "\n\nPerforming cleanup...\n")) << r.err;
  // With /f given, safe mode is never mentioned.
  EXPECT_FALSE(contains(r.err, "safe")) << r.err;
  // With V_LOG empty, the log is named after the program and written in home.
  EXPECT_TRUE(path_exists(z.home + "/ZANCHK.LOG"));
  EXPECT_FALSE(path_exists(z.work + "/ZUDIVA.$$$"));  // made for the run, removed at its end
  EXPECT_EQ(r.out, "");  // everything goes to standard error
}

// Safe mode is announced when chosen, by /F or in the dialogue; left open
// with nothing on standard input the run stops unanswered.
TEST(Startup, SafeModeIsAnnouncedWhenChosen) {
  struct Case {
    std::vector<std::string> args;
    const char* answers;  // partitions to scan, to exclude, then safe mode
    bool announced;
  };
  // Every switch but the safe-mode one, so the safe-mode question is left to /F, /f or the
  // dialogue.
  const std::vector<std::string> others = {"/A0", "/D", "/Z", "/O", "/W", "/H", "/y", "/e", "/X", "/t"};
  auto with = [&](const char* safe) {
    std::vector<std::string> a = others;
    // The empty string adds no switch.
    if (*safe) a.push_back(safe);
    return a;
  };
  const Case cases[] = {
      {with("/F"), "", true},
      {with("/f"), "", false},
      {with(""), "\n\ny\n", true},
      {with(""), "\n\nn\n", false},
      {with(""), "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + " answers " + testing::PrintToString(c.answers));
    ZanTree z;
    RunResult r = z.run(c.args, c.answers);
    // The run is unanswered only when no safe-mode switch was added and no input was given. For
    // example, with("") has as many words as others and "" is empty, so exit code 2 and the
    // message are expected.
    bool unanswered = c.args.size() == others.size() && !*c.answers;
    EXPECT_EQ(r.exit_code, unanswered ? 2 : 0) << r.err;
    EXPECT_EQ(contains(r.err, "no answer to \"Use \"safe\" mode?\": give /F or /f\n"), unanswered) << r.err;
    EXPECT_EQ(
        contains(r.err, "\n\nOperating in \"safe\" mode.  Changes will NOT be written to filebase.\n\n"),
        c.announced)
        << r.err;
  }
}

TEST(Startup, UsageWithTheBaseNameAndExitZero) {
  ZanTree z;
  RunResult r = z.run({"/?"});
  EXPECT_EQ(r.exit_code, 0);
  // The usage line uses the program's base name.
  EXPECT_TRUE(contains(r.err, "USAGE: ZANCHK  [<ZAN default path>]")) << r.err;
  EXPECT_TRUE(contains(r.err, "YPn = re-index & Pre-load keYwords; n = max keywords per file\n"));
  // Even a /? run leaves no ZUDIVA.$$$ in the work directory.
  EXPECT_FALSE(path_exists(z.work + "/ZUDIVA.$$$"));
}

TEST(Startup, FailuresOfTheConfigurationEndWithTheirMessageAndCode) {
  struct Case {
    const char* name;
    std::string cnf;  // "" = no ZANBBS.CNF
    std::string forums;
    bool write_forums;
    std::vector<std::string> args;
    int code;
    std::vector<std::string> messages;
  } cases[] = {
      {"no ZANBBS.CNF", "", "", false, {"/A1"}, 2,
       {"\n\nCan't open ZANBBS.CNF.  \nZANCHK must be run from the ZAN default directory.\n"}},
      {"short ZANBBS.CNF", make_cnf("C:\\ZAN\\MAIN", 2, 3, 1000), make_forums({4, 4}), true, {"/A1"}, 2,
       {"ZANBBS.CNF is too short"}},
      {"no FORUM.DAT", make_cnf("C:\\ZAN\\MAIN", 2, 3), "", false, {"/A1"}, 2,
       {"\n\nCan't open FORUM.DAT.  Aborting...\n\n"}},
      {"FORUM.DAT on an unmapped drive", make_cnf("Q:\\ZAN\\MAIN", 2, 3), "", false, {"/A1"}, 2,
       {"\n\nCan't open FORUM.DAT.  Aborting...\n\n", "Drive Q: is not mapped (V_DRIVES)\n"}},
      {"short FORUM.DAT", make_cnf("C:\\ZAN\\MAIN", 3, 3), make_forums({4, 4}), true, {"/A1"}, 2,
       {"FORUM.DAT is too short"}},
      {"area above forum_count", make_cnf("C:\\ZAN\\MAIN", 2, 3), make_forums({4, 4}), true, {"/A3"}, 2,
       {"\n\nArea 3 does not exist.\n"}},
      {"negative area: refused as a switch before anything is read", make_cnf("C:\\ZAN\\MAIN", 2, 3),
       make_forums({4, 4}), true, {"/A-2"}, 2, {"bad value in \"/A-2\": the area is a number from 0 to 32767\n"}},
      {"no forums but area 1", make_cnf("C:\\ZAN\\MAIN", 0, 3), "", false, {"/A1"}, 2,
       {"\n\nArea 1 does not exist.\n"}},
      {"no forums, area 0 needs no FORUM.DAT", make_cnf("C:\\ZAN\\MAIN", 0, 3), "", false, {"/A0"}, 0, {}},
      {"subjects named: the area is not looked up", make_cnf("C:\\ZAN\\MAIN", 2, 3), make_forums({4, 4}), true,
       {"/A9", "/S1"}, 0, {}},
  };
  // The cases cover a missing or short ZANBBS.CNF, a missing or short FORUM.DAT, an unmapped
  // drive, areas out of range, and the two runs that need no area lookup. A negative area is
  // refused while the switches are read, before any file is opened.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // ZanTree(0) writes no FORUM.DAT, so each case alone decides through write_forums whether that
    // file exists.
    ZanTree z(0);
    // An empty cnf means the case has no ZANBBS.CNF, so the file written by ZanTree is removed.
    if (!c.cnf.empty()) write_file(z.home + "/ZANBBS.CNF", c.cnf);
    else unlink((z.home + "/ZANBBS.CNF").c_str());
    if (c.write_forums) write_file(z.tmp / "zan/main/FORUM.DAT", c.forums);
    RunResult r = z.run(c.args);
    EXPECT_EQ(r.exit_code, c.code) << r.err;
    for (const std::string& m : c.messages) EXPECT_TRUE(contains(r.err, m)) << r.err;
    // Every failure still removes the run's ZUDIVA.$$$.
    EXPECT_FALSE(path_exists(z.work + "/ZUDIVA.$$$"));
  }
}

TEST(Startup, OwnFilesAreNamedAfterTheProgramAsInvoked) {
  TempDir tmp;
  make_dirs(tmp / "zan");
  // The link's base name, zancheck, shows up uppercased as ZANCHECK in the message and in the log
  // name.
  ASSERT_EQ(symlink(zanchk_binary().c_str(), (tmp / "zan/zancheck").c_str()), 0);
  // No ZANBBS.CNF exists in the tree, so the run must fail with code 2. With V_HOME empty, the log
  // is expected beside the invoked link.
  RunResult r = run_program({tmp / "zan/zancheck", "/A1"}, {{"V_HOME", ""}, {"V_LOG", ""}, {"V_DIR", ""}}, tmp.path);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_TRUE(contains(r.err, "\nZANCHECK must be run from the ZAN default directory.\n")) << r.err;
  EXPECT_TRUE(path_exists(tmp / "zan/ZANCHECK.LOG"));
}

TEST(Startup, DefaultPathArgumentNamesTheConfigurationDirectory) {
  ZanTree z;
  make_dirs(z.tmp / "cfg");
  write_file(z.tmp / "cfg/ZANBBS.CNF", read_file(z.home + "/ZANBBS.CNF"));
  unlink((z.home + "/ZANBBS.CNF").c_str());
  // With the configuration moved out of home, a run without the path argument cannot find it.
  EXPECT_EQ(z.run({"/A1"}).exit_code, 2);
  // A host path must not begin with "/", which marks a switch: relative here.
  RunResult host = z.run({"../cfg", "/A1"});
  EXPECT_EQ(host.exit_code, 0) << host.err;
  // The drive letter may be lowercase; c:\CFG reaches the tree's cfg directory through V_DRIVES.
  RunResult dos = z.run({"c:\\CFG", "/A1"});
  EXPECT_EQ(dos.exit_code, 0) << dos.err;
  // R: has no V_DRIVES entry, so the path cannot be resolved and the run ends with code 2.
  RunResult unmapped = z.run({"R:\\CFG", "/A1"});
  EXPECT_EQ(unmapped.exit_code, 2);
  EXPECT_TRUE(contains(unmapped.err, "Drive R: is not mapped (V_DRIVES)\n")) << unmapped.err;
}

TEST(Startup, LogFileFollowsVLog) {
  ZanTree z;
  z.set("V_LOG", z.tmp / "logs/missing/RUN.TXT");
  RunResult bad = z.run({"/A1"});
  // A log that cannot be opened ends the run with code 99.
  EXPECT_EQ(bad.exit_code, 99);
  EXPECT_TRUE(contains(bad.err, "\n\nCan't open log file.  Aborting...\n")) << bad.err;
  make_dirs(z.tmp / "logs");
  write_file(z.tmp / "logs/RUN.TXT", "earlier run\n");
  // The DOS form is mapped through drive C: to tmp/logs/RUN.TXT.
  z.set("V_LOG", "C:\\LOGS\\RUN.TXT");
  RunResult good = z.run({"/A1"});
  EXPECT_EQ(good.exit_code, 0) << good.err;
  // rfind at position 0 checks that the earlier text is still at the start of the file.
  EXPECT_EQ(read_file(z.tmp / "logs/RUN.TXT").rfind("earlier run\n", 0), 0u);  // appended, not replaced
  // With V_LOG set, no log is written in home.
  EXPECT_FALSE(path_exists(z.home + "/ZANCHK.LOG"));
}

TEST(Startup, TemporaryDirectory) {
  ZanTree z;
  // A directory that exists is used and kept.
  make_dirs(z.tmp / "keep");
  z.set("V_DIR", z.tmp / "keep/");
  EXPECT_EQ(z.run({"/A1"}).exit_code, 0);
  EXPECT_TRUE(path_exists(z.tmp / "keep"));
  // One that does not exist is made and removed at the end.
  z.set("V_DIR", "C:\\SCRATCH   ");
  RunResult made = z.run({"/A1"});
  EXPECT_EQ(made.exit_code, 0) << made.err;
  EXPECT_FALSE(path_exists(z.tmp / "SCRATCH"));
  // One that cannot be made ends the run.
  std::string missing = z.tmp / "none/deeper/TMP";
  z.set("V_DIR", missing);
  RunResult bad = z.run({"/A1"});
  // A temporary directory that cannot be created ends the run with code 1.
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_TRUE(contains(bad.err, "\n\nCan't create temporary directory " + missing + ". Aborting...\n")) << bad.err;
}

TEST(Startup, LeftoverSwapFileIsDeleted) {
  ZanTree z;
  // A ZANCHK.TMP left in the work directory by an earlier run is removed at startup.
  write_file(z.work + "/ZANCHK.TMP", "old swap");
  EXPECT_EQ(z.run({"/A1"}).exit_code, 0);
  EXPECT_FALSE(path_exists(z.work + "/ZANCHK.TMP"));
}

}  // namespace
