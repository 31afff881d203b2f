// Several areas in one run (/A list, --all-areas): each area walked as a
// one-area run walks it, one summary with totals and a line per area, one
// lost-file list for all of them, and the dialogue and batch file that stay
// with one area.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "tests/e2e/bbs.h"

namespace {

// Every question but the area settled, safe mode off: missing files are
// deleted, dates and sizes follow the files.
const std::vector<std::string> kReal = {"/VZ", "/D", "/Z", "/o", "/w", "/h", "/y", "/e", "/x", "/t", "/f"};
const std::vector<std::string> kSafe = {"/VZ", "/D", "/Z", "/o", "/w", "/h", "/y", "/e", "/x", "/t", "/F"};

// Areas 0, 1 (subjects 1 to 3) and 2 (subjects 1 and 2). Area 1 re-dates
// one file and deletes one; area 2 keeps SHARED2.ZIP, which lies in area
// 1's directory C:\FILES\A, finds MOVED2.ZIP in C:\FILES\B and takes a new
// size for SIZE2.ZIP. STRAY.ZIP belongs to no record.
void two_areas(Bbs& bbs) {
  bbs.add_file("REDATE1.ZIP", 1, 1, "1990-01-01", "C:\\FILES\\A", 100, 1);
  bbs.disk_file("FILES/A/REDATE1.ZIP", 100, utc(1995, 7, 4));
  bbs.add_file("GONE1.ZIP", 1, 1, "1994-02-03", "C:\\FILES\\A", 50, 2);
  bbs.add_keyword(1, 1, 2, "GONE");
  bbs.add_file("KEEP1.ZIP", 1, 3, "1995-06-01", "C:\\FILES\\A", 10, 3);
  bbs.disk_file("FILES/A/KEEP1.ZIP", 10, utc(1995, 6, 1));
  bbs.add_file("SHARED2.ZIP", 2, 1, "1995-06-01", "C:\\FILES\\A", 20, 4);
  bbs.disk_file("FILES/A/SHARED2.ZIP", 20, utc(1995, 6, 1));
  bbs.add_file("MOVED2.ZIP", 2, 2, "1995-06-01", "C:\\FILES\\A", 30, 5);
  bbs.disk_file("FILES/B/MOVED2.ZIP", 30, utc(1995, 6, 1));
  bbs.add_file("SIZE2.ZIP", 2, 2, "1995-06-01", "C:\\FILES\\B", 40, 6);
  bbs.disk_file("FILES/B/SIZE2.ZIP", 44, utc(1995, 6, 1));
  bbs.add_file("ZERO.ZIP", 0, 1, "1995-06-01", "C:\\FILES\\B", 5, 7);
  bbs.disk_file("FILES/B/ZERO.ZIP", 5, utc(1995, 6, 1));
  bbs.disk_file("FILES/A/STRAY.ZIP", 1, utc(1995, 6, 1));
  bbs.create();
}

std::string heading(int area, int subject) {
  char text[64];
  std::snprintf(text, sizeof text, "\nArea: %3i    Subject: %3i\n", area, subject);
  return text;
}

// The positions of the headings in text, in the order asked; -1 for one
// that is missing.
std::vector<long> heading_positions(const std::string& text, const std::vector<std::pair<int, int>>& headings) {
  std::vector<long> at;
  for (auto [area, subject] : headings) {
    size_t p = text.find(heading(area, subject));
    at.push_back(p == std::string::npos ? -1 : static_cast<long>(p));
  }
  return at;
}

bool ascending(const std::vector<long>& at) {
  for (size_t i = 0; i < at.size(); i++)
    if (at[i] < 0 || (i > 0 && at[i] <= at[i - 1])) return false;
  return true;
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) n++;
  return n;
}

// The count after a summary label of the last summary in text, or -1.
long summary_count(const std::string& text, const std::string& label) {
  long found = -1;
  std::regex re("\n  " + label + " +([0-9]+)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    found = std::stol((*it)[1]);
  return found;
}

// The per-area lines of the last summary in text: area, verified, changed,
// offline, deleted, left alone, failed writes. Each line must be as wide as
// the heading above it (aligned columns).
std::vector<std::vector<long>> area_lines(const std::string& text) {
  std::vector<std::vector<long>> rows;
  size_t head = text.rfind("\n  Area ");
  size_t summary = text.rfind("\nSummary");
  if (head == std::string::npos || summary == std::string::npos || head < summary) return rows;
  std::istringstream in(text.substr(head + 1));
  std::string line;
  std::getline(in, line);
  const size_t width = line.size();
  EXPECT_EQ(line, "  Area    Verified   Changed   Offline   Deleted  Left alone  Failed writes");
  while (std::getline(in, line) && std::regex_match(line, std::regex("  [0-9]+( +[0-9]+){6}"))) {
    EXPECT_EQ(line.size(), width) << line;
    std::istringstream numbers(line);
    std::vector<long> row;
    for (long n; numbers >> n;) row.push_back(n);
    rows.push_back(row);
  }
  return rows;
}

}  // namespace

