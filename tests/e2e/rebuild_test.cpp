// A filebase damaged by a crash is refused by zanchk, given back by zanfb
// rebuild, and then verified by zanchk as usual.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/e2e/bbs.h"

namespace {

TEST(E2eRebuild, ZanchkWorksOnARebuiltFilebase) {
  Bbs bbs;
  bbs.add_file("ONE.ZIP", 1, 1, "1990-01-01", "C:\\FILES\\A", 10);
  bbs.add_file("TWO.ZIP", 1, 1, "1990-01-01", "C:\\FILES\\A", 20);
  bbs.add_file("THREE.ZIP", 1, 2, "1991-01-01", "C:\\FILES\\A", 30);
  bbs.disk_file("FILES/A/ONE.ZIP", 11, utc(1995, 6, 1));
  bbs.disk_file("FILES/A/TWO.ZIP", 20, utc(1990, 1, 1));
  bbs.disk_file("FILES/A/THREE.ZIP", 33, utc(1996, 7, 2));
  bbs.create();
  // A crash left the data file marked open and half the index file zeroed.
  std::string dat = read_file(bbs.main_dir() + "/FILES.DAT");
  dat[16] = 0x63;
  write_file(bbs.main_dir() + "/FILES.DAT", dat);
  std::string idx = read_file(bbs.main_dir() + "/FILES.IDX");
  std::fill(idx.begin() + (long)idx.size() / 2, idx.end(), '\0');
  write_file(bbs.main_dir() + "/FILES.IDX", idx);
  // Every question settled (as the dialogue's defaults would): an unanswered one stops the run.
  const std::vector<std::string> switches = {"/A1", "/D", "/Z", "/o", "/W", "/H", "/y", "/e", "/X", "/t", "/f"};
  RunResult refused = bbs.run(switches);
  EXPECT_EQ(refused.exit_code, 1) << refused.err;

  RunResult r = run_program({zanfb_binary(), "rebuild", bbs.main_dir() + "/FILES"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(bbs.check(), "");

  RunResult run = bbs.run(switches);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  auto files = bbs.files();
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files["1/ONE.ZIP"]["size"], 11);
  EXPECT_EQ(files["1/ONE.ZIP"]["upload_date"], "1995-06-01");
  EXPECT_EQ(files["1/TWO.ZIP"]["size"], 20);
  EXPECT_EQ(files["1/THREE.ZIP"]["size"], 33);
  EXPECT_EQ(bbs.check(), "");
}

}  // namespace
