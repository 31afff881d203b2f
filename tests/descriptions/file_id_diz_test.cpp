// The ZIP scan and FILE_ID.DIZ extraction: which members count, the date
// range, which texts are taken, and archives of every legacy method.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "descriptions/file_id_diz.h"
#include "descriptions/zip_scan.h"
#include "os/dos_path.h"
#include "run/description_steps.h"
#include "store/filebase_record.h"
#include "tests/test_support.h"
#include "tests/zip_builder.h"
#include "tests/zip_testdata.h"

namespace {

struct Fetched {
  bool has_text = false;
  std::string text;
  int count = -1;
  ZipDate oldest{-1, -1, -1};
  ZipDate newest{-1, -1, -1};
};

std::string date_text(const ZipDate& d) {
  return std::to_string(d.year) + "/" + std::to_string(d.month) + "/" + std::to_string(d.day);
}

// Drive C is a temporary directory; archives lie in C:\AREA.
class FileIdDiz : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override {
    make_dirs(dir / "AREA");
    setenv("V_DRIVES", ("C=" + dir.path).c_str(), 1);
    os_reload_drive_map();
  }
  void TearDown() override {
    unsetenv("V_DRIVES");
    os_reload_drive_map();
  }

  Fetched fetch(const std::string& name) {
    unsigned char record[FR_BUFFER] = {};
    strncpy(reinterpret_cast<char*>(record + FR_NAME), name.c_str(), 12);
    strcpy(reinterpret_cast<char*>(record + FR_LOCATION), "C:\\AREA");
    Fetched f;
    testing::internal::CaptureStderr();
    char* text = fetch_file_id_diz(record, &f.count, &f.oldest, &f.newest);
    testing::internal::GetCapturedStderr();
    if (text) {
      f.has_text = true;
      f.text = text;
      free(text);
    }
    return f;
  }
};

const std::string kDiz = "A fine game\r\nfor DOS.\r\n";

TEST_F(FileIdDiz, WhichArchivesAndMembersCount) {
  ZipMember diz{"FILE_ID.DIZ", kDiz};
  ZipMember other{"README.TXT", "read me"};
  struct Case {
    const char* what;
    std::string file;
    std::vector<ZipMember> members;
    bool central;
    int count;
    bool has_text;
  };
  const std::vector<Case> cases = {
      {"plain FILE_ID.DIZ", "TOOLS.ZIP", {other, diz}, true, 2, true},
      {"lower-case member name", "TOOLS.ZIP", {other, {"file_id.diz", kDiz}}, true, 2, false},
      {"member under a directory", "TOOLS.ZIP", {{"DOCS/FILE_ID.DIZ", kDiz}, other}, true, 2, true},
      {"member under a DOS directory", "TOOLS.ZIP", {{"DOCS\\FILE_ID.DIZ", kDiz}}, true, 1, true},
      {"longer name is not FILE_ID.DIZ", "TOOLS.ZIP", {{"XFILE_ID.DIZ", kDiz}}, true, 1, false},
      {"deflated", "TOOLS.ZIP", {other, {"FILE_ID.DIZ", kDiz, dos_date(1994, 1, 1), 8}}, true, 2, true},
      {"lower-case extension not scanned", "TOOLS.zip", {diz}, true, 0, false},
      {"other archive type not scanned", "TOOLS.ARJ", {diz}, true, 0, false},
      {"no central directory", "TOOLS.ZIP", {other, other, diz}, false, 3, true},
      {"name of 79 bytes counts", "TOOLS.ZIP", {other, {std::string(79, 'N'), "x"}, diz}, true, 3, true},
      {"name of 80 bytes ends the walk", "TOOLS.ZIP", {other, {std::string(80, 'N'), "x"}, diz}, true, 1, false},
      {"empty archive", "TOOLS.ZIP", {}, true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir / ("AREA/" + c.file), build_zip(c.members, c.central));
    Fetched f = fetch(c.file);
    EXPECT_EQ(f.count, c.count);
    EXPECT_EQ(f.has_text, c.has_text);
    if (c.has_text) {
      EXPECT_EQ(f.text, kDiz);
    }
    std::filesystem::remove(dir / ("AREA/" + c.file));
  }
}

