// The JSON Lines report (--report, --report-all) and OFFLINE records given
// back their file (--reattach), through the real zanchk.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "tests/e2e/bbs.h"

namespace {

const std::string kHeading = "\nArea:   1    Subject:   1\n";

// Every line of a report file, parsed; a line that does not parse fails.
std::vector<json> report_lines(const std::string& path) {
  std::vector<json> out;
  std::istringstream in(read_file(path));
  std::string line;
  while (std::getline(in, line)) {
    json j = json::parse(line, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << "not JSON: " << line;
    out.push_back(j);
  }
  return out;
}

// The record objects by name.
std::map<std::string, json> records_by_name(const std::vector<json>& lines) {
  std::map<std::string, json> out;
  for (const json& j : lines)
    if (j.value("type", "") == "record") out[j["name"].get<std::string>()] = j;
  return out;
}

// The count a line of the text summary in the log shows ("  Changed   3").
long summary_count(const std::string& log, const std::string& label) {
  size_t at = log.rfind("\n  " + label + " ");
  if (at == std::string::npos) return -1;
  return std::stol(log.substr(at + 3 + label.size()));
}

// The report word of each logged verdict text.
std::string verdict_of_log_text(const std::string& text) {
  if (text.rfind("CHANGED", 0) == 0) return "changed";
  if (text == "FILE OFFLINE") return "offline";
  if (text == "FILE DELETED") return "deleted";
  if (text == "NOT CHANGED - PATH TOO LONG") return "path too long";
  if (text.rfind("NOT CHANGED - FOUND IN", 0) == 0) return "ambiguous";
  return "?" + text;
}

// name -> verdict word of every record line of the log (line_head is 12
// characters of name, then size and date columns, then the verdict).
std::map<std::string, std::string> log_verdicts(const std::string& log) {
  std::map<std::string, std::string> out;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() < 36 || line.rfind("Area:", 0) == 0) continue;
    std::string name = line.substr(0, line.find(' '));
    size_t verdict_at = line.find("  ", line.find('/') + 6);  // after the MM/DD/YY column
    out[name] = verdict_of_log_text(line.substr(verdict_at + 2));
  }
  return out;
}

// One record of each kind a plain run meets.
void mixed_area(Bbs& bbs) {
  bbs.add_file("MOVED.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\A", 200, 1);
  bbs.disk_file("FILES/B/MOVED.ZIP", 200, utc(1995, 6, 1));
  bbs.add_file("REDATE.ZIP", 1, 1, "1990-01-01", "C:\\FILES\\A", 100, 2);
  bbs.disk_file("FILES/A/REDATE.ZIP", 100, utc(1995, 7, 4));
  bbs.add_file("RESIZE.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\A", 100, 3);
  bbs.disk_file("FILES/A/RESIZE.ZIP", 42, utc(1995, 6, 1));
  bbs.add_file("GONE.ZIP", 1, 1, "1994-02-03", "C:\\FILES\\A", 50, 4);
  bbs.add_keyword(1, 1, 4, "GONE");
  bbs.add_keyword(1, 1, 4, "LOST");
  bbs.add_file("KEEP.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\A", 10, 5);
  bbs.disk_file("FILES/A/KEEP.ZIP", 10, utc(1995, 6, 1));
  bbs.add_file("OFF.ZIP", 1, 1, "1993-01-01", "OFFLINE", 70, 6);
}

const std::vector<std::string> kSwitches = {"/A1", "/S1", "/D", "/Z", "/w", "/h", "/y", "/e", "/x", "/t", "/k", "/l"};

}  // namespace

