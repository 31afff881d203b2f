// A bounded fuzz test: a few hundred mutations (fixed seed) of the headers,
// index nodes and record pieces of a small filebase, each followed by
// zanfb check, zanfb dump and a safe zanchk run under a time limit. None
// may crash, hang or show a sanitizer report.
#include <gtest/gtest.h>

#include <random>

#include "tests/e2e/bbs.h"
#include "tests/e2e/timed_run.h"

namespace {

const int kMutations = 200;
const char* const kFiles[] = {"FILES.DAT", "FILES.IDX", "FILEKEY.DAT", "FILEKEY.IDX"};

uint32_t le32_at(const std::string& s, size_t at) {
  const unsigned char* p = (const unsigned char*)s.data() + at;
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
uint16_t le16_at(const std::string& s, size_t at) {
  return (uint16_t)((unsigned char)s[at] | ((unsigned char)s[at + 1] << 8));
}

// Offsets worth hitting in one file: its headers, the start of every node
// (index file) or every piece header and record start (data file).
std::vector<size_t> targets(const std::string& b, bool index) {
  std::vector<size_t> t;
  uint32_t node = le16_at(b, 2);
  uint32_t end = std::min<uint32_t>(le32_at(b, 28), (uint32_t)b.size() - 1);
  if (index) {
    uint32_t members = le16_at(b, 60) + 1;
    for (uint32_t m = 0; m < members; m++) t.push_back(64 * m);
    for (uint32_t p = 64 * members; p + node <= end + 1; p += node) t.push_back(p);
  } else {
    t.push_back(0);
    for (uint64_t p = node + 6; p - 1 <= end;) {
      t.push_back(p - 6);
      t.push_back(p);
      uint16_t allocated = le16_at(b, p - 4);
      p += allocated + 6;
    }
  }
  return t;
}

struct Mutation {
  std::string file;
  size_t at = 0;
  std::string how;
};

// Changes b at a chosen target; returns what was done.
Mutation mutate(std::mt19937& rng, std::string& b, const std::string& file) {
  Mutation m{file, 0, ""};
  std::vector<size_t> t = targets(b, file.find(".IDX") != std::string::npos);
  size_t base = t[rng() % t.size()];
  size_t at = base + rng() % (base < 64 * 32 && base % 64 == 0 && base < 64 * 8 ? 64 : 24);
  if (at + 2 > b.size()) at = b.size() - 2;
  m.at = at;
  switch (rng() % 6) {
    case 0:
      b[at] = (char)(b[at] ^ (1 << (rng() % 8)));
      m.how = "flip a bit";
      break;
    case 1:
      b[at] = (char)(rng() & 0xFF);
      m.how = "random byte";
      break;
    case 2:
      b[at] = b[at + 1] = (char)0xFF;
      m.how = "0xFFFF";
      break;
    case 3:
      b[at] = b[at + 1] = 0;
      m.how = "zero word";
      break;
    case 4: {
      uint16_t v = (uint16_t)(le16_at(b, at) + 1 + rng() % 64);
      b[at] = (char)v;
      b[at + 1] = (char)(v >> 8);
      m.how = "word grown";
      break;
    }
    default:
      b.resize(at);
      m.how = "cut";
      break;
  }
  return m;
}

TEST(E2eFuzz, MutatedFilebasesNeverCrashOrHang) {
  Bbs bbs;
  for (int i = 0; i < 24; i++) {
    std::string name = "F" + std::to_string(100 + i) + ".ZIP";
    json& f = bbs.add_file(name, 1, 1 + i % 2, "1996-02-03", "C:\\FILES\\A", 100 + i, 10 + i);
    f["short_description"] = "Fuzz word" + std::to_string(i % 5) + " shared text";
    f["description"] = std::string(i * 7, 'd');
    bbs.disk_file("FILES/A/" + name, i % 3 ? 100 + i : 55, utc(1996, 2, 3));
    bbs.add_keyword(1, 1 + i % 2, 10 + i, "WORD" + std::to_string(i % 5));
    bbs.add_keyword(1, 1 + i % 2, 10 + i, "SHARED");
  }
  bbs.create();
  std::map<std::string, std::string> sound;
  for (const char* f : kFiles) sound[f] = read_file(bbs.main_dir() + "/" + f);
  const auto env = bbs.run_env();
  auto zanchk_argv = bbs.run_argv({"/A1", "/d", "/Z", "/O", "/w", "/h", "/e", "/x", "/T", "/YP9", "/F"});

  std::mt19937 rng(20261213);
  int faults = 0, walked = 0;
  for (int round = 0; round < kMutations && faults < 5; round++) {
    for (auto& [f, bytes] : sound) write_file(bbs.main_dir() + "/" + f, bytes);
    const std::string file = kFiles[rng() % 4];
    std::string b = sound[file];
    Mutation m = mutate(rng, b, file);
    write_file(bbs.main_dir() + "/" + file, b);
    std::string set = file.substr(0, file.find('.'));
    const std::vector<std::vector<std::string>> runs = {
        {zanfb_binary(), "check", bbs.main_dir() + "/FILES", bbs.main_dir() + "/FILEKEY"},
        {zanfb_binary(), "dump", bbs.main_dir() + "/" + set},
        zanchk_argv,
    };
    for (const auto& argv : runs) {
      RunResult r = timed_run(argv, argv[0] == zanfb_binary() ? std::vector<std::pair<std::string, std::string>>{} : env,
                              bbs.tmp / "work");
      std::string fault = run_fault(r);
      if (argv == zanchk_argv && r.exit_code == 0) walked++;
      if (!fault.empty()) {
        faults++;
        ADD_FAILURE() << "round " << round << ": " << m.how << " in " << m.file << " at " << m.at << ", "
                      << argv[0] << " " << argv[1] << ": " << fault;
      }
    }
    // safe mode leaves the filebase as it was
    if (read_file(bbs.main_dir() + "/" + file) != b) {
      faults++;
      ADD_FAILURE() << "round " << round << ": the safe run changed " << file;
    }
  }
  // the mutations reach the walk, not only the checks at open
  EXPECT_GT(walked, kMutations / 4);
}

}  // namespace