// Sizes only in data descriptors: the local-header walk cannot step over the
// data, so the members come from the central directory. The member data
// holds what looks like a local header, to catch a walk that reads it.
TEST_F(FileIdDiz, DataDescriptorsTakeTheCentralDirectory) {
  std::string fake = std::string("PK\x03\x04", 4) + std::string(22, '\0') + std::string("\x05\x00\x00\x00", 4) + "FAKE!";
  for (int method : {0, 8}) {
    SCOPED_TRACE(method);
    std::vector<ZipMember> members = {
        {"A.TXT", fake + std::string(300, 'a'), dos_date(1993, 11, 5), method, true},
        {"FILE_ID.DIZ", kDiz, dos_date(1994, 2, 17), method, true},
        {"B.TXT", fake, dos_date(1993, 12, 1), method, true},
    };
    write_file(dir / "AREA/DD.ZIP", build_zip(members));
    Fetched f = fetch("DD.ZIP");
    EXPECT_EQ(f.count, 3);
    EXPECT_EQ(f.text, kDiz);
    EXPECT_EQ(date_text(f.oldest), "93/11/5");
    EXPECT_EQ(date_text(f.newest), "94/2/17");
  }
}

TEST_F(FileIdDiz, OldestAndNewestMembers) {
  struct Case {
    const char* what;
    std::vector<uint16_t> dates;
    std::string oldest, newest;
  };
  const std::vector<Case> cases = {
      {"two years", {dos_date(1994, 2, 17), dos_date(1993, 11, 5)}, "93/11/5", "94/2/17"},
      {"year 2001 is 101", {dos_date(2001, 3, 4), dos_date(1999, 12, 31)}, "99/12/31", "101/3/4"},
      {"same year and month: smaller day is oldest", {dos_date(1995, 6, 20), dos_date(1995, 6, 3)}, "95/6/3",
       "95/6/20"},
      {"month before day", {dos_date(1995, 5, 30), dos_date(1995, 6, 1)}, "95/5/30", "95/6/1"},
      {"one member", {dos_date(1990, 1, 2)}, "90/1/2", "90/1/2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ZipMember> members;
    for (size_t i = 0; i < c.dates.size(); i++) members.push_back({"M" + std::to_string(i), "x", c.dates[i]});
    write_file(dir / "AREA/D.ZIP", build_zip(members));
    Fetched f = fetch("D.ZIP");
    EXPECT_EQ(f.count, (int)c.dates.size());
    EXPECT_FALSE(f.has_text);
    EXPECT_EQ(date_text(f.oldest), c.oldest);
    EXPECT_EQ(date_text(f.newest), c.newest);
  }
}

// The size limit, the final byte, and texts that must not be taken.
TEST_F(FileIdDiz, TextLimitsAndDamagedMembers) {
  std::string deflated_bomb = std::string(16 << 20, '\0');  // 16 MiB of zeros: 16 KiB deflated
  struct Case {
    const char* what;
    ZipMember diz;
    bool has_text;
  };
  const std::vector<Case> cases = {
      {"10239 bytes stored", {"FILE_ID.DIZ", std::string(10239, 'z')}, true},
      {"10240 bytes stored", {"FILE_ID.DIZ", std::string(10240, 'z')}, false},
      {"10239 bytes deflated", {"FILE_ID.DIZ", std::string(10239, 'z'), 0, 8}, true},
      {"10240 bytes deflated", {"FILE_ID.DIZ", std::string(10240, 'z'), 0, 8}, false},
      {"empty member", {"FILE_ID.DIZ", ""}, true},
      {"final end-of-file mark kept", {"FILE_ID.DIZ", "Text\r\n\x1A"}, true},
      {"zip bomb", {"FILE_ID.DIZ", deflated_bomb, 0, 8}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir / "AREA/T.ZIP", build_zip({c.diz}));
    Fetched f = fetch("T.ZIP");
    EXPECT_EQ(f.count, 1);
    EXPECT_EQ(f.has_text, c.has_text);
    if (c.has_text) {
      EXPECT_EQ(f.text, c.diz.data);
    }
  }

  // Damaged archives: deflate data cut short, garbage behind a good header,
  // a file cut inside its first header, and a directory named like a ZIP.
  std::string good = build_zip({{"FILE_ID.DIZ", std::string(4000, 'q') + "tail", 0, 8}});
  std::string cut = good.substr(0, 60);
  write_file(dir / "AREA/CUT.ZIP", cut);
  Fetched f = fetch("CUT.ZIP");
  EXPECT_EQ(f.count, 1);
  EXPECT_FALSE(f.has_text);

  write_file(dir / "AREA/SHORT.ZIP", good.substr(0, 20));
  f = fetch("SHORT.ZIP");
  EXPECT_EQ(f.count, 0);
  EXPECT_FALSE(f.has_text);

  std::string garbled = good;
  for (size_t i = 45; i < 80; i++) garbled[i] = (char)0xFF;
  write_file(dir / "AREA/BAD.ZIP", garbled);
  f = fetch("BAD.ZIP");
  EXPECT_FALSE(f.has_text);

  std::string stored = build_zip({{"FILE_ID.DIZ", "Checked by its CRC"}});
  stored[stored.find("Checked")] = 'c';
  write_file(dir / "AREA/CRC.ZIP", stored);
  f = fetch("CRC.ZIP");
  EXPECT_EQ(f.count, 1);
  EXPECT_FALSE(f.has_text);

  make_dirs(dir / "AREA/DIR.ZIP");
  f = fetch("DIR.ZIP");
  EXPECT_EQ(f.count, 0);
  EXPECT_FALSE(f.has_text);
}

// Every legacy method of the samples, with and without data
// descriptors: three members, DOCS/FILE_ID.DIZ with the sample's text.
TEST_F(FileIdDiz, LegacyMethodSamples) {
  std::string samples = zip_testdata_dir();
  ASSERT_TRUE(path_exists(samples + "/orig_FILE_ID.DIZ")) << samples;
  std::string want = read_file(samples + "/orig_FILE_ID.DIZ");
  want = want.substr(0, strlen(want.c_str()));  // the text ends at its NUL byte
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(samples)) {
    std::string name = entry.path().filename();
    if (entry.path().extension() != ".ZIP") continue;
    SCOPED_TRACE(name);
    seen++;
    std::filesystem::copy_file(entry.path(), dir / "AREA/S.ZIP", std::filesystem::copy_options::overwrite_existing);
    Fetched f = fetch("S.ZIP");
    EXPECT_EQ(f.count, 3);
    EXPECT_EQ(date_text(f.oldest), "93/11/5");
    EXPECT_EQ(date_text(f.newest), "95/12/31");
    EXPECT_TRUE(f.has_text);
    EXPECT_EQ(f.text, want);
  }
  EXPECT_EQ(seen, 18);
}