// /A2,1 walks area 2, then area 1, each as a run of that one area walks it:
// the same headings, verdicts, log lines and filebase as the two runs /A2
// and /A1 one after the other. One summary gives the totals and a line per
// area, in the log and on the console; the directory list is built once.
TEST(E2eAreas, ListWalksEachAreaAsItsOwnRunWould) {
  Bbs both;
  two_areas(both);
  RunResult r = both.run(with(kReal, {"/A2,1"}));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(ascending(heading_positions(r.err, {{2, 1}, {2, 2}, {1, 1}, {1, 3}}))) << r.err;
  EXPECT_EQ(r.err.find(heading(0, 1)), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(heading(1, 2)), std::string::npos) << r.err;  // no record there: stepped over
  EXPECT_EQ(count(r.err, "\nBuilding directory list.\n"), 1u) << r.err;

  Bbs apart;
  two_areas(apart);
  for (const char* area : {"/A2", "/A1"}) {
    RunResult one = apart.run(with(kReal, {area}));
    ASSERT_EQ(one.exit_code, 0) << one.err;
    EXPECT_TRUE(area_lines(one.err).empty()) << one.err;  // one area: today's summary only
  }
  EXPECT_EQ(both.log(), apart.log());
  EXPECT_EQ(both.files(), apart.files());
  EXPECT_EQ(both.keywords(), apart.keywords());
  EXPECT_EQ(both.check(), "");
  EXPECT_EQ(both.files().count("1/GONE1.ZIP"), 0u);
  EXPECT_EQ(both.files()["2/MOVED2.ZIP"]["location"], "C:\\FILES\\B");

  const std::string log = both.whole_log();
  EXPECT_EQ(count(log, "\nSummary\n"), 1u) << log;
  for (const std::string& text : {log, r.err}) {
    SCOPED_TRACE(&text == &log ? "log" : "console");
    EXPECT_EQ(summary_count(text, "Records verified"), 6);
    EXPECT_EQ(summary_count(text, "Changed"), 3);
    EXPECT_EQ(summary_count(text, "Deleted"), 1);
    const std::vector<std::vector<long>> want = {{2, 3, 2, 0, 0, 0, 0}, {1, 3, 1, 0, 1, 0, 0}};
    EXPECT_EQ(area_lines(text), want) << text;
  }
}

// --all-areas walks every area that has subjects, in number order (area 0
// of ZANBBS.CNF first): the same run as /A0,1,2. In safe mode the
// filebase stays as it was.
TEST(E2eAreas, AllAreasIsEveryAreaWithSubjects) {
  Bbs bbs;
  two_areas(bbs);
  const std::string before = bbs.filebase_bytes();
  RunResult all = bbs.run(with(kSafe, {"--all-areas"}));
  ASSERT_EQ(all.exit_code, 0) << all.err;
  const std::string log_all = bbs.log();
  EXPECT_TRUE(ascending(heading_positions(all.err, {{0, 1}, {1, 1}, {1, 3}, {2, 1}, {2, 2}}))) << all.err;
  const std::vector<std::vector<long>> want = {{0, 1, 0, 0, 0, 0, 0}, {1, 3, 1, 0, 1, 0, 0}, {2, 3, 2, 0, 0, 0, 0}};
  EXPECT_EQ(area_lines(bbs.whole_log()), want);
  EXPECT_EQ(summary_count(all.err, "Records verified"), 7);

  RunResult listed = bbs.run(with(kSafe, {"/A0,1,2"}));
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_EQ(bbs.log(), log_all + log_all);
  EXPECT_EQ(area_lines(listed.err), want);
  EXPECT_EQ(bbs.filebase_bytes(), before);
}

// With /T the lost-file list is written once, after the last area: a file
// that a record of any verified area matched is not lost. SHARED2.ZIP of
// area 2 lies in area 1's directory: lost when only area 1 runs.
TEST(E2eAreas, LostFilesOfAllVerifiedAreas) {
  Bbs bbs;
  two_areas(bbs);
  const std::string list = bbs.home() + "/ZANCHK.LST";
  struct Case {
    const char* areas;
    bool shared_lost;
  } cases[] = {{"/A1", true}, {"/A1,2", false}, {"--all-areas", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.areas);
    std::filesystem::remove(list);
    RunResult r = bbs.run(with(kSafe, {c.areas, "/T"}));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(count(r.err, "\nLooking for lost files   "), 1u) << r.err;
    const std::string lost = read_file(list);
    EXPECT_EQ(lost.find("\nC:\\FILES\\A\\SHARED2.ZIP") != std::string::npos, c.shared_lost) << lost;
    EXPECT_NE(lost.find("\nC:\\FILES\\A\\STRAY.ZIP"), std::string::npos) << lost;
    EXPECT_EQ(lost.find("\nC:\\FILES\\A\\REDATE1.ZIP"), std::string::npos) << lost;
    EXPECT_EQ(summary_count(r.err, "Lost files listed"), count(lost, "\n"));
  }
}