// The objects parse, their before/after fields are those of the records,
// and their verdicts and counts are the log's and the summary's.
TEST(E2eReport, RecordsAgreeWithLogAndSummary) {
  struct Case {
    std::string missing_switch;  // /O or /o
    std::string gone_verdict;
    json gone_location_after;
  };
  const std::vector<Case> cases = {{"/O", "offline", "OFFLINE"}, {"/o", "deleted", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing_switch);
    Bbs bbs;
    mixed_area(bbs);
    bbs.create();
    const std::string report = bbs.tmp / "out/report.jsonl";
    make_dirs(bbs.tmp / "out");
    RunResult r = bbs.run(with(kSwitches, {c.missing_switch, "/f", "--report", report}));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(path_exists(report + ".tmp"));

    std::vector<json> lines = report_lines(report);
    ASSERT_FALSE(lines.empty());
    const json& summary = lines.back();
    ASSERT_EQ(summary["type"], "summary");
    auto records = records_by_name(lines);
    EXPECT_EQ(records.size() + 1, lines.size());

    struct Expect {
      std::string name, verdict;
      json location, date, size;  // {before, after} or null when unchanged
    };
    auto pair = [](json b, json a) { return json{{"before", b}, {"after", a}}; };
    const std::vector<Expect> expected = {
        {"MOVED.ZIP", "changed", pair("C:\\FILES\\A", "C:\\FILES\\B"), nullptr, nullptr},
        {"REDATE.ZIP", "changed", nullptr, pair("1990-01-01", "1995-07-04"), nullptr},
        {"RESIZE.ZIP", "changed", nullptr, nullptr, pair(100, 42)},
        {"GONE.ZIP", c.gone_verdict, pair("C:\\FILES\\A", c.gone_location_after), nullptr, nullptr},
    };
    EXPECT_EQ(records.size(), expected.size());  // KEEP.ZIP and OFF.ZIP are NOT CHANGED
    for (const Expect& e : expected) {
      SCOPED_TRACE(e.name);
      ASSERT_EQ(records.count(e.name), 1u);
      const json& j = records[e.name];
      EXPECT_EQ(j["verdict"], e.verdict);
      EXPECT_EQ(j["area"], 1);
      EXPECT_EQ(j["subject"], 1);
      EXPECT_EQ(j.value("location", json()), e.location);
      EXPECT_EQ(j.value("upload_date", json()), e.date);
      EXPECT_EQ(j.value("size", json()), e.size);
      EXPECT_EQ(j["description_changed"], false);
      EXPECT_EQ(j["diz_applied"], false);
    }
    EXPECT_EQ(records["GONE.ZIP"]["serial"], 4);
    EXPECT_EQ(records["GONE.ZIP"]["keywords_removed"],
              c.gone_verdict == "deleted" ? json({"GONE", "LOST"}) : json::array());

    // The log's verdicts, record by record.
    std::map<std::string, std::string> from_report;
    for (auto& [name, j] : records) from_report[name] = j["verdict"];
    EXPECT_EQ(log_verdicts(bbs.log()), from_report) << bbs.log();

    // The counts, object by object and against the text summary.
    const std::string log = bbs.whole_log();
    EXPECT_EQ(summary["changed"], 3);
    EXPECT_EQ(summary["new_location"], 1);
    EXPECT_EQ(summary["new_date"], 1);
    EXPECT_EQ(summary["new_size"], 1);
    EXPECT_EQ(summary["changed"].get<long>(), summary_count(log, "Changed"));
    EXPECT_EQ(summary["offline"].get<long>(), summary_count(log, "Marked offline"));
    EXPECT_EQ(summary["deleted"].get<long>(), summary_count(log, "Deleted"));
    EXPECT_EQ(summary["verified"].get<long>(), summary_count(log, "Records verified"));
    EXPECT_EQ(summary["verified"], 6);
    for (const char* verdict : {"offline", "deleted"})
      EXPECT_EQ(summary[verdict].get<long>(),
                std::count_if(lines.begin(), lines.end(), [&](const json& j) { return j.value("verdict", "") == verdict; }));
    EXPECT_EQ(summary["safe_mode"], false);
    EXPECT_EQ(summary["version"], "2.0");
    EXPECT_EQ(summary["command_line"].back(), report);
    EXPECT_EQ(summary["start"].get<std::string>().size(), 25u);  // 2026-12-14T01:02:03+00:00
    EXPECT_LE(summary["start"].get<std::string>(), summary["end"].get<std::string>());
    EXPECT_EQ(bbs.check(), "");
  }
}

// --report-all adds the records NOT CHANGED; --report=FILE is the same switch.
TEST(E2eReport, ReportAllHasEveryRecord) {
  Bbs bbs;
  mixed_area(bbs);
  bbs.create();
  const std::string report = bbs.tmp / "all.jsonl";
  RunResult r = bbs.run(with(kSwitches, {"/O", "/F", "--report=" + report, "--report-all"}));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<json> lines = report_lines(report);
  auto records = records_by_name(lines);
  ASSERT_EQ(records.size(), 6u);
  EXPECT_EQ(lines.back()["verified"], 6);
  EXPECT_EQ(records["KEEP.ZIP"]["verdict"], "not changed");
  EXPECT_FALSE(records["KEEP.ZIP"].contains("location"));
  EXPECT_EQ(records["OFF.ZIP"]["verdict"], "not changed");
}