// The text of the samples' FILE_ID.DIZ (it ends at its NUL byte).
std::string sample_text() {
  std::string text = read_file(zip_testdata_dir() + "/orig_FILE_ID.DIZ");
  return text.substr(0, strlen(text.c_str()));
}

// The FILE_ID.DIZ member of an archive: its entry, where its data begins,
// and its bytes as stored.
struct RawMember {
  ZipEntry entry;
  size_t data_offset;
  std::string packed;
};

RawMember raw_diz_member(const std::string& path) {
  RawMember m{};
  List* list = scan_zip_file(path);
  EXPECT_NE(list, nullptr) << path;
  if (!list) return m;
  list_goto(list, 0);
  for (ZipEntry* e = (ZipEntry*)list_next(list, nullptr); e; e = (ZipEntry*)list_next(list, nullptr))
    if (is_file_id_diz(*e)) {
      m.entry = *e;
      break;
    }
  list_destroy(&list);
  std::string bytes = read_file(path);
  const unsigned char* h = reinterpret_cast<const unsigned char*>(bytes.data()) + m.entry.header_offset;
  m.data_offset = m.entry.header_offset + 30 + (h[26] | h[27] << 8) + (h[28] | h[29] << 8);
  m.packed = bytes.substr(m.data_offset, m.entry.compressed_size);
  return m;
}

// Text of n bytes that no decoder expects: a fixed pseudo-random sequence.
std::string noise(size_t n, unsigned seed) {
  std::string out;
  for (unsigned x = seed; out.size() < n;) {
    x = x * 1103515245u + 12345u;
    out += (char)(x >> 16);
  }
  return out;
}

