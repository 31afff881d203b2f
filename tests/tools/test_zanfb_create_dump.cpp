// zanfb create and dump: a description goes through the engine into the
// ISAM files and comes back unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "tests/tools/zanfb_fixture.h"

namespace {

// The dump writes one JSON object per line, and each line is parsed on its own.
std::vector<nlohmann::json> parse_lines(const std::string& out) {
  std::vector<nlohmann::json> v;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) v.push_back(nlohmann::json::parse(line));
  return v;
}

// The name_idx key: area as its two stored bytes, then the 13 name bytes.
std::string name_key(const nlohmann::json& f) {
  int area = f["area"].get<int>();
  // Area 258, for instance, gives the bytes 0x02, 0x01, low byte first.
  std::string k{(char)(area & 0xFF), (char)((area >> 8) & 0xFF)};
  std::string name = f["name"].get<std::string>();
  // Names are padded with NUL to 13 bytes, so a shorter name sorts before every longer name that
  // starts the same way.
  name.resize(13, '\0');
  return k + name;
}

}  // namespace

TEST(ZanfbCreateDump, RoundTripThroughDeepTrees) {
  TempDir dir;
  nlohmann::json desc = sample_description(300);
  RunResult c = create_filebase(dir, desc, {"--node-size", "128"});
  ASSERT_EQ(c.exit_code, 0) << c.err;

  std::string idx = read_file(dir / "fb/FILES.IDX");
  // 300 files in 128-byte nodes must give at least 3 levels in each of FILES' 5 members and
  // FILEKEY's 2.
  for (int m = 0; m < 5; m++) EXPECT_GE(tree_depth(idx, m), 3) << "FILES member " << m;
  std::string kidx = read_file(dir / "fb/FILEKEY.IDX");
  for (int m = 0; m < 2; m++) EXPECT_GE(tree_depth(kidx, m), 3) << "FILEKEY member " << m;

  // Files with a serial keep it; the others are numbered after the highest.
  std::vector<nlohmann::json> expected;
  // next ends as one above the highest given serial. For example, if the highest is 41, unnumbered
  // files get 42, 43 and so on, in description order.
  uint32_t next = 0;
  for (auto& f : desc["files"])
    if (f.contains("serial")) next = std::max(next, f["serial"].get<uint32_t>() + 1);
  for (auto f : desc["files"]) {
    if (!f.contains("serial")) f["serial"] = next++;
    expected.push_back(f);
  }

  RunResult d = zanfb({"dump", dir / "fb/FILES"});
  ASSERT_EQ(d.exit_code, 0) << d.err;
  std::vector<nlohmann::json> got = parse_lines(d.out);
  ASSERT_EQ(got.size(), expected.size());
  // The default dump follows name_idx, so the name keys must rise strictly from line to line.
  for (size_t i = 1; i < got.size(); i++) EXPECT_LT(name_key(got[i - 1]), name_key(got[i])) << "line " << i;
  std::map<std::string, nlohmann::json> by_key;
  for (auto& f : got) by_key[name_key(f)] = f;
  for (auto& f : expected) EXPECT_EQ(by_key[name_key(f)], f) << f.dump();
  EXPECT_NE(d.out.find("caf\\u00e9 \\u00b0"), std::string::npos) << "CP437 bytes are written as \\u00XX";

  // Physical order and another index give the same records.
  for (std::vector<std::string> how : {std::vector<std::string>{"--physical"}, {"--index", "date_idx"}}) {
    std::vector<std::string> args{"dump"};
    args.insert(args.end(), how.begin(), how.end());
    args.push_back(dir / "fb/FILES");
    RunResult o = zanfb(args);
    ASSERT_EQ(o.exit_code, 0) << o.err;
    std::vector<nlohmann::json> other = parse_lines(o.out);
    // Ordering by serialized text turns both dumps into multisets, so only the content is
    // compared, not the order.
    auto key = [](const nlohmann::json& a, const nlohmann::json& b) { return a.dump() < b.dump(); };
    std::sort(other.begin(), other.end(), key);
    std::vector<nlohmann::json> sorted = got;
    std::sort(sorted.begin(), sorted.end(), key);
    EXPECT_EQ(other, sorted) << how[0];
  }

  RunResult k = zanfb({"dump", dir / "fb/FILEKEY"});
  ASSERT_EQ(k.exit_code, 0) << k.err;
  std::vector<std::string> want, have;
  // Keywords are compared after sorting, because the order of the FILEKEY dump need not match the
  // description's.
  for (auto& kw : desc["keywords"]) want.push_back(kw.dump());
  for (auto& kw : parse_lines(k.out)) have.push_back(kw.dump());
  std::sort(want.begin(), want.end());
  std::sort(have.begin(), have.end());
  EXPECT_EQ(have, want);

  RunResult chk = zanfb({"check", dir / "fb/FILES", dir / "fb/FILEKEY"});
  EXPECT_EQ(chk.exit_code, 0) << chk.out << chk.err;
}