// Safe mode reports what the real run then does, and writes nothing.
TEST(E2eReport, SafeModeReportIsTheRealRunsDecisions) {
  Bbs bbs;
  mixed_area(bbs);
  bbs.add_file("WRAP.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\A", 10, 7)["description"] = "two  words";
  bbs.disk_file("FILES/A/WRAP.ZIP", 10, utc(1995, 6, 1));
  bbs.add_file("KEYS.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\A", 10, 8)["short_description"] = "Disk utility";
  bbs.add_keyword(1, 1, 8, "DISK");
  bbs.add_keyword(1, 1, 8, "OLD");
  bbs.disk_file("FILES/A/KEYS.ZIP", 10, utc(1995, 6, 1));
  bbs.create();
  const std::string before = bbs.filebase_bytes();
  const std::vector<std::string> switches = {"/A1", "/S1", "/D", "/Z", "/o", "/W", "/h", "/Y", "/e", "/x", "/t"};

  RunResult safe = bbs.run(with(switches, {"/F", "--report", bbs.tmp / "safe.jsonl"}));
  ASSERT_EQ(safe.exit_code, 0) << safe.err;
  EXPECT_EQ(bbs.filebase_bytes(), before);
  RunResult real = bbs.run(with(switches, {"/f", "--report", bbs.tmp / "real.jsonl"}));
  ASSERT_EQ(real.exit_code, 0) << real.err;

  std::vector<json> safe_lines = report_lines(bbs.tmp / "safe.jsonl");
  std::vector<json> real_lines = report_lines(bbs.tmp / "real.jsonl");
  ASSERT_EQ(safe_lines.size(), real_lines.size());
  ASSERT_GE(safe_lines.size(), 2u);
  for (size_t i = 0; i + 1 < safe_lines.size(); i++) EXPECT_EQ(safe_lines[i], real_lines[i]);
  json safe_summary = safe_lines.back(), real_summary = real_lines.back();
  EXPECT_EQ(safe_summary["safe_mode"], true);
  for (json* s : {&safe_summary, &real_summary})
    for (const char* key : {"safe_mode", "start", "end", "command_line"}) s->erase(key);
  EXPECT_EQ(safe_summary, real_summary);

  auto records = records_by_name(real_lines);
  EXPECT_EQ(records["WRAP.ZIP"]["description_changed"], true);
  EXPECT_EQ(records["KEYS.ZIP"]["keywords_added"], json({"UTILITY"}));
  EXPECT_EQ(records["KEYS.ZIP"]["keywords_removed"], json({"OLD"}));
  EXPECT_EQ(bbs.keywords_of(8), (std::vector<std::string>{"DISK", "UTILITY"}));
}

// A report that cannot be made stops the run before the filebase is
// touched, naming the file; nothing appears under its name.
TEST(E2eReport, ReportThatCannotBeWrittenFailsTheRun) {
  struct Case {
    const char* what;
    std::string rel;             // the report, below the BBS directory
    std::string directory_at;    // made as a directory first ("" for none)
  };
  const std::vector<Case> cases = {
      {"a directory where the file should be", "out/r.jsonl", "out/r.jsonl"},
      {"a directory where its temporary should be", "out/r.jsonl", "out/r.jsonl.tmp"},
      {"a missing directory", "nowhere/r.jsonl", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    mixed_area(bbs);
    bbs.create();
    make_dirs(bbs.tmp / "out");
    if (!c.directory_at.empty()) make_dirs(bbs.tmp / c.directory_at);
    const std::string before = bbs.filebase_bytes();
    const std::string report = bbs.tmp / c.rel;
    RunResult r = bbs.run(with(kSwitches, {"/O", "/f", "--report", report}));
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("Can't create report file " + report + ".  Aborting..."), std::string::npos) << r.err;
    EXPECT_EQ(bbs.filebase_bytes(), before);
    EXPECT_EQ(bbs.log().find("CHANGED"), std::string::npos);
    EXPECT_NE(bbs.whole_log().find("ended early with exit code 1"), std::string::npos);
    if (c.directory_at.empty()) {
      EXPECT_FALSE(path_exists(report));
    }
    if (c.directory_at != c.rel + ".tmp") {
      EXPECT_FALSE(path_exists(report + ".tmp"));
    }
  }
}

