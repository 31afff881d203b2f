/*
 * Drives the switch parsing through read_all, which follows the start-up order: the words are
 * gathered, run_options is reset, the positional default path is taken, then V_PARMS and the rest
 * of the command line are read into the global run_options, subject_list and area_list. A table of
 * cases compares those globals with Want, whose defaults are the values a reset leaves. Further
 * tests cover each yes/no letter, the joining of arguments into a bounded line, the exact usage
 * text, the exit on /?, a host directory as the default path, and the report switches.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "run/batch_file.h"
#include "run/command_line.h"
#include "run/run_options.h"
#include "run/switch_table.h"

namespace {

// Rewinds the list to position 0 and collects each number list_next yields until it reports the
// end.
std::vector<int> numbers_of(List* list) {
  std::vector<int> out;
  int16_t s;
  list_goto(list, 0);
  while (list_next(list, &s)) out.push_back(s);
  return out;
}

std::vector<int> subjects() { return numbers_of(&subject_list); }

// Runs the start-up's reading of the switches: the positional default path,
// then V_PARMS, then the rest of the command line.
void read_all(std::vector<std::string> args, const char* vparms) {
  if (vparms)
    setenv("V_PARMS", vparms, 1);
  else
    unsetenv("V_PARMS");
  args.insert(args.begin(), "zanchk");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  const CommandLine line = read_command_line(static_cast<int>(argv.size()), argv.data());
  // The reset comes after the command line is read and before any switch is applied, so every case
  // starts from the same defaults.
  run_options_reset();
  take_default_path(line);
  read_switches(line, "ZANCHK");
  unsetenv("V_PARMS");
}

// -1 stands for a field no switch has touched; keep_info, preload, max_keywords, nice and
// all_areas start at 0 instead.
struct Want {
  int area = -1;
  int update_date = -1;
  int find_lost = -1;
  int keep_info = 0;
  int reindex = -1;
  int preload = 0;
  int max_keywords = 0;
  int nice = 0;
  int safe = -1;
  std::string volumes = "";
  int volumes_given = 0;
  std::string default_path = "";
  std::string param_file = "";
  std::vector<int> subjects = {};
  std::vector<int> areas = {};  // area_list; empty: just area, when there is one
  int all_areas = 0;
};

struct Case {
  const char* name;
  std::vector<std::string> args;
  const char* vparms;
  Want want;
};

// long_path is 93 characters; the parser keeps 76 and appends a backslash, and long_name's 100
// characters are cut to 79.
const std::string long_name(100, 'p');
const std::string long_path = "C:\\" + std::string(90, 'd');

// "kept in 16 bits" works as 70000 - 65536 = 4464; "y keeps preload" and "t keeps keep_info" show
// that a lower-case letter clears only its own field, while a later /T clears keep_info set by an
// earlier /k only when the order is T then k.
const Case cases[] = {
    {"area subjects date", {"/A5", "/S1,3,7", "/D"}, nullptr, {.area = 5, .update_date = 1, .subjects = {1, 3, 7}}},
    {"Y alone", {"/Y"}, nullptr, {.reindex = 1}},
    {"YP without count", {"/YP"}, nullptr, {.reindex = 1, .preload = 1}},
    {"Yp with count", {"/Yp12"}, nullptr, {.reindex = 1, .preload = 1, .max_keywords = 12}},
    {"y keeps preload", {"/YP3", "/y"}, nullptr, {.reindex = 0, .preload = 1, .max_keywords = 3}},
    {"T then k", {"/T", "/k"}, nullptr, {.find_lost = 1, .keep_info = 0}},
    {"k then T", {"/k", "/T"}, nullptr, {.find_lost = 1, .keep_info = 1}},
    {"t keeps keep_info", {"/T", "/t"}, nullptr, {.find_lost = 0, .keep_info = 1}},
    {"command line overrides V_PARMS", {"/D"}, "/d", {.update_date = 1}},
    {"subjects of both, V_PARMS first", {"/d", "/S5"}, "/D /S4", {.update_date = 0, .subjects = {4, 5}}},
    {"volumes upper-cased", {"/vcd"}, nullptr, {.volumes = "CD", .volumes_given = 1}},
    {"volumes cut to 26", {"/V" + std::string(30, 'q')}, nullptr, {.volumes = std::string(26, 'Q'), .volumes_given = 1}},
    {"volume switch without letters excludes none", {"/VCD", "/V"}, nullptr, {.volumes_given = 1}},
    {"default path then switch", {"C:\\ZAN", "/A1"}, nullptr, {.area = 1, .default_path = "C:\\ZAN\\"}},
    {"default path after a switch ends the scan", {"/A1", "C:\\ZAN", "/D"}, nullptr, {.area = 1}},
    {"default path keeps its backslash", {"C:\\ZAN\\  "}, nullptr, {.default_path = "C:\\ZAN\\"}},
    {"long default path cut", {long_path}, nullptr, {.default_path = long_path.substr(0, 76) + "\\"}},
    {"junk stops the scan", {"/A1", "junk", "/D"}, nullptr, {.area = 1}},
    {"minus works like slash", {"-a2"}, nullptr, {.area = 2}},
    {"argument switch alone changes nothing", {"/A5", "/A", "/N", "/S", "/P"}, nullptr, {.area = 5}},
    {"decimal like strtol", {"/A-3x"}, nullptr, {.area = -3}},
    {"no digits give 0", {"/Aabc"}, nullptr, {.area = 0}},
    {"kept in 16 bits", {"/A70000"}, nullptr, {.area = 4464}},
    {"empty subject pieces skipped", {"/S2,,3,", "/S9"}, nullptr, {.subjects = {2, 3, 9}}},
    // A long holds 32 bits: values beyond it stop at its limits before the
    // 16-bit cut (2147483647 and -2147483648 keep -1 and 0).
    {"decimal beyond a long", {"/A5", "/A4294967301"}, nullptr, {.area = -1, .areas = {-1}}},
    {"subjects beyond a long", {"/S4294967301,-2147483649,2147483648,-2147483648,65537"}, nullptr,
     {.subjects = {-1, 0, -1, 0, 1}}},
    {"long subject piece read whole", {"/S" + std::string(40, '0') + "7,3"}, nullptr, {.subjects = {7, 3}}},
    {"nice and safe", {"/N250", "/F"}, nullptr, {.nice = 250, .safe = 1}},
    {"param file kept as given", {"/Pc:\\Zan\\Dirs.Txt"}, nullptr, {.param_file = "c:\\Zan\\Dirs.Txt"}},
    {"param file cut to 79", {"/P" + long_name}, nullptr, {.param_file = std::string(79, 'p')}},
    {"unknown letters and bare slash ignored", {"/Q", "/", "/7", "/D"}, nullptr, {.update_date = 1}},
    {"runs of blanks, tab inside a token", {}, "  /A5\t/D   /F ", {.area = 5, .safe = 1}},
    {"area list in its order", {"/A7,0,3"}, nullptr, {.area = 7, .areas = {7, 0, 3}}},
    {"later /A replaces the list", {"/A1,2", "/A4"}, nullptr, {.area = 4, .areas = {4}}},
    {"command line list replaces V_PARMS area", {"/A2,3"}, "/A9", {.area = 2, .areas = {2, 3}}},
    {"all areas", {"--all-areas"}, nullptr, {.all_areas = 1}},
    {"command line /A overrides V_PARMS all areas", {"/A6"}, "--all-areas", {.area = 6, .areas = {6}}},
    {"command line all areas overrides V_PARMS list", {"--all-areas"}, "/A1,2", {.all_areas = 1}},
};

TEST(Options, SwitchTable) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    read_all(c.args, c.vparms);
    const Want& w = c.want;
    EXPECT_EQ(run_options.area, w.area);
    EXPECT_EQ(run_options.update_date, w.update_date);
    EXPECT_EQ(run_options.find_lost, w.find_lost);
    EXPECT_EQ(run_options.keep_info, w.keep_info);
    EXPECT_EQ(run_options.reindex_keywords, w.reindex);
    EXPECT_EQ(run_options.preload_keywords, w.preload);
    EXPECT_EQ(run_options.max_keywords, w.max_keywords);
    EXPECT_EQ(run_options.nice_delay, w.nice);
    EXPECT_EQ(run_options.safe_mode, w.safe);
    EXPECT_EQ(std::string(run_options.excluded_volumes), w.volumes);
    EXPECT_EQ(run_options.excluded_volumes[26], '\0');
    EXPECT_EQ(run_options.volumes_given, w.volumes_given);
    EXPECT_EQ(std::string(run_options.default_path), w.default_path);
    EXPECT_EQ(std::string(run_options.param_file), w.param_file);
    EXPECT_EQ(subjects(), w.subjects);
    std::vector<int> areas = w.areas;
    // An /A without a list still puts its single area into area_list, so the expected list falls
    // back to {area}.
    if (areas.empty() && w.area != -1) areas = {w.area};
    EXPECT_EQ(numbers_of(&area_list), areas);
    EXPECT_EQ(run_options.all_areas, w.all_areas);
    // several_areas is true either for --all-areas or for a list of more than one area.
    EXPECT_EQ(several_areas(), w.all_areas || areas.size() > 1);
  }
}

TEST(Options, EveryYesNoLetterSetsItsField) {
  struct Field {
    char letter;
    int16_t RunOptions::*field;
  } fields[] = {
      {'D', &RunOptions::update_date},     {'Z', &RunOptions::update_size},
      {'O', &RunOptions::offline_missing}, {'R', &RunOptions::rebuild_dir_list},
      {'W', &RunOptions::word_wrap},       {'H', &RunOptions::filter_high_ascii},
      {'E', &RunOptions::extract_diz},     {'F', &RunOptions::safe_mode},
      {'X', &RunOptions::make_exclude_file}, {'K', &RunOptions::keep_info},
      {'L', &RunOptions::preload_dirs},
  };
  for (const Field& f : fields) {
    // The trailing blank checks that a switch ends at white space; the lower-case form adds 32,
    // the ASCII distance between the cases.
    char on[] = {'/', f.letter, ' ', '\0'};
    char off[] = {'/', static_cast<char>(f.letter + 32), '\0'};
    run_options_reset();
    parse_switches(on, "ZANCHK");
    EXPECT_EQ(run_options.*f.field, 1) << f.letter;
    // After a reset nine of these fields are -1 and keep_info and preload_dirs are 0, so the sum
    // is -9. Setting one -1 field to 1 adds 2, and setting K or L adds 1. Any other sum means a
    // second field moved.
    EXPECT_EQ(run_options.update_date + run_options.update_size + run_options.offline_missing +
                  run_options.rebuild_dir_list + run_options.word_wrap + run_options.filter_high_ascii +
                  run_options.extract_diz + run_options.safe_mode + run_options.make_exclude_file +
                  run_options.keep_info + run_options.preload_dirs,
              -9 + (f.letter == 'K' || f.letter == 'L' ? 1 : 2))
        << "only the field of " << f.letter << " changes";
    parse_switches(off, "ZANCHK");
    EXPECT_EQ(run_options.*f.field, 0) << f.letter;
  }
}

TEST(Options, JoinKeepsWholeArgumentsWithinTheLimit) {
  std::vector<std::string> args(300, "/S12");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  char out[1024];
  std::memset(out, 'x', sizeof out);
  // Each "/S12" takes five characters with its blank; 204 of them make 1020, and a 205th would
  // make 1025, past the 1023 left for text, so the line stops at whole arguments.
  join_arguments(static_cast<int>(argv.size()), argv.data(), 0, out, sizeof out);
  size_t len = std::strlen(out);
  EXPECT_LE(len, 1023u);
  EXPECT_EQ(len, 204u * 5);  // 204 arguments of 4 characters and a blank fit
  EXPECT_EQ(std::string(out, 10), "/S12 /S12 ");
  char two[16];
  char a0[] = "zanchk", a1[] = "/A1", a2[] = "/D";
  char* small[] = {a0, a1, a2};
  // Starting at index 1 skips the program name; the last argument keeps its trailing blank.
  join_arguments(3, small, 1, two, sizeof two);
  EXPECT_STREQ(two, "/A1 /D ");
}

const char kUsage[] =
    "USAGE: ZANCHK  [<ZAN default path>] [/P<parmfile>] [/V<a>[<a>]] \n"
    "        [/An] [/Sn[,n]] [/Nn] [/D|d] [/Z|z] [/W|w] [/H|h] [/Y[Pn]|y]\n"
    "        [/E|e] [/O|o] [/R|r] [/T|t] [/X|x] [/L|l] [/K|k] [/F|f]\n"
    "                                                               \n"
    "Where:  /P<parmfile> = name of file containing directories to be scanned\n"
    "        /V<a> specifies one or more Volumes to exclude from update\n"
    "        /An specifies the area (forum) to verify\n"
    "        /Sn[,n] specifies the subject(s) to verify\n"
    "        /Nn specifies a \"Nice\" delay factor in ms\n"
    "                                                   \n"
    "The remaining parameters are all yes/no indicators for different options.\n"
    "An upper case letter equals Yes, a lower case letter equals No.\n"
    "                                                               \n"
    "D = update Date            E = Extract FILE_ID.DIZ      L = pre-Load info\n"
    "Z = update siZe            O = lost files Offline       K = Keep info\n"
    "W = word-Wrap description  R = Rebuild directory list   F = saFe mode\n"
    "H = filter High-ASCII      T = look for \"losT\" files  \n"
    "Y = re-index keYwords      X = generate eXclude file\n"
    "YPn = re-index & Pre-load keYwords; n = max keywords per file\n";

TEST(Options, UsageTextIsExact) {
  testing::internal::CaptureStderr();
  // print_usage writes to stderr, with the given program name in the USAGE line.
  print_usage("ZANCHK");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), kUsage);
}

TEST(Options, QuestionMarkPrintsUsageAndEndsWithZero) {
  // /? must end the process with 0 before std::exit(5) is reached; the switches after it (/Q) are
  // never read, and the brackets in the expected text are escaped for the regular expression.
  EXPECT_EXIT(
      {
        char text[] = "/D /? /Q";
        parse_switches(text, "ZANCHK");
        std::exit(5);
      },
      testing::ExitedWithCode(0), "USAGE: ZANCHK  \\[<ZAN default path>\\]");
}

}  // namespace

namespace {

// An absolute host directory is the default path; a switch stays a switch.
TEST(DefaultPath, AbsoluteHostDirectory) {
  // Trailing slashes are stripped so the appended name forms a single path, and the parser's added
  // backslash can then be compared exactly.
  std::string dir = ::testing::TempDir();
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  dir += "/zanchk_default_path";
  std::string mk = "mkdir -p " + dir;
  ASSERT_EQ(std::system(mk.c_str()), 0);
  read_all({dir, "/A3"}, nullptr);
  // The host path keeps its slashes and only gains a trailing backslash.
  EXPECT_EQ(std::string(run_options.default_path), dir + "\\");
  EXPECT_EQ(run_options.area, 3);
  read_all({dir + "/missing", "/A3"}, nullptr);
  // Not a directory: read as the switch /t (its text ignored).
  EXPECT_EQ(std::string(run_options.default_path), "");
  EXPECT_EQ(run_options.find_lost, 0);
  // /A3 is still read, so a leading word that is taken as the switch /t does not end the scan.
  EXPECT_EQ(run_options.area, 3);
}

}  // namespace

// --report takes the next word whatever it looks like, and the switches
// after it are still read; none of the three is saved in a batch line.
TEST(Options, ReportAndReattachSwitches) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* vparms;
    std::string report_file;
    int report_all, reattach, update_date;
  };
  const Case cases[] = {
      {"file word, then more switches", {"--report", "/srv/r.jsonl", "/D"}, nullptr, "/srv/r.jsonl", 0, 0, 1},
      {"equals form", {"--report=out.jsonl"}, nullptr, "out.jsonl", 0, 0, -1},
      {"file word that is no switch", {"--report", "r.jsonl", "--reattach"}, nullptr, "r.jsonl", 0, 1, -1},
      {"from V_PARMS", {"/d"}, "--reattach --report-all --report=v.jsonl", "v.jsonl", 1, 1, 0},
      {"command line overrides V_PARMS", {"--report", "cmd.jsonl"}, "--report=v.jsonl", "cmd.jsonl", 0, 0, -1},
      {"none", {"/D"}, nullptr, "", 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    read_all(c.args, c.vparms);
    EXPECT_EQ(run_options.report_file, c.report_file);
    EXPECT_EQ(run_options.report_all, c.report_all);
    EXPECT_EQ(run_options.reattach, c.reattach);
    EXPECT_EQ(run_options.update_date, c.update_date);
    // None of the report switches, nor the report file name, may reach a batch line, whichever
    // source gave them.
    std::string line = batch_file_line("zanchk");
    EXPECT_EQ(line.find("--"), std::string::npos) << line;
    EXPECT_EQ(line.find(".jsonl"), std::string::npos) << line;
  }
  // An empty string from switch_fault means the word is accepted; "--report=" with no file, and
  // "--reattached", are refused.
  for (const char* word : {"--report-all", "--reattach", "--report=x"}) EXPECT_EQ(switch_fault(word), "") << word;
  EXPECT_NE(switch_fault("--report="), "");
  EXPECT_NE(switch_fault("--reattached"), "");
  // Cleared at the end so that the report settings do not reach the tests that run later.
  run_options_reset();
}
