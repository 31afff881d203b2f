// Damaged file headers: every byte of the 64-byte header of each file of
// both sets changed, one at a time. Rebuild and salvage must never read past
// a file (the sanitizer build runs this too), must leave a sound set, and
// what they report as lost must be exactly what is missing afterwards;
// check must flag every parameter the set fixes.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/tools/zanfb_fixture.h"

namespace {

// Records in a set as check counts them; -1 when check does not call it sound.
long sound_records(const std::string& set, std::string& out) {
  RunResult c = zanfb({"check", set});
  out = c.out;
  size_t at = c.out.find("sound: ");
  long n = -1;
  if (c.exit_code != 0 || at == std::string::npos || sscanf(c.out.c_str() + at, "sound: %ld records", &n) != 1)
    return -1;
  return n;
}

struct Summary {
  long found = -1, kept = -1, dropped = -1, lost = -1;
};

Summary summary_of(const std::string& out) {
  Summary s;
  // The last line: "SET: rebuilt: F records found, K kept, D dropped, L lost".
  size_t line = out.rfind(": ", out.find(" records found,"));
  if (line == std::string::npos ||
      sscanf(out.c_str() + line, ": %ld records found, %ld kept, %ld dropped, %ld lost", &s.found, &s.kept, &s.dropped,
             &s.lost) != 4)
    s = Summary();
  return s;
}

// Header bytes holding a field the set fixes or the data pins down, by
// file kind: magic, node size, record length (data), file type, key type,
// duplicates, key length, member count and number, update flag.
bool fixed_byte(bool data_file, int b) {
  if (b <= 3 || (b >= 10 && b <= 11) || (b >= 16 && b <= 18) || b >= 58) return true;
  return data_file && (b == 4 || b == 5);
}

void sweep(const char* name, const char* ext) {
  TempDir dir;
  ASSERT_EQ(create_filebase(dir, sample_description(40), {"--node-size", "256"}).exit_code, 0);
  const std::string set = dir / (std::string("fb/") + name);
  const std::string dat = read_file(set + ".DAT"), idx = read_file(set + ".IDX");
  const bool data_file = std::string(ext) == ".DAT";
  std::string out;
  const long records = sound_records(set, out);
  ASSERT_GT(records, 0) << out;
  auto restore = [&]() {
    write_file(set + ".DAT", dat);
    write_file(set + ".IDX", idx);
    for (const char* e : {".DA~", ".ID~"}) remove((set + e).c_str());
  };
  long unflagged = 0;
  for (int b = 0; b < 64; b++) {
    for (unsigned char flip : {0xFF, 0x01}) {
      if (flip == 0x01 && !fixed_byte(data_file, b)) continue;  // one change will do for a counter
      SCOPED_TRACE(std::string(name) + ext + " header byte " + std::to_string(b) + " ^ " + std::to_string(flip));
      std::string damaged = data_file ? dat : idx;
      damaged[b] = (char)(damaged[b] ^ flip);
      write_file(set + ext, damaged);
      RunResult c = zanfb({"check", set});
      if (fixed_byte(data_file, b)) {
        EXPECT_EQ(c.exit_code, 1) << "a damaged parameter passed check:\n" << c.out;
      } else if (c.exit_code == 0) {
        unflagged++;
      }
      for (const char* command : {"rebuild", "salvage"}) {
        SCOPED_TRACE(command);
        write_file(set + ext, damaged);
        RunResult r = zanfb({command, set});
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
        if (r.exit_code == 3 && std::string(command) == "rebuild") {  // refused: nothing changed
          EXPECT_EQ(read_file(set + ext), damaged);
          EXPECT_FALSE(path_exists(set + ".DA~"));
          restore();
          continue;
        }
        ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 1) << r.out << r.err;
        Summary s = summary_of(r.out);
        long now = sound_records(set, out);
        EXPECT_GE(now, 0) << "the result is not sound:\n" << out << "\nafter:\n" << r.out;
        EXPECT_EQ(s.kept, now) << r.out;
        EXPECT_EQ(records - now, s.dropped + s.lost) << "what went is not what was reported:\n" << r.out;
        EXPECT_EQ(r.exit_code, s.dropped + s.lost == 0 && r.out.find("  lost (") == std::string::npos ? 0 : 1)
            << r.out;
        restore();
      }
    }
  }
  // Counters and preserved bytes that the data does not contradict may pass
  // check; most changes are still caught.
  EXPECT_LT(unflagged, 32) << unflagged << " changes passed check";
}

// One test per file, so that each stays short in the sanitizer build.
TEST(ZanfbHeaderSweep, FilesDataHeader) { sweep("FILES", ".DAT"); }
TEST(ZanfbHeaderSweep, FilesIndexHeader) { sweep("FILES", ".IDX"); }
TEST(ZanfbHeaderSweep, FilekeyDataHeader) { sweep("FILEKEY", ".DAT"); }
TEST(ZanfbHeaderSweep, FilekeyIndexHeader) { sweep("FILEKEY", ".IDX"); }

}  // namespace