// --report with no file is refused like any bad switch.
TEST(E2eReport, ReportSwitchWithoutFileIsRefused) {
  Bbs bbs;
  mixed_area(bbs);
  bbs.create();
  RunResult r = bbs.run(with(kSwitches, {"/O", "/f", "--report"}));
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("--report needs a file name"), std::string::npos) << r.err;
  r = bbs.run(with(kSwitches, {"/O", "/f", "--report="}));
  EXPECT_EQ(r.exit_code, 2);
}

// An OFFLINE record whose file is back in one listed directory gets that
// directory, date and size; a name in two directories stays OFFLINE; and
// without --reattach nothing changes.
TEST(E2eReport, ReattachBringsBackOfflineFiles) {
  Bbs bbs;
  bbs.add_file("BACK.ZIP", 1, 1, "1993-01-01", "OFFLINE", 70, 1);
  bbs.disk_file("FILES/B/BACK.ZIP", 80, utc(1996, 3, 4));
  bbs.add_file("TWICE.ZIP", 1, 1, "1993-01-01", "OFFLINE", 70, 2);
  bbs.disk_file("FILES/A/TWICE.ZIP", 70, utc(1993, 1, 1));
  bbs.disk_file("FILES/B/TWICE.ZIP", 70, utc(1993, 1, 1));
  bbs.add_file("STILL.ZIP", 1, 1, "1993-01-01", "OFFLINE", 70, 3);
  bbs.create();
  const std::string before = bbs.filebase_bytes();
  const std::vector<std::string> switches = {"/A1", "/S1", "/D", "/Z", "/O", "/w", "/h", "/y", "/e", "/x", "/t"};

  RunResult plain = bbs.run(with(switches, {"/f"}));
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_EQ(bbs.filebase_bytes(), before);
  EXPECT_EQ(bbs.log(), kHeading);

  for (bool preload : {false, true}) {
    SCOPED_TRACE(preload ? "/L" : "/l");
    RunResult safe = bbs.run(with(switches, {preload ? "/L" : "/l", "/F", "--reattach", "--report", bbs.tmp / "r.jsonl"}));
    ASSERT_EQ(safe.exit_code, 0) << safe.err;
    EXPECT_EQ(bbs.filebase_bytes(), before);
    const std::string log = bbs.log();
    const std::string expected_tail = kHeading + line_head("BACK.ZIP", 70, "01/01/93") +
                                      changed_text("03/04/96", 80, true, false) + " -> C:\\FILES\\B\n" +
                                      line_head("TWICE.ZIP", 70, "01/01/93") + "NOT CHANGED - FOUND IN 2 DIRECTORIES\n";
    ASSERT_GE(log.size(), expected_tail.size());
    EXPECT_EQ(log.substr(log.size() - expected_tail.size()), expected_tail);
    EXPECT_EQ(summary_count(bbs.whole_log(), "Re-attached (were OFFLINE)"), 1);
    EXPECT_EQ(summary_count(bbs.whole_log(), "Left OFFLINE, name ambiguous"), 1);

    auto records = records_by_name(report_lines(bbs.tmp / "r.jsonl"));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records["BACK.ZIP"]["verdict"], "changed");
    EXPECT_EQ(records["BACK.ZIP"]["reattached"], true);
    EXPECT_EQ(records["BACK.ZIP"]["location"], json({{"before", "OFFLINE"}, {"after", "C:\\FILES\\B"}}));
    EXPECT_EQ(records["BACK.ZIP"]["size"], json({{"before", 70}, {"after", 80}}));
    EXPECT_EQ(records["TWICE.ZIP"]["verdict"], "ambiguous");
    EXPECT_EQ(records["TWICE.ZIP"]["candidates"], json({"C:\\FILES\\A\\", "C:\\FILES\\B\\"}));
  }

  RunResult real = bbs.run(with(switches, {"/f", "--reattach"}));
  ASSERT_EQ(real.exit_code, 0) << real.err;
  auto files = bbs.files();
  EXPECT_EQ(files["1/BACK.ZIP"]["location"], "C:\\FILES\\B");
  EXPECT_EQ(files["1/BACK.ZIP"]["upload_date"], "1996-03-04");
  EXPECT_EQ(files["1/BACK.ZIP"]["size"], 80);
  EXPECT_EQ(files["1/TWICE.ZIP"]["location"], "OFFLINE");
  EXPECT_EQ(files["1/STILL.ZIP"]["location"], "OFFLINE");
  EXPECT_EQ(bbs.check(), "");
  // The file is now where its record says: nothing to do a second time.
  const std::string after = bbs.filebase_bytes();
  ASSERT_EQ(bbs.run(with(switches, {"/f", "--reattach"})).exit_code, 0);
  EXPECT_EQ(bbs.filebase_bytes(), after);
}