// Single-byte damages of each method's sample, in the member's data and (when
// the local header holds them) in its CRC and size fields: each one gives
// the member's own text or no text, never something else.
TEST_F(FileIdDiz, DamagedMembersGiveTheirTextOrNone) {
  const std::string want = sample_text();
  const std::vector<std::string> samples = {
      "m0_stored.ZIP",    "m0_stored_dd.ZIP",  "m1_shrink.ZIP",       "m1_shrink_dd.ZIP",
      "m2_reduce1.ZIP",   "m2_reduce1_dd.ZIP", "m5_reduce4.ZIP",      "m5_reduce4_dd.ZIP",
      "m6_implode_4k2t.ZIP", "m6_implode_8k3t_dd.ZIP", "m8_deflate.ZIP",
  };
  for (const std::string& sample : samples) {
    SCOPED_TRACE(sample);
    const std::string path = zip_testdata_dir() + "/" + sample;
    const std::string good = read_file(path);
    RawMember m = raw_diz_member(path);
    ASSERT_GT(m.entry.compressed_size, 20u);
    std::vector<size_t> damages;
    for (size_t i = 0; i < 10; i++) damages.push_back(m.data_offset + 1 + i * (m.entry.compressed_size - 2) / 9);
    if (!(m.entry.flags & 0x0008)) {
      damages.push_back(m.entry.header_offset + 14);  // CRC-32
      damages.push_back(m.entry.header_offset + 22);  // uncompressed size
    }
    size_t caught = 0;
    for (size_t at : damages) {
      SCOPED_TRACE(at);
      std::string bad = good;
      bad[at] = (char)(bad[at] ^ 0x5A);
      write_file(dir / "AREA/S.ZIP", bad);
      Fetched f = fetch("S.ZIP");
      EXPECT_EQ(f.count, 3);
      if (f.has_text) {
        EXPECT_EQ(f.text, want);
      } else {
        caught++;
      }
    }
    // A stored member's text is its bytes: every damage changes it.
    if (m.entry.method == 0) {
      EXPECT_EQ(caught, damages.size());
    }
    EXPECT_GT(caught, 0u);
  }
}

// Members whose bytes are not their declared text: random bytes under each
// method, a stored member of no bytes, or the bytes of another text.
TEST_F(FileIdDiz, MembersThatAreNotTheirDeclaredTextAreNoText) {
  struct Case {
    const char* what;
    int method;
    std::string packed;
  };
  std::vector<Case> cases = {
      {"stored, no bytes", 0, ""},
      {"stored, another text of the same size", 0, std::string(kDiz.size(), 'x')},
      {"stored, the text cut short", 0, kDiz.substr(0, 10)},
  };
  for (unsigned seed : {1u, 2u, 3u}) {
    for (int method : {1, 2, 3, 4, 5, 6, 8}) cases.push_back({"random bytes", method, noise(200, seed * 7 + method)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ", method " + std::to_string(c.method));
    write_file(dir / "AREA/R.ZIP", build_zip({{"FILE_ID.DIZ", kDiz, dos_date(1994, 1, 1), c.method, false, c.packed}}));
    Fetched f = fetch("R.ZIP");
    EXPECT_EQ(f.count, 1);
    EXPECT_FALSE(f.has_text) << f.text;
  }
}

// Of two FILE_ID.DIZ members the first in archive order counts, through
// every decoder; the second is never joined to it nor stands in for it.
TEST_F(FileIdDiz, TheFirstFileIdDizCounts) {
  const std::string want = sample_text();
  RawMember shrunk = raw_diz_member(zip_testdata_dir() + "/m1_shrink.ZIP");
  RawMember reduced = raw_diz_member(zip_testdata_dir() + "/m2_reduce1.ZIP");
  RawMember imploded = raw_diz_member(zip_testdata_dir() + "/m6_implode_4k2t.ZIP");
  auto raw = [&](const RawMember& m) {
    return ZipMember{"DOCS/FILE_ID.DIZ", want, dos_date(1995, 1, 1), (int)m.entry.method, false, m.packed};
  };
  const ZipMember second{"DOCS/FILE_ID.DIZ", "The second one\r\n"};
  const ZipMember damaged{"DOCS/FILE_ID.DIZ", "First text\r\n", dos_date(1995, 1, 1), 0, false,
                          std::string("Forst text\r\n")};
  struct Case {
    const char* what;
    std::vector<ZipMember> members;
    bool has_text;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"two stored", {{"FILE_ID.DIZ", "First\r\n"}, {"FILE_ID.DIZ", "Second\r\n"}}, true, "First\r\n"},
      {"deflated, then stored", {{"FILE_ID.DIZ", "First\r\n", 0, 8}, second}, true, "First\r\n"},
      {"two shrunk of one name", {raw(shrunk), raw(shrunk)}, true, want},
      {"shrunk, then stored of the same name", {raw(shrunk), second}, true, want},
      {"imploded, then shrunk", {raw(imploded), raw(shrunk)}, true, want},
      {"reduced, then stored", {raw(reduced), second}, true, want},
      {"a damaged first one", {damaged, second}, false, ""},
      {"a damaged first one, then shrunk", {damaged, raw(shrunk)}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir / "AREA/TWO.ZIP", build_zip(c.members));
    Fetched f = fetch("TWO.ZIP");
    EXPECT_EQ(f.count, 2);
    EXPECT_EQ(f.has_text, c.has_text);
    EXPECT_EQ(f.text, c.text);
  }
}

