// zanchk on a filebase laid out by another writer of the format (nodes off
// zanfb's places, gaps, free chains at the end) does exactly what it does
// on the same filebase as zanfb lays it out.
#include <gtest/gtest.h>

#include <algorithm>

#include "store/filebase_schema.h"
#include "tests/e2e/bbs.h"
#include "tests/layout_writer.h"

namespace {

// Two subjects of area 1: files that moved, changed, vanished or stayed,
// each with stale keywords, so that a run rewrites, deletes and re-indexes.
void busy_area(Bbs& bbs) {
  for (int i = 0; i < 60; i++) {
    std::string name = "F" + std::to_string(i) + ".ZIP";
    int subject = 1 + i % 2;
    bbs.add_file(name, 1, subject, "1990-01-01", "C:\\FILES\\A", 100 + i, 1 + i)["short_description"] =
        "Game number " + std::to_string(i) + " with a longer description";
    bbs.add_keyword(1, subject, 1 + i, "OLD" + std::to_string(i % 7));
    bbs.add_keyword(1, subject, 1 + i, "STALE");
    if (i % 5 == 0) continue;  // gone
    std::string dir = i % 4 == 0 ? "FILES/B/" : "FILES/A/";
    bbs.disk_file(dir + name, 100 + i + (i % 3), utc(1995, 1 + i % 12, 1 + i % 28));
  }
  bbs.create();
}

TEST(E2eOtherLayout, ZanchkDoesWhatItDoesOnItsOwnLayout) {
  const std::vector<std::string> run = {"/A1", "/D", "/Z", "/o", "/w", "/h", "/Y", "/e", "/x", "/t", "/f"};
  Bbs own, other;
  busy_area(own);
  busy_area(other);
  FileSetDef files, filekey;
  files_set_def(files, other.main_dir() + "/", false);
  filekey_set_def(filekey, other.main_dir() + "/", false);
  OtherLayout o;
  o.node_size = 512;
  relayout(files, o);
  relayout(filekey, o);
  ASSERT_EQ(other.check(), "");

  RunResult a = own.run(run), b = other.run(run);
  ASSERT_EQ(a.exit_code, 0) << a.err;
  ASSERT_EQ(b.exit_code, 0) << b.err;
  EXPECT_EQ(other.log(), own.log());
  EXPECT_NE(own.log().find("DELETED"), std::string::npos) << own.log();
  EXPECT_NE(own.log().find("KEYS"), std::string::npos) << own.log();
  EXPECT_EQ(other.files(), own.files());
  // equal keywords of several files lie in position order, which the layouts do not share
  auto sorted = [](std::vector<json> v) {
    std::sort(v.begin(), v.end(), [](const json& x, const json& y) { return x.dump() < y.dump(); });
    return v;
  };
  EXPECT_EQ(sorted(other.keywords()), sorted(own.keywords()));
  EXPECT_EQ(other.files().size(), 48u) << "the twelve files not on the disk are deleted";
  EXPECT_EQ(other.check(), "");
}

}  // namespace