// The dialogue keeps its one-area form: with several areas it asks no area
// and offers no batch file (which would hold one area). A saved line whose
// /A1 /S is replaced by --all-areas runs every area as given.
TEST(E2eAreas, DialogueAndBatchFileKeepOneArea) {
  Bbs bbs;
  two_areas(bbs);
  const std::vector<std::string> open_safe = {zanchk_binary(), "C:\\ZAN\\MAIN", "/P" + bbs.home() + "/DIRS.TXT",
                                              "/r", "/VZ", "/d", "/z", "/O", "/w", "/h", "/y", "/e", "/x", "/t"};
  for (const char* areas : {"--all-areas", "/A2,1"}) {
    SCOPED_TRACE(areas);
    RunResult r = run_program_input("y\ny\nRUN\n", with(open_safe, {areas}), bbs.run_env(), bbs.tmp / "work");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("\nUse \"safe\" mode? (y/N) "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Area to verify: "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("\nWould you like to save these parameters"), std::string::npos) << r.err;
    EXPECT_FALSE(path_exists(bbs.tmp / "work/RUN.BAT"));
    EXPECT_NE(r.err.find(heading(2, 2)), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(heading(1, 3)), std::string::npos) << r.err;
  }

  RunResult one = run_program_input("y\ny\nRUN\n", with(open_safe, {"/A1"}), bbs.run_env(), bbs.tmp / "work");
  ASSERT_EQ(one.exit_code, 0) << one.err;
  std::string line = read_file(bbs.tmp / "work/RUN.BAT");
  const std::string area_words = " /A1 /S";
  ASSERT_EQ(line.size() - area_words.size(), line.rfind(area_words)) << line;
  line.replace(line.size() - area_words.size(), area_words.size(), " --all-areas");
  write_file(bbs.tmp / "work/RUN.BAT", line);
  const std::string before = bbs.filebase_bytes();
  RunResult again = run_program_closed_stdin({"/bin/sh", "RUN.BAT"}, bbs.run_env(), bbs.tmp / "work");
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(again.err.find("ZANCHK can"), std::string::npos) << again.err;  // nothing asked
  EXPECT_TRUE(ascending(heading_positions(again.err, {{0, 1}, {1, 1}, {1, 3}, {2, 1}, {2, 2}}))) << again.err;
  EXPECT_EQ(area_lines(again.err).size(), 3u) << again.err;
  EXPECT_EQ(bbs.filebase_bytes(), before);  // the saved line is a safe run
}

// Areas of 32,767 subjects each: only the subjects that hold records of the
// area are walked (in number order, with their headings), so the run costs
// what its records cost. A ZANBBS.CNF that claims 65,535 areas while
// FORUM.DAT holds two is refused as unreadable before anything is walked.
TEST(E2eAreas, ManySubjectsCostWhatTheirRecordsCost) {
  Bbs bbs;
  bbs.desc["config"]["forums"] = json::array({{{"subject_count", 32767}}, {{"subject_count", 32767}}});
  const struct {
    const char* name;
    int area;
    int subject;
  } files[] = {{"HIGH.ZIP", 1, 32767}, {"LOW.ZIP", 1, 2}, {"MID.ZIP", 2, 300}, {"TWO.ZIP", 2, 2}, {"ZERO.ZIP", 0, 1}};
  for (const auto& f : files) {
    bbs.add_file(f.name, f.area, f.subject, "1995-06-01", "C:\\FILES\\A", 10);
    bbs.disk_file(std::string("FILES/A/") + f.name, 10, utc(1995, 6, 1));
  }
  bbs.create();
  RunResult r = bbs.run(with(kSafe, {"--all-areas"}));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string log = bbs.log();
  EXPECT_EQ(count(log, "\nArea: "), 5u) << log;
  EXPECT_TRUE(ascending(heading_positions(log, {{0, 1}, {1, 2}, {1, 32767}, {2, 2}, {2, 300}}))) << log;
  EXPECT_EQ(summary_count(r.err, "Records verified"), 5);

  std::string cnf = read_file(bbs.main_dir() + "/ZANBBS.CNF");
  cnf[613] = cnf[614] = (char)0xFF;  // forum_count 65535
  write_file(bbs.main_dir() + "/ZANBBS.CNF", cnf);
  r = bbs.run(with(kSafe, {"--all-areas"}));
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_NE(r.err.find("FORUM.DAT is too short (2 of 65535 forum records)"), std::string::npos) << r.err;
}
