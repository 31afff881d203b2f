// The console where zanchk runs today: off a terminal (cron, a pipe, a file)
// plain lines, one per logged record, and an end-of-run summary whose counts
// are those of the log; on a terminal the status field and spinner as ever.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include "tests/e2e/bbs.h"

namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// The lines that begin with a record's line head ("NAME.EXT  size  MM/DD/YY  ").
std::vector<std::string> record_lines(const std::string& text) {
  static const std::regex head(R"(^[A-Z0-9]+\.[A-Z0-9]+ +-?[0-9]+  [0-9]{2}/[0-9]{2}/[0-9]{2}  .*)");
  std::vector<std::string> out;
  for (const auto& l : lines_of(text))
    if (std::regex_match(l, head)) out.push_back(l);
  return out;
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The summary block of a text: from "Summary" to "Elapsed time", whole lines.
std::string summary_block(const std::string& text) {
  size_t start = text.rfind("\nSummary");
  if (start == std::string::npos) return "";
  size_t end = text.find('\n', text.find("  Elapsed time", start));
  return text.substr(start + 1, end == std::string::npos ? std::string::npos : end - start);
}

// The count the summary gives for a label ("Records verified"); -1 when absent.
long summary_count(const std::string& block, const std::string& label) {
  for (const auto& l : lines_of(block)) {
    if (l.rfind("  " + label + " ", 0) != 0) continue;
    std::istringstream in(l.substr(label.size() + 2));
    long n = -1;
    in >> n;
    return n;
  }
  return -1;
}

// The figure named inside the CHANGED line's brackets ("date 2").
long changed_detail(const std::string& block, const std::string& name) {
  size_t at = block.find(name + " ", block.find("  Changed"));
  if (at == std::string::npos) return -1;
  return std::stol(block.substr(at + name.size() + 1));
}

long count_if_line(const std::vector<std::string>& lines, const std::regex& re) {
  return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return std::regex_search(l, re); });
}

// Two subjects with one record for every kind of outcome, and enough
// unrecorded files in one directory to make the terminal's spinner turn.
void mixed_area(Bbs& bbs) {
  bbs.add_file("BIG.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\A", 12345, 1);
  bbs.disk_file("FILES/A/BIG.ZIP", 10, utc(1995, 6, 1));
  bbs.add_file("KEEP.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\A", 100, 2);
  bbs.disk_file("FILES/A/KEEP.ZIP", 100, utc(1995, 6, 1));
  bbs.add_file("MISSING.ZIP", 1, 1, "1994-02-03", "C:\\FILES\\A", 50, 3);
  bbs.add_file("MOVED.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\A", 200, 4);
  bbs.disk_file("FILES/B/MOVED.ZIP", 200, utc(1995, 6, 1));
  bbs.add_file("REDATE.ZIP", 1, 1, "1990-01-01", "C:\\FILES\\A", 100, 5);
  bbs.disk_file("FILES/A/REDATE.ZIP", 100, utc(1995, 7, 4, 10));
  bbs.add_file("E1.ZIP", 1, 1, "1990-01-01", "E:\\FILES", 10, 6);
  bbs.add_file("E2.ZIP", 1, 1, "1990-01-01", "E:\\FILES", 10, 7);
  bbs.add_file("HUGE.ZIP", 1, 1, "1990-06-01", "C:\\FILES\\A", 10, 8)["description"] = std::string(2100, 'A');
  bbs.add_file("CHESS.ZIP", 1, 2, "1995-06-01", "C:\\FILES\\B", 10, 9)["short_description"] = "Chess engine";
  bbs.disk_file("FILES/B/CHESS.ZIP", 10, utc(1995, 6, 1));
  bbs.add_keyword(1, 2, 9, "OLD");
  for (int i = 0; i < 12; i++) bbs.disk_file("FILES/A/LOST" + std::to_string(i) + ".TXT", 1, utc(1995, 6, 1));
  bbs.create();
}

const std::vector<std::string> kSwitches = {"/A1", "/S1,2", "/D", "/Z", "/O", "/w", "/h", "/Y",
                                            "/e",  "/x",    "/T", "/K", "/f"};

// The log's record lines of mixed_area, in order.
std::vector<std::string> expected_records() {
  return {
      line_head("BIG.ZIP", 12345, "06/01/95") + changed_text("", 10, false, false),
      line_head("HUGE.ZIP", 10, "06/01/90") + "NOT CHANGED - CAN'T READ RECORD (error 153)",
      line_head("MISSING.ZIP", 50, "02/03/94") + "FILE OFFLINE",
      line_head("MOVED.ZIP", 200, "06/01/95") + changed_text("", -1, true, false) + " -> C:\\FILES\\B",
      line_head("REDATE.ZIP", 100, "01/01/90") + changed_text("07/04/95", -1, false, false),
      line_head("CHESS.ZIP", 10, "06/01/95") + changed_text("", -1, false, true),
  };
}

}  // namespace

