// /E through the real zanchk: descriptions, short descriptions and keywords
// from FILE_ID.DIZ, the summary line, archives of every legacy method, names
// no shell may see, safe mode, and nothing left behind on disk.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/bbs.h"
#include "tests/zip_builder.h"
#include "tests/zip_testdata.h"

namespace {

namespace fs = std::filesystem;

const std::string kArea1Subject1 = "\nArea:   1    Subject:   1\n";

std::string field(const std::map<std::string, json>& files, const std::string& key, const char* name) {
  auto it = files.find(key);
  if (it == files.end()) return "<no record " + key + ">";
  return it->second[name].get<std::string>();
}

// Puts archive bytes on drive C and a record for them whose date and size
// already agree, so that only the description steps can change it.
void zip_record(Bbs& bbs, const std::string& name, const std::string& bytes, long serial,
                const std::string& description = "", const std::string& short_description = "") {
  write_file(bbs.on_c("FILES/A/" + name), bytes);
  set_mtime(bbs.on_c("FILES/A/" + name), utc(1996, 3, 1));
  json& f = bbs.add_file(name, 1, 1, "1996-03-01", "C:\\FILES\\A", (long)bytes.size(), serial);
  f["description"] = description;
  f["short_description"] = short_description;
}

std::vector<std::string> switches(const std::string& wrap, const std::string& safe = "/f") {
  return {"/A1", "/d", "/z", "/O", wrap, "/h", "/Y", "/E", "/x", "/t", "/k", "/l", safe};
}

// Every file below dir, as paths relative to it.
std::vector<std::string> tree(const std::string& dir) {
  std::vector<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(dir)) out.push_back(fs::relative(e.path(), dir).string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(E2eDiz, DescriptionsSummaryAndKeywords) {
  const std::string summary_diz = "Files: 2  Oldest: 11/05/93  Newest: 02/17/94";
  const std::string summary_2001 = "Files: 2  Oldest: 12/31/99  Newest: 03/04/01";
  std::string long_text;  // wraps into 12 lines
  for (int i = 0; i < 140; i++) long_text += "lorem ";
  for (const std::string wrap : {"/W", "/w"}) {
    SCOPED_TRACE(wrap);
    Bbs bbs;
    zip_record(bbs, "DIZ.ZIP",
               build_zip({{"README.TXT", "hello", dos_date(1993, 11, 5)},
                          {"FILE_ID.DIZ", "Super  game\r\nfor DOS.\r\n", dos_date(1994, 2, 17), 8}}),
               1, "Old text", "Old text here");
    bbs.add_keyword(1, 1, 1, "OLD");
    zip_record(bbs, "PLAIN.ZIP",
               build_zip({{"A.TXT", "a", dos_date(2001, 3, 4)}, {"file_id.diz", "lower case", dos_date(1999, 12, 31)}}),
               2, "Plain text", "Plain archive");
    zip_record(bbs, "TEN.ZIP", build_zip({{"A.TXT", "a"}}), 3, long_text, "Ten lines");
    // "FILES:" in any case means a summary is already there.
    zip_record(bbs, "HASSUM.ZIP", build_zip({{"FILE_ID.DIZ", "Tool kit. files: 12 tools"}}), 5, "Old", "Old");
    zip_record(bbs, "LOWSUM.ZIP", build_zip({{"A.TXT", "a"}}), 6, "Kit. files: counted by hand", "Kit");
    zip_record(bbs, "TOOLS.ARJ", build_zip({{"FILE_ID.DIZ", "Not a ZIP by its name"}}), 4, "Arj text", "Arj");
    bbs.create();

    RunResult r = bbs.run(switches(wrap));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto files = bbs.files();
    const bool wrapping = wrap == "/W";
    // The DIZ is reformatted whether or not /W is given, and its summary added.
    EXPECT_EQ(field(files, "1/DIZ.ZIP", "description"), "Super game for DOS.  \n\r" + summary_diz);
    EXPECT_EQ(field(files, "1/DIZ.ZIP", "short_description"), "Super game for DOS.  ");
    // Keywords once, from the DIZ: not from the stored short description.
    EXPECT_EQ(bbs.keywords_of(1), (std::vector<std::string>{"DOS", "FOR", "GAME", "SUPER"}));
    // Without a DIZ: the summary only when wrapping, keywords from the record.
    EXPECT_EQ(field(files, "1/PLAIN.ZIP", "description"), wrapping ? "Plain text\n\r" + summary_2001 : "Plain text");
    EXPECT_EQ(field(files, "1/PLAIN.ZIP", "short_description"), "Plain archive");
    EXPECT_EQ(bbs.keywords_of(2), (std::vector<std::string>{"ARCHIVE", "PLAIN"}));
    EXPECT_EQ(field(files, "1/TEN.ZIP", "description").find("Files:"), std::string::npos);
    EXPECT_EQ(field(files, "1/TOOLS.ARJ", "description"), "Arj text");
    EXPECT_EQ(field(files, "1/HASSUM.ZIP", "description"), "Tool kit.  files: 12 tools");
    EXPECT_EQ(field(files, "1/LOWSUM.ZIP", "description"),
              wrapping ? "Kit.  files: counted by hand" : "Kit. files: counted by hand");

    long diz_size = (long)fs::file_size(bbs.on_c("FILES/A/DIZ.ZIP"));
    long plain_size = (long)fs::file_size(bbs.on_c("FILES/A/PLAIN.ZIP"));
    long hassum_size = (long)fs::file_size(bbs.on_c("FILES/A/HASSUM.ZIP"));
    long lowsum_size = (long)fs::file_size(bbs.on_c("FILES/A/LOWSUM.ZIP"));
    std::string want_log = kArea1Subject1 + line_head("DIZ.ZIP", diz_size, "03/01/96") +
                           changed_text("", -1, false, true, true) + "\n" +
                           line_head("HASSUM.ZIP", hassum_size, "03/01/96") + changed_text("", -1, false, true, true) +
                           "\n" + line_head("LOWSUM.ZIP", lowsum_size, "03/01/96") +
                           changed_text("", -1, false, true, false, wrapping) + "\n" +
                           line_head("PLAIN.ZIP", plain_size, "03/01/96") +
                           changed_text("", -1, false, true, false, wrapping) + "\n";
    long ten_size = (long)fs::file_size(bbs.on_c("FILES/A/TEN.ZIP"));
    // Wrapping (and PLAIN.ZIP's summary line) change the descriptions: DESC.
    want_log += line_head("TEN.ZIP", ten_size, "03/01/96") + changed_text("", -1, false, true, false, wrapping) + "\n";
    long arj_size = (long)fs::file_size(bbs.on_c("FILES/A/TOOLS.ARJ"));
    want_log += line_head("TOOLS.ARJ", arj_size, "03/01/96") + changed_text("", -1, false, true) + "\n";
    EXPECT_EQ(bbs.log(), want_log);  // subjects 2 and 3 hold no record: stepped over
    EXPECT_EQ(bbs.check(), "");

    // A second run finds the summaries and adds none (the rewrap leaves a
    // blank where the separator was); a third run changes nothing.
    r = bbs.run(switches(wrap));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    files = bbs.files();
    EXPECT_EQ(field(files, "1/DIZ.ZIP", "description"), "Super game for DOS.  \n\r" + summary_diz);
    EXPECT_EQ(field(files, "1/PLAIN.ZIP", "description"), wrapping ? "Plain text \n\r" + summary_2001 : "Plain text");
    const std::string before = bbs.filebase_bytes();
    const std::string log_before = bbs.log();
    r = bbs.run(switches(wrap));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(bbs.filebase_bytes() == before);
    EXPECT_EQ(bbs.log().substr(log_before.size()), kArea1Subject1);
  }
}

// Every sample (shrink, reduce, implode, deflate, stored; with and
// without data descriptors), plus a record name full of shell metacharacters
// and member directories that would be wildcards or options to unzip.
// Safe mode first: nothing written; then for real, and nothing left behind.
TEST(E2eDiz, LegacyArchivesAndHostileNames) {
  std::string samples = zip_testdata_dir();
  ASSERT_TRUE(path_exists(samples + "/orig_FILE_ID.DIZ")) << samples;
  Bbs bbs;
  std::vector<std::string> names;
  long serial = 1;
  for (auto& e : fs::directory_iterator(samples)) {
    if (e.path().extension() != ".ZIP") continue;
    char name[32];
    snprintf(name, sizeof name, "S%02li.ZIP", serial);
    zip_record(bbs, name, read_file(e.path()), serial++, "Old", "Old");
    names.push_back(name);
  }
  ASSERT_EQ(names.size(), 18u);
  // The shrunk sample (extracted through unzip) under hostile names.
  std::string shrunk = read_file(samples + "/m1_shrink.ZIP");
  auto renamed = [&](const std::string& dir) {
    std::string bytes = shrunk;
    for (size_t at = 0; (at = bytes.find("DOCS/FILE_ID.DIZ", at)) != std::string::npos;) bytes.replace(at, 4, dir);
    return bytes;
  };
  const std::vector<std::pair<std::string, std::string>> hostile = {
      {"`PWN`.ZIP", renamed("[O*?")}, {"$(PWN).ZIP", renamed("-OCS")}, {"A&PWN&.ZIP", shrunk}};
  for (auto& [name, bytes] : hostile) {
    zip_record(bbs, name, bytes, serial++, "Old", "Old");
    names.push_back(name);
  }
  // A command PWN that a shell reading those names would run.
  write_file(bbs.tmp / "bin/PWN", "#!/bin/sh\ntouch " + bbs.tmp / "PWNED" + "\n");
  fs::permissions(bbs.tmp / "bin/PWN", fs::perms::owner_all);
  const std::pair<std::string, std::string> path = {"PATH", bbs.tmp / "bin:" + std::string(getenv("PATH"))};
  bbs.create();
  const std::vector<std::string> disk_before = tree(bbs.tmp.path);
  const std::string before = bbs.filebase_bytes();

  RunResult safe = bbs.run(switches("/W", "/F"), {path});
  ASSERT_EQ(safe.exit_code, 0) << safe.err;
  EXPECT_TRUE(bbs.filebase_bytes() == before);
  for (const std::string& n : names)
    EXPECT_NE(bbs.log().find(n + " "), std::string::npos) << n;
  const std::string safe_log = bbs.log();

  RunResult r = bbs.run(switches("/W"), {path, {"V_DIR", bbs.tmp / "work/DIZTMP"}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(bbs.log().substr(safe_log.size()), safe_log);  // the safe run said what the real one did

  auto files = bbs.files();
  const std::string want = field(files, "1/S01.ZIP", "description");
  EXPECT_NE(want.find("COOLBBS"), std::string::npos) << want;
  EXPECT_EQ(want.substr(want.size() - 46), "\n\rFiles: 3  Oldest: 11/05/93  Newest: 12/31/95");
  for (const std::string& n : names) {
    SCOPED_TRACE(n);
    EXPECT_EQ(field(files, "1/" + n, "description"), want);
    EXPECT_EQ(field(files, "1/" + n, "short_description"), field(files, "1/S01.ZIP", "short_description"));
    EXPECT_NE(bbs.log().find(line_head(n, (long)fs::file_size(bbs.on_c("FILES/A/" + n)), "03/01/96") +
                             changed_text("", -1, false, true, true)),
              std::string::npos);
  }
  EXPECT_NE(field(files, "1/S01.ZIP", "short_description").find("COOLBBS"), std::string::npos);
  EXPECT_EQ(bbs.check(), "");

  // Nothing ran through a shell, and nothing was left on disk: only the
  // program's own files are new.
  std::vector<std::string> disk_after = tree(bbs.tmp.path);
  std::vector<std::string> added;
  std::set_difference(disk_after.begin(), disk_after.end(), disk_before.begin(), disk_before.end(),
                      std::back_inserter(added));
  EXPECT_EQ(added, (std::vector<std::string>{"home/ZANCHK.DIR", "home/ZANCHK.LOG"}));
  EXPECT_FALSE(path_exists(bbs.tmp / "PWNED"));
}

// Damaged archives and a directory named like one keep their records as
// they are; the run goes on to the next record.
TEST(E2eDiz, DamagedArchivesKeepTheirDescriptions) {
  Bbs bbs;
  std::string noise;  // text that deflate cannot shrink much
  for (unsigned x = 1; noise.size() < 3000; x = x * 1103515245u + 12345u) noise += (char)('a' + (x >> 16) % 26);
  std::string good = build_zip({{"FILE_ID.DIZ", "Good one", dos_date(1994, 1, 1), 8}});
  std::string long_one = build_zip({{"FILE_ID.DIZ", noise, dos_date(1994, 1, 1), 8}});
  zip_record(bbs, "CUT.ZIP", long_one.substr(0, 1000), 1, "Cut", "Cut");
  std::string bomb = build_zip({{"FILE_ID.DIZ", std::string(16 << 20, ' '), dos_date(1994, 1, 1), 8}});
  zip_record(bbs, "BOMB.ZIP", bomb, 2, "Bomb", "Bomb");
  make_dirs(bbs.on_c("FILES/A/DIR.ZIP"));
  bbs.add_file("DIR.ZIP", 1, 1, "1996-03-01", "C:\\FILES\\A", 0, 3)["description"] = "Dir";
  zip_record(bbs, "GOOD.ZIP", good, 4, "Good", "Good");
  bbs.create();
  RunResult r = bbs.run({"/A1", "/S1", "/d", "/z", "/O", "/w", "/h", "/y", "/E", "/x", "/t", "/k", "/l", "/f"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto files = bbs.files();
  EXPECT_EQ(field(files, "1/CUT.ZIP", "description"), "Cut");
  EXPECT_EQ(field(files, "1/BOMB.ZIP", "description"), "Bomb");
  EXPECT_EQ(field(files, "1/DIR.ZIP", "description"), "Dir");
  EXPECT_NE(field(files, "1/GOOD.ZIP", "description").find("Good one\n\rFiles: 1"), std::string::npos);
  EXPECT_EQ(bbs.check(), "");
}

// A FILE_ID.DIZ that is empty, blank, only an end-of-file mark, only box
// drawing under /H, or whose bytes are not its declared text (damaged
// samples of each method, random bytes, no bytes at all), and a file of
// zeros named .ZIP: the record keeps its description, short description and
// keywords. A good FILE_ID.DIZ beside them still replaces its record's.
TEST(E2eDiz, EmptyBlankAndDamagedFileIdDizKeepTheRecord) {
  const std::string samples = zip_testdata_dir();
  // The sample with one byte of its FILE_ID.DIZ data changed.
  auto damaged = [&](const std::string& sample, size_t into) {
    std::string bytes = read_file(samples + "/" + sample);
    size_t name = bytes.find("DOCS/FILE_ID.DIZ");
    size_t header = name - 30;
    size_t data = name + 16 + ((unsigned char)bytes[header + 28] | (unsigned char)bytes[header + 29] << 8);
    bytes[data + into] = (char)(bytes[data + into] ^ 0x5A);
    return bytes;
  };
  auto declared = [](int method, const std::string& packed) {
    return build_zip({{"FILE_ID.DIZ", "Would replace the text\r\n", dos_date(1994, 6, 15), method, false, packed}});
  };
  // Enough bytes for the reduce decoder's follower sets and the text.
  std::string random;
  for (unsigned x = 7; random.size() < 12000; x = x * 1103515245u + 12345u) random += (char)(x >> 16);
  const std::vector<std::pair<std::string, std::string>> kept = {
      {"EMPTY.ZIP", build_zip({{"FILE_ID.DIZ", ""}})},
      {"BLANK.ZIP", build_zip({{"FILE_ID.DIZ", "  \r\n\t \r\n   \r\n"}})},
      {"CTRLZ.ZIP", build_zip({{"FILE_ID.DIZ", "\x1A"}})},
      {"CRLFZ.ZIP", build_zip({{"FILE_ID.DIZ", "\r\n\r\n\x1A", 0, 8}})},
      {"BOX.ZIP", build_zip({{"FILE_ID.DIZ", "\xC9\xCD\xCD\xBB\r\n\xBA  \xBA\r\n\xC8\xCD\xCD\xBC\r\n"}})},
      {"NOBYTES.ZIP", declared(0, "")},
      {"RANDRED.ZIP", declared(2, random)},
      {"RANDRED4.ZIP", declared(5, random)},
      {"RANDSHR.ZIP", declared(1, random)},
      {"RANDIMP.ZIP", declared(6, random)},
      {"DAMSTO.ZIP", damaged("m0_stored.ZIP", 100)},
      {"DAMRED.ZIP", damaged("m2_reduce1.ZIP", 219)},
      {"DAMRED4.ZIP", damaged("m5_reduce4_dd.ZIP", 88)},
      {"DAMSHR.ZIP", damaged("m1_shrink.ZIP", 150)},
      {"DAMIMP.ZIP", damaged("m6_implode_4k2t.ZIP", 150)},
      {"ZEROS.ZIP", std::string(8192, '\0')},
  };
  Bbs bbs;
  long serial = 1;
  for (auto& [name, bytes] : kept) {
    zip_record(bbs, name, bytes, serial, "Old text", "Old short");
    bbs.add_keyword(1, 1, serial, "OLD");
    bbs.add_keyword(1, 1, serial, "KEPT");
    serial++;
  }
  zip_record(bbs, "GOOD.ZIP", build_zip({{"FILE_ID.DIZ", "Good tool\r\n"}}), 100, "Old text", "Old short");
  bbs.add_keyword(1, 1, 100, "OLD");
  bbs.create();

  auto expect_kept = [&](const std::string& wrap) {
    auto files = bbs.files();
    serial = 1;
    for (auto& [name, bytes] : kept) {
      SCOPED_TRACE(wrap + " " + name);
      EXPECT_EQ(field(files, "1/" + name, "short_description"), "Old short");
      EXPECT_EQ(bbs.keywords_of(serial++), (std::vector<std::string>{"KEPT", "OLD"}));
    }
    EXPECT_EQ(field(files, "1/GOOD.ZIP", "short_description"), "Good tool ");
    EXPECT_EQ(bbs.keywords_of(100), (std::vector<std::string>{"GOOD", "TOOL"}));
    EXPECT_EQ(bbs.check(), "");
    return files;
  };

  // Without wrapping, nothing of those records changes at all.
  RunResult r = bbs.run({"/A1", "/d", "/z", "/O", "/w", "/H", "/y", "/E", "/x", "/t", "/k", "/l", "/f"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto files = expect_kept("/w");
  for (auto& [name, bytes] : kept) {
    EXPECT_EQ(field(files, "1/" + name, "description"), "Old text") << name;
    EXPECT_EQ(bbs.log().find(name), std::string::npos) << name;
  }
  EXPECT_EQ(field(files, "1/GOOD.ZIP", "description"), "Good tool \n\rFiles: 1  Oldest: 06/15/94  Newest: 06/15/94");

  // With wrapping they are archives without FILE_ID.DIZ: a summary line
  // only; the file of zeros is no archive and gets none.
  r = bbs.run({"/A1", "/d", "/z", "/O", "/W", "/H", "/y", "/E", "/x", "/t", "/k", "/l", "/f"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  files = expect_kept("/W");
  EXPECT_EQ(field(files, "1/EMPTY.ZIP", "description"), "Old text\n\rFiles: 1  Oldest: 06/15/94  Newest: 06/15/94");
  EXPECT_EQ(field(files, "1/DAMRED.ZIP", "description"), "Old text\n\rFiles: 3  Oldest: 11/05/93  Newest: 12/31/95");
  EXPECT_EQ(field(files, "1/ZEROS.ZIP", "description"), "Old text");
  EXPECT_EQ(bbs.log().find("ZEROS.ZIP"), std::string::npos);
}