TEST(ZanfbCreateDump, DumpOfADumpIsTheSameFilebase) {
  TempDir dir;
  nlohmann::json desc = sample_description(40);
  // These options must reach the headers. node_size is checked at offset 2 of the index and
  // extension_size at offset 6 of the data file.
  desc["options"] = {{"node_size", 256}, {"leaf_fill", 0.5}, {"extension_size", 1024}};
  desc["files"].push_back({{"name", "LONG.TXT"},
                           {"subject", 9},
                           {"area", 9},
                           {"upload_date", "2024-02-29"},
                           {"description", std::string(5000, 'L')}});
  ASSERT_EQ(create_filebase(dir, desc, {}).exit_code, 0);
  std::string idx = read_file(dir / "fb/FILES.IDX"), dat = read_file(dir / "fb/FILES.DAT");
  EXPECT_EQ(le16(idx, 2), 256) << "node size from the description's options";
  EXPECT_EQ(le16(dat, 6), 1024) << "extension size from the description's options";

  nlohmann::json again;
  again["files"] = parse_lines(zanfb({"dump", dir / "fb/FILES"}).out);
  again["keywords"] = parse_lines(zanfb({"dump", dir / "fb/FILEKEY"}).out);
  EXPECT_EQ(read_file(dir / "fb/FILES.IDX"), idx) << "dump must not write";
  EXPECT_EQ(read_file(dir / "fb/FILES.DAT"), dat) << "dump must not write";
  // 40 generated files plus the long one gives 41.
  ASSERT_EQ(again["files"].size(), 41u);
  // The dumps are fed back as a new description into fb2. Dumping both must produce the same text.
  RunResult c = create_filebase(dir, again, {}, "fb2");
  ASSERT_EQ(c.exit_code, 0) << c.err;
  EXPECT_EQ(zanfb({"dump", dir / "fb2/FILES"}).out, zanfb({"dump", dir / "fb/FILES"}).out);
  EXPECT_EQ(zanfb({"dump", dir / "fb2/FILEKEY"}).out, zanfb({"dump", dir / "fb/FILEKEY"}).out);
}

TEST(ZanfbCreateDump, DatesAreJulianDaysBigEndian) {
  TempDir dir;
  nlohmann::json desc;
  desc["files"] = {{{"name", "A.TXT"}, {"subject", 1}, {"area", 1}, {"upload_date", "1980-01-01"}},
                   {{"name", "B.TXT"}, {"subject", 1}, {"area", 1}, {"upload_date", "1999-12-31"}}};
  ASSERT_EQ(create_filebase(dir, desc, {}).exit_code, 0);
  std::string dat = read_file(dir / "fb/FILES.DAT");
  for (auto [name, bytes] : {std::pair<std::string, std::string>{"A.TXT", std::string("\x00\x25\x4B\xD0", 4)},
                             {"B.TXT", std::string("\x00\x25\x68\x58", 4)}}) {
    // The name is followed by a NUL, and the 4 date bytes lie 15 bytes after the name's first
    // byte.
    size_t at = dat.find(name + std::string(1, '\0'));
    ASSERT_NE(at, std::string::npos) << name;
    // The stored bytes are compared as they stand. The dump must then turn them back into the
    // original dates.
    EXPECT_EQ(dat.substr(at + 15, 4), bytes) << name;
  }
  RunResult d = zanfb({"dump", dir / "fb/FILES"});
  EXPECT_NE(d.out.find("\"upload_date\":\"1980-01-01\""), std::string::npos) << d.out;
  EXPECT_NE(d.out.find("\"upload_date\":\"1999-12-31\""), std::string::npos) << d.out;
}