// The directory list may spell one directory several ways: --reattach
// compares the directories as DOS paths once "." and ".." are taken out, so
// a file in one directory is found once, not "in 2 directories".
TEST(E2eReport, ReattachCountsADirectorySpeltTwoWaysOnce) {
  for (const char* preload : {"/l", "/L"}) {
    SCOPED_TRACE(preload);
    Bbs bbs;
    bbs.param_lines({"C:\\FILES\\SAME", "C:\\FILES\\SAME\\..\\SAME\\", "C:\\FILES\\.\\SAME"});
    bbs.add_file("BACK.ZIP", 1, 1, "1993-01-01", "OFFLINE", 70, 1);
    bbs.disk_file("FILES/SAME/BACK.ZIP", 70, utc(1993, 1, 1));
    bbs.create();
    RunResult r = bbs.run({"/A1", "/S1", "/D", "/Z", "/O", "/w", "/h", "/y", "/e", "/x", "/t", "/f", preload,
                           "--reattach"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(bbs.log(), kHeading + line_head("BACK.ZIP", 70, "01/01/93") + changed_text("", -1, true, false) +
                             " -> C:\\FILES\\SAME\n");
    EXPECT_EQ(bbs.files()["1/BACK.ZIP"]["location"], "C:\\FILES\\SAME");
  }
}

// The report never writes through a symbolic link: one where its temporary
// file goes is refused, one at its name is replaced by the report.
TEST(E2eReport, SymbolicLinksAreNeverFollowed) {
  Bbs bbs;
  mixed_area(bbs);
  bbs.create();
  const std::string target = bbs.tmp / "precious.txt";
  write_file(target, "keep me\n");
  const std::string report = bbs.tmp / "r.jsonl";

  ASSERT_EQ(symlink(target.c_str(), (report + ".tmp").c_str()), 0);
  const std::string before = bbs.filebase_bytes();
  RunResult r = bbs.run(with(kSwitches, {"/O", "/f", "--report", report}));
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("Can't create report file " + report), std::string::npos) << r.err;
  EXPECT_EQ(bbs.filebase_bytes(), before);
  EXPECT_EQ(read_file(target), "keep me\n");

  ASSERT_EQ(unlink((report + ".tmp").c_str()), 0);
  ASSERT_EQ(symlink(target.c_str(), report.c_str()), 0);
  r = bbs.run(with(kSwitches, {"/O", "/f", "--report", report}));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file(target), "keep me\n");
  EXPECT_EQ(report_lines(report).back()["type"], "summary");
}

// A run over two areas: each record object names its own area, and the
// summary object has one entry per area that adds up to the totals.
TEST(E2eReport, SeveralAreasInOneReport) {
  Bbs bbs;
  mixed_area(bbs);
  bbs.add_file("TWO.ZIP", 2, 1, "1990-01-01", "C:\\FILES\\B", 5, 20);
  bbs.disk_file("FILES/B/TWO.ZIP", 5, utc(1995, 1, 2));
  bbs.create();
  const std::string report = bbs.tmp / "r.jsonl";
  RunResult r = bbs.run({"/A1,2", "/D", "/Z", "/O", "/w", "/h", "/y", "/e", "/x", "/t", "/f", "--report", report});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<json> lines = report_lines(report);
  auto records = records_by_name(lines);
  EXPECT_EQ(records["TWO.ZIP"]["area"], 2);
  EXPECT_EQ(records["TWO.ZIP"]["upload_date"], json({{"before", "1990-01-01"}, {"after", "1995-01-02"}}));
  EXPECT_EQ(records["MOVED.ZIP"]["area"], 1);
  const json& summary = lines.back();
  ASSERT_EQ(summary["areas"].size(), 2u);
  EXPECT_EQ(summary["areas"][0]["area"], 1);
  EXPECT_EQ(summary["areas"][1]["area"], 2);
  EXPECT_EQ(summary["areas"][1]["changed"], 1);
  for (const char* count : {"verified", "changed", "offline"})
    EXPECT_EQ(summary["areas"][0][count].get<long>() + summary["areas"][1][count].get<long>(), summary[count].get<long>())
        << count;
}