// The member walk ends at the first header without the local-header
// signature: a file of zeros or of other data is no archive at all.
TEST_F(FileIdDiz, WalkStopsWhereNoMemberStarts) {
  const std::string two = build_zip({{"README.TXT", "read me"}, {"FILE_ID.DIZ", kDiz}}, false);
  struct Case {
    const char* what;
    std::string bytes;
    int count;
    bool has_text;
  };
  const std::vector<Case> cases = {
      {"all zero bytes", std::string(8192, '\0'), 0, false},
      {"random bytes", noise(8192, 5), 0, false},
      {"a program before the first member", "MZ" + std::string(510, '\0') + two, 0, false},
      {"zero bytes after two members", two + std::string(4096, '\0'), 2, true},
      {"an end record after two members", two + std::string("PK\x05\x06", 4) + std::string(18, '\0'), 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir / "AREA/Z.ZIP", c.bytes);
    Fetched f = fetch("Z.ZIP");
    EXPECT_EQ(f.count, c.count);
    EXPECT_EQ(f.has_text, c.has_text);
    if (c.has_text) {
      EXPECT_EQ(f.text, kDiz);
    }
  }
}

TEST(UnzipPattern, NamesMatchOnlyThemselves) {
  struct Case {
    std::string name, want;
  };
  const std::vector<Case> cases = {
      {"DOCS/FILE_ID.DIZ", "DOCS/FILE_ID.DIZ"},
      {"A*B?C[1]/FILE_ID.DIZ", "A\\*B\\?C\\[1\\]/FILE_ID.DIZ"},
      {"-d/FILE_ID.DIZ", "\\-d/FILE_ID.DIZ"},
      {"X-Y\\FILE_ID.DIZ", "X-Y\\\\FILE_ID.DIZ"},
  };
  for (const Case& c : cases) {
    char out[200];
    unzip_literal_pattern(c.name.c_str(), c.name.size(), out, sizeof out);
    EXPECT_EQ(std::string(out), c.want);
  }
}

TEST(ZipSummary, TwoDigitYearsAndNoSummaryWithoutMembers) {
  char out[80] = "old";
  format_zip_summary(out, sizeof out, 3, ZipDate{93, 11, 5}, ZipDate{101, 2, 17});
  EXPECT_STREQ(out, "Files: 3  Oldest: 11/05/93  Newest: 02/17/01");
  format_zip_summary(out, sizeof out, 65535, ZipDate{100, 1, 1}, ZipDate{207, 12, 31});
  EXPECT_STREQ(out, "Files: 65535  Oldest: 01/01/00  Newest: 12/31/07");
  format_zip_summary(out, sizeof out, 0, ZipDate{0, 0, 0}, ZipDate{0, 0, 0});
  EXPECT_STREQ(out, "");
}

}  // namespace
