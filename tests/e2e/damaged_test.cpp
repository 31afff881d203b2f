// zanchk and zanfb on damaged filebases: each damage ends in a clear error
// or the sound behaviour, never a crash, a hang or a write through it.
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "tests/e2e/bbs.h"
#include "tests/e2e/timed_run.h"

namespace {

uint32_t le32_at(const std::string& s, size_t at) {
  const unsigned char* p = (const unsigned char*)s.data() + at;
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// A subject of three files, each with keywords; one of them has changed on
// disk, so a real run rewrites it.
void small_area(Bbs& bbs) {
  const char* names[] = {"ALPHA.ZIP", "BETA.ZIP", "GAMMA.ZIP"};
  for (int i = 0; i < 3; i++) {
    bbs.add_file(names[i], 1, 1, "1995-06-01", "C:\\FILES\\A", 10, i + 1)["short_description"] =
        std::string("Word") + "ABC"[i] + " tools";
    bbs.disk_file(std::string("FILES/A/") + names[i], i == 1 ? 20 : 10, utc(1995, 6, 1));
    bbs.add_keyword(1, 1, i + 1, std::string("WORD") + "ABC"[i]);
    bbs.add_keyword(1, 1, i + 1, "TOOLS");
  }
  bbs.create();
}

void patch(const std::string& path, std::function<void(std::string&)> change) {
  std::string b = read_file(path);
  change(b);
  write_file(path, b);
}

const std::vector<std::string> kSafe = {"/A1", "/d", "/Z", "/o", "/w", "/h", "/e", "/x", "/t", "/F"};

struct Damage {
  const char* what;
  const char* file;
  std::function<void(std::string&)> change;
  const char* zanchk_shows;  // "" when the run goes through
  int zanchk_code;
  const char* dump_shows = "";  // zanfb dump FILEKEY
};

TEST(E2eDamaged, EveryDamageEndsInAnErrorOrTheSoundBehaviour) {
  const Damage cases[] = {
      {"FILEKEY record_length 64", "FILEKEY.DAT", [](std::string& b) { b[4] = 64; }, "Can't open filebase. Error code = 117",
       1},
      {"FILES record_length 32767", "FILES.DAT",
       [](std::string& b) {
         b[4] = (char)0xFF;
         b[5] = 0x7F;
       },
       "Can't open filebase. Error code = 117", 1},
      {"FILES.DAT cut below its logical end", "FILES.DAT", [](std::string& b) { b.resize(le32_at(b, 28) / 2); },
       "Can't open filebase. Error code = 160", 1},
      {"one changed letter in a keyword record", "FILEKEY.DAT",
       [](std::string& b) { b[b.find("WORDB") + 1] = 'X'; }, "", 0,
       "error 162 (index entry differs from its record)"},
      {"one flipped bit in a seq_idx leaf entry", "FILEKEY.IDX",
       [](std::string& b) {
         uint32_t root = le32_at(b, 64 + 40);
         b[root + 14 + 8 + 3] ^= (char)0x80;
       },
       "", 0},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    small_area(bbs);
    patch(bbs.main_dir() + "/" + c.file, c.change);
    for (const char* reindex : {"/y", "/Y", "/YP6"}) {
      auto switches = bbs.run_argv(kSafe);
      switches.push_back(reindex);
      RunResult r = timed_run(switches, bbs.run_env(), bbs.tmp / "work");
      EXPECT_EQ(run_fault(r), "") << reindex;
      EXPECT_EQ(r.exit_code, c.zanchk_code) << reindex << r.err;
      EXPECT_NE(r.err.find(c.zanchk_shows), std::string::npos) << reindex << r.err;
    }
    for (const char* set : {"FILES", "FILEKEY"}) {
      RunResult d = timed_run({zanfb_binary(), "dump", bbs.main_dir() + "/" + set});
      EXPECT_EQ(run_fault(d), "") << set;
      EXPECT_LT(d.out.size(), 100000u) << set;
      if (std::string(set) == "FILEKEY") {
        EXPECT_NE(d.err.find(c.dump_shows), std::string::npos) << d.err;
      }
    }
  }
}

TEST(E2eDamaged, ARealRunDoesNotWriteThroughADamagedPiece) {
  Bbs bbs;
  small_area(bbs);
  // BETA.ZIP (the record the run would rewrite: its size changed) claims
  // more bytes than its piece holds
  std::string dat = bbs.main_dir() + "/FILES.DAT";
  std::string b = read_file(dat);
  size_t beta = b.find("BETA.ZIP");
  ASSERT_NE(beta, std::string::npos);
  uint16_t allocated = (uint16_t)((unsigned char)b[beta - 4] | ((unsigned char)b[beta - 3] << 8));
  b[beta - 2] = (char)((allocated + 40) & 0xFF);
  b[beta - 1] = (char)((allocated + 40) >> 8);
  write_file(dat, b);
  std::string before = bbs.filebase_bytes();
  auto switches = bbs.run_argv({"/A1", "/d", "/Z", "/o", "/w", "/h", "/e", "/x", "/t", "/y", "/f"});
  RunResult r = timed_run(switches, bbs.run_env(), bbs.tmp / "work");
  EXPECT_EQ(run_fault(r), "");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(bbs.log().find("BETA.ZIP"), std::string::npos) << bbs.log();
  EXPECT_NE(bbs.log().find("CAN'T READ RECORD (error 161)"), std::string::npos) << bbs.log();
  EXPECT_TRUE(bbs.filebase_bytes() == before) << "the damaged set was written";
}

// A keyword record of a file being deleted that cannot be deleted (a
// FILEKEY with a damaged piece and a damaged keyword): the walk over the
// file's keywords stops there, the record counts as a failed write (exit
// code 5), and the run ends at once with a log of a few lines, instead of
// going round the same keyword record for ever.
TEST(E2eDamaged, KeywordThatCannotBeDeletedEndsItsWalk) {
  for (const char* reindex : {"/y", "/Y", "/YP10"}) {
    SCOPED_TRACE(reindex);
    Bbs bbs;
    const char* names[] = {"ALPHA.ZIP", "BETA.ZIP", "GAMMA.ZIP"};
    for (int i = 0; i < 3; i++) {
      bbs.add_file(names[i], 1, 1, "1995-06-01", "C:\\FILES\\A", 10, i + 1)["short_description"] =
          std::string("Word") + "ABC"[i] + " tools";
      if (i != 1) bbs.disk_file(std::string("FILES/A/") + names[i], 10, utc(1995, 6, 1));  // BETA.ZIP is gone
      bbs.add_keyword(1, 1, i + 1, std::string("WORD") + "ABC"[i]);
      bbs.add_keyword(1, 1, i + 1, "TOOLS");
    }
    bbs.create();
    patch(bbs.main_dir() + "/FILEKEY.DAT", [](std::string& b) {
      b[b.find("WORDA") - 12] = 0;        // the first record's piece loses its allocated size
      b[b.find("WORDB") + 1] = 'X';       // BETA.ZIP's keyword no longer matches its index entry
    });
    auto argv = bbs.run_argv({"/A1", "/d", "/z", "/o", "/w", "/h", "/e", "/x", "/t", "/f", reindex});
    RunResult r = timed_run(argv, bbs.run_env(), bbs.tmp / "work");
    ASSERT_EQ(run_fault(r), "");
    EXPECT_EQ(r.exit_code, 5) << r.err;
    const std::string log = bbs.whole_log();
    EXPECT_LT(log.size(), 4000u);
    size_t errors = 0;
    for (size_t at = log.find("Error deleting keyword (WXRDB)"); at != std::string::npos;
         at = log.find("Error deleting keyword (WXRDB)", at + 1))
      errors++;
    EXPECT_EQ(errors, 1u) << log;
    EXPECT_NE(log.find(line_head("BETA.ZIP", 10, "06/01/95") + "NOT CHANGED - UPDATE FAILED\n"), std::string::npos)
        << log;
    EXPECT_TRUE(std::regex_search(log, std::regex("\n  Records with failed writes +1\n"))) << log;
  }
}

}  // namespace