TEST(ZanfbCreateDump, WritesHostConfiguration) {
  TempDir dir;
  nlohmann::json desc;
  desc["config"] = {{"main_path", "C:\\ZAN\\MAIN\\"},
                    {"area0_subjects", 3},
                    {"forums", {{{"subject_count", 5}}, {{"subject_count", -1}}}}};
  ASSERT_EQ(create_filebase(dir, desc, {}).exit_code, 0);
  std::string cnf = read_file(dir / "fb/ZANBBS.CNF");
  // The configuration file has a fixed size, with the main path as 13 NUL-padded bytes at offset
  // 232.
  ASSERT_EQ(cnf.size(), 1860u);
  EXPECT_EQ(cnf.substr(232, 13), std::string("C:\\ZAN\\MAIN\\\0", 13));
  // Offset 613 holds the number of forums given, which is 2 here. Offset 615 holds area0_subjects.
  EXPECT_EQ(le16(cnf, 613), 2);
  EXPECT_EQ(le16(cnf, 615), 3);
  std::string forum = read_file(dir / "fb/FORUM.DAT");
  ASSERT_EQ(forum.size(), 2 * 213u);
  EXPECT_EQ(le16(forum, 203), 5);
  // FORUM.DAT holds one 213-byte entry per forum with subject_count at offset 203. The -1 is
  // stored as 0xFFFF.
  EXPECT_EQ(le16(forum, 213 + 203), 0xFFFF);
}

TEST(ZanfbCreateDump, RefusesBadDescriptions) {
  const nlohmann::json good = {{"name", "A.TXT"}, {"subject", 1}, {"area", 1}, {"upload_date", "1990-05-05"}};
  struct Case {
    const char* what;
    nlohmann::json files;
    const char* message;
  };
  // with() copies the good file, replaces one field and wraps it in a one-file array.
  auto with = [&](const char* field, nlohmann::json v) {
    nlohmann::json f = good;
    f[field] = v;
    return nlohmann::json::array({f});
  };
  nlohmann::json b = good;
  b["name"] = "B.TXT";
  // Each bad description must fail with exit 1, and the error text must name the offending field
  // or conflict.
  const Case cases[] = {
      {"impossible date", with("upload_date", "1995-02-29"), "upload_date"},
      {"name too long", with("name", "ABCDEFGHI.ZIP"), "name"},
      {"character above U+00FF", with("short_description", "\u0100"), "short_description"},
      {"unknown field", with("colour", 1), "colour"},
      {"same name twice in an area", nlohmann::json::array({good, good}), "key already present"},
      {"serial twice", nlohmann::json::array({with("serial", 4)[0], [&] { auto x = b; x["serial"] = 4; return x; }()}),
       "serial 4"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    RunResult r = create_filebase(dir, {{"files", c.files}}, {});
    EXPECT_EQ(r.exit_code, 1) << c.what;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
  }
}

TEST(ZanfbCreateDump, UsageErrors) {
  TempDir dir;
  ASSERT_EQ(create_filebase(dir, sample_description(3), {}).exit_code, 0);
  // An unknown index, an unknown or missing set, a create command without its directory, and an
  // unknown command all exit with 2.
  EXPECT_EQ(zanfb({"dump", "--index", "no_such_idx", dir / "fb/FILES"}).exit_code, 2);
  EXPECT_EQ(zanfb({"dump", dir / "fb/OTHER"}).exit_code, 2);
  EXPECT_EQ(zanfb({"dump", dir / "missing/FILES"}).exit_code, 2);
  EXPECT_EQ(zanfb({"create", dir / "desc.json"}).exit_code, 2);
  EXPECT_EQ(zanfb({"frobnicate"}).exit_code, 2);
}
