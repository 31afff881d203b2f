// Records already OFFLINE deleted with their keywords (--purge-offline)
// through the real zanchk: with and without --reattach, and in safe mode.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/e2e/bbs.h"

namespace {

// Area 1, subject 1: GONE.ZIP and Back.zip's record BACK.ZIP are OFFLINE
// (BACK.ZIP's file is on disk again), KEPT.ZIP is where its record says;
// GONE.ZIP and BACK.ZIP have keywords; LFLAG.ZIP is OFFLINE too but its
// exclude entry has the flag L. Subject 2 holds one more OFFLINE record,
// OTHER.ZIP, which a run over subject 1 never sees.
void offline_area(Bbs& bbs) {
  bbs.add_file("GONE.ZIP", 1, 1, "1993-01-01", "OFFLINE", 70, 1);
  bbs.add_keyword(1, 1, 1, "GONE");
  bbs.add_keyword(1, 1, 1, "GAME");
  bbs.add_file("BACK.ZIP", 1, 1, "1993-01-01", "offline", 80, 2);
  bbs.add_keyword(1, 1, 2, "BACK");
  bbs.disk_file("FILES/B/BACK.ZIP", 80, utc(1993, 1, 1));
  bbs.add_file("KEPT.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\A", 90, 3);
  bbs.disk_file("FILES/A/KEPT.ZIP", 90, utc(1995, 6, 1));
  bbs.add_file("OTHER.ZIP", 1, 2, "1993-01-01", "OFFLINE", 60, 4);
  bbs.add_keyword(1, 2, 4, "OTHER");
  // The exclude flag L: never OFFLINE or deleted.
  bbs.add_file("LFLAG.ZIP", 1, 1, "1993-01-01", "OFFLINE", 50, 5);
  bbs.add_keyword(1, 1, 5, "LFLAG");
  write_file(bbs.home() + "/ZANCHK.XCL", "LFLAG.ZIP 1 1 L\n");
  bbs.create();
}

const std::vector<std::string> kSwitches = {"/A1", "/S1", "/D", "/Z", "/O", "/w", "/h", "/y", "/e", "/x", "/t", "/l"};

std::vector<std::string> with(std::vector<std::string> base, const std::vector<std::string>& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

// The count of a summary line ("  <label>   <count>"), -1 when none.
long summary_count(const std::string& log, const std::string& label) {
  size_t at = log.rfind("\n  " + label + " ");
  if (at == std::string::npos) return -1;
  return std::strtol(log.c_str() + at + 3 + label.size(), nullptr, 10);
}

std::map<std::string, json> objects_by_name(const std::string& path) {
  std::map<std::string, json> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    json j = json::parse(line);
    if (j["type"] == "record") out[j["name"].get<std::string>()] = j;
    if (j["type"] == "summary") out[""] = j;
  }
  return out;
}

TEST(E2ePurge, OfflineRecordsGoWithTheirKeywordsAndReattachComesFirst) {
  struct Case {
    bool reattach;
    bool safe;
    std::vector<std::string> gone;  // records purged
  } cases[] = {
      {false, false, {"BACK.ZIP", "GONE.ZIP"}},
      {true, false, {"GONE.ZIP"}},
      {false, true, {"BACK.ZIP", "GONE.ZIP"}},
      {true, true, {"GONE.ZIP"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.reattach ? "--reattach " : "") + (c.safe ? "/F" : "/f"));
    Bbs bbs;
    offline_area(bbs);
    const std::string before = bbs.filebase_bytes();
    const std::string report = bbs.tmp / "purge.jsonl";
    std::vector<std::string> switches = with(kSwitches, {c.safe ? "/F" : "/f", "--purge-offline", "--report", report});
    if (c.reattach) switches.push_back("--reattach");
    RunResult r = bbs.run(switches);
    ASSERT_EQ(r.exit_code, 0) << r.err;

    const std::string log = bbs.log();
    for (const std::string& name : c.gone) {
      long size = name == "GONE.ZIP" ? 70 : 80;
      EXPECT_NE(log.find(line_head(name, size, "01/01/93") + "FILE DELETED\n"), std::string::npos) << log;
    }
    EXPECT_EQ(log.find("OTHER.ZIP"), std::string::npos) << log;
    EXPECT_EQ(log.find("KEPT.ZIP"), std::string::npos) << log;
    EXPECT_EQ(log.find("LFLAG.ZIP"), std::string::npos) << log;
    auto objects = objects_by_name(report);
    for (const std::string& name : c.gone) {
      EXPECT_EQ(objects[name]["verdict"], "deleted");
      EXPECT_EQ(objects[name]["reason"], "purged offline");
    }
    EXPECT_EQ(objects[""]["deleted"], c.gone.size());
    EXPECT_EQ(objects[""]["purged"], c.gone.size());
    const std::string whole = bbs.whole_log();
    EXPECT_EQ(summary_count(whole, "Deleted"), (long)c.gone.size()) << whole;
    EXPECT_EQ(summary_count(whole, "Purged (were OFFLINE)"), (long)c.gone.size()) << whole;

    if (c.safe) {
      EXPECT_EQ(bbs.filebase_bytes(), before);
      continue;
    }
    EXPECT_EQ(bbs.check(), "");
    auto files = bbs.files();
    EXPECT_EQ(files.count("1/GONE.ZIP"), 0u);
    EXPECT_TRUE(bbs.keywords_of(1).empty());
    EXPECT_EQ(files["1/KEPT.ZIP"]["location"], "C:\\FILES\\A");
    EXPECT_EQ(files["1/OTHER.ZIP"]["location"], "OFFLINE");
    EXPECT_EQ(bbs.keywords_of(4), std::vector<std::string>{"OTHER"});
    EXPECT_EQ(files["1/LFLAG.ZIP"]["location"], "OFFLINE");
    EXPECT_EQ(bbs.keywords_of(5), std::vector<std::string>{"LFLAG"});
    if (c.reattach) {
      EXPECT_EQ(files["1/BACK.ZIP"]["location"], "C:\\FILES\\B");
      EXPECT_EQ(bbs.keywords_of(2), std::vector<std::string>{"BACK"});
      EXPECT_EQ(objects["BACK.ZIP"]["reattached"], true);
    } else {
      EXPECT_EQ(files.count("1/BACK.ZIP"), 0u);
      EXPECT_TRUE(bbs.keywords_of(2).empty());
    }
  }
}

// Without the option OFFLINE records stay as they are.
TEST(E2ePurge, WithoutTheOptionOfflineRecordsStay) {
  Bbs bbs;
  offline_area(bbs);
  const std::string before = bbs.filebase_bytes();
  RunResult r = bbs.run(with(kSwitches, {"/f"}));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(bbs.filebase_bytes(), before);
  EXPECT_EQ(bbs.log().find("FILE DELETED"), std::string::npos);
}

}  // namespace