// Off a terminal: no status texts, spinner or backspaces; each logged record
// is one console line with the text of its log line; the summary closes the
// run on the console and in the log, and its counts are those of the log.
TEST(E2eConsole, OffTerminalOneLinePerLoggedRecordAndASummaryThatAddsUp) {
  Bbs bbs;
  mixed_area(bbs);
  RunResult r = bbs.run(kSwitches);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string log = bbs.whole_log();

  EXPECT_EQ(r.err.find('\b'), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
  for (const char* status : {"Scanning Directory", "Checking keywords", "Updating", "FOUND", "NOT CHANGED\n"})
    EXPECT_EQ(r.err.find(status), std::string::npos) << status;
  EXPECT_EQ(r.err.find("KEEP.ZIP"), std::string::npos) << "a NOT CHANGED record is not written";
  EXPECT_EQ(record_lines(log), expected_records());
  EXPECT_EQ(record_lines(r.err), record_lines(log));
  // Headings and messages stay.
  EXPECT_NE(r.err.find("\nArea:   1    Subject:   2\n"), std::string::npos);
  EXPECT_NE(r.err.find("\nDrive E: is not available"), std::string::npos);

  // The summary is the last thing the run logs, the same on the console.
  const std::string summary = summary_block(log);
  ASSERT_FALSE(summary.empty()) << log;
  EXPECT_EQ(log.substr(log.size() - summary.size()), summary);
  EXPECT_EQ(summary_block(r.err), summary);

  const auto logged = record_lines(log);
  const long changed = count_if_line(logged, std::regex("  CHANGED "));
  EXPECT_EQ(summary_count(summary, "Records verified"), 9);
  EXPECT_EQ(summary_count(summary, "Changed"), changed);
  EXPECT_EQ(changed, 4);
  EXPECT_EQ(changed_detail(summary, "new location"), count_if_line(logged, std::regex(" LOC ")));
  EXPECT_EQ(changed_detail(summary, "date"), count_if_line(logged, std::regex("CHANGED [0-9]{2}/")));
  EXPECT_EQ(changed_detail(summary, "size"), count_if_line(logged, std::regex("CHANGED .{8} +[0-9]+ ")));
  EXPECT_EQ(changed_detail(summary, "keywords"), count_if_line(logged, std::regex(" KEYS ")));
  EXPECT_EQ(changed_detail(summary, "FILE_ID.DIZ"), count_if_line(logged, std::regex(" DIZ ")));
  EXPECT_EQ(changed_detail(summary, "description"), count_if_line(logged, std::regex(" DESC( |$)")));
  // Every CHANGED line carries a mark.
  const std::regex mark("CHANGED [0-9]{2}/|CHANGED .{8} +[0-9]+ | LOC | KEYS | DIZ | DESC( |$)");
  EXPECT_EQ(count_if_line(logged, mark), changed);
  EXPECT_EQ(summary_count(summary, "Marked offline"), count_if_line(logged, std::regex("FILE OFFLINE$")));
  EXPECT_EQ(summary_count(summary, "Deleted"), count_if_line(logged, std::regex("FILE DELETED$")));
  EXPECT_EQ(summary_count(summary, "Path too long, not changed"), count_if_line(logged, std::regex("PATH TOO LONG$")));
  EXPECT_EQ(summary_count(summary, "Unreadable records"), count_if_line(logged, std::regex("CAN'T READ RECORD")));
  EXPECT_EQ(summary_count(summary, "Left alone, drive unavailable"), 2);  // E1 and E2, one warning
  EXPECT_EQ(summary_count(summary, "Records with failed writes"), 0);
  EXPECT_EQ(summary_count(summary, "Lost files listed"),
            (long)lines_of(read_file(bbs.home() + "/ZANCHK.LST")).size() - 1);  // the list starts with a newline
  EXPECT_EQ(summary_count(summary, "Lost files listed"), 12);
  EXPECT_TRUE(std::regex_search(summary, std::regex("\n  Elapsed time +[0-9]+:[0-9]{2}:[0-9]{2}\n$"))) << summary;
}

// On a terminal the console is the one it always was: record lines started
// with a carriage return, status texts erased with backspaces, the spinner,
// NOT CHANGED records shown and overwritten; the log is the same as off a
// terminal.
TEST(E2eConsole, OnATerminalTheStatusFieldAndSpinnerStay) {
  Bbs piped;
  mixed_area(piped);
  ASSERT_EQ(piped.run(kSwitches).exit_code, 0);

  Bbs bbs;
  mixed_area(bbs);
  RunResult r = bbs.run_on_terminal(kSwitches);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(bbs.log(), piped.log());

  EXPECT_NE(r.err.find("\r" + line_head("BIG.ZIP", 12345, "06/01/95") + "Scanning Directory "), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("|\b"), std::string::npos) << "the spinner turns while a directory is scanned";
  // KEEP.ZIP ends NOT CHANGED: shown in the status field, its line left to
  // be overwritten by the next record's carriage return.
  const std::string keep = "\r" + line_head("KEEP.ZIP", 100, "06/01/95");
  size_t at = r.err.find(keep);
  ASSERT_NE(at, std::string::npos) << r.err;
  const std::string keep_line = r.err.substr(at + keep.size(), r.err.find('\r', at + 1) - at - keep.size());
  EXPECT_NE(keep_line.find("Checking keywords"), std::string::npos) << keep_line;
  ASSERT_GE(keep_line.size(), 11u);
  EXPECT_EQ(keep_line.substr(keep_line.size() - 11), "NOT CHANGED") << keep_line;
  EXPECT_EQ(keep_line.find('\n'), std::string::npos) << keep_line;
  EXPECT_NE(r.err.find("Updating file data"), std::string::npos);
  EXPECT_NE(r.err.find("Checking keywords"), std::string::npos);

  auto screen = screen_lines(r.err);
  for (const auto& line : expected_records()) {
    // The unreadable record's screen line has no error code; the log's has.
    std::string shown = trimmed(line.substr(0, line.find(" (error")));
    EXPECT_NE(std::find(screen.begin(), screen.end(), shown), screen.end()) << shown;
  }
  EXPECT_NE(r.err.find("\nSummary\n"), std::string::npos);
}
