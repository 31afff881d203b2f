// New uploads imported into the filebase (--import) through the real
// zanchk: one record with its keywords per new file, the unknown bytes
// copied from the template record, refusals per file, safe mode, the
// run's own refusals, and a kill at every write point of an import.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "store/journal.h"
#include "tests/e2e/bbs.h"
#include "tests/zip_builder.h"

namespace {

const long kTemplateSerial = 1234;
const char kTemplateShort[] = "Sysop";

// The 13 name bytes and the subject of a record, as FILES.DAT holds them:
// where its fixed part begins.
size_t record_offset(const std::string& dat, const std::string& name, int subject) {
  std::string key = name;
  key.resize(13, '\0');
  key += static_cast<char>(subject & 0xFF);
  key += static_cast<char>(subject >> 8);
  return dat.find(key);
}

// The fixed part (156 bytes) of the record of that name and subject.
std::string fixed_part(const Bbs& bbs, const std::string& name, int subject) {
  std::string dat = read_file(bbs.main_dir() + "/FILES.DAT");
  size_t at = record_offset(dat, name, subject);
  if (at == std::string::npos || at + 156 > dat.size()) return "";
  return dat.substr(at, 156);
}

// Area 1: the sysop's own upload SYSOP.ZIP (serial 1234, subject 1), whose
// bytes 54 to 95 and those after its short description the BBS filled, and
// OLD.ZIP (subject 2). The upload directory C:\FILES\UP holds a ZIP with a
// FILE_ID.DIZ, a plain file, a long name, a UTF-8 name, OLD.ZIP again, a
// damaged ZIP and a ZIP whose FILE_ID.DIZ fails its CRC.
struct ImportBbs {
  Bbs bbs;
  std::string template_bytes;  // the fixed part of SYSOP.ZIP as patched

  explicit ImportBbs(const std::string& base = "/tmp") : bbs(base) {
    json& sysop = bbs.add_file("SYSOP.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\A", 100, kTemplateSerial);
    sysop["short_description"] = kTemplateShort;
    bbs.disk_file("FILES/A/SYSOP.ZIP", 100, utc(1995, 6, 1));
    bbs.add_keyword(1, 1, kTemplateSerial, "SYSOP");
    bbs.add_file("OLD.ZIP", 1, 2, "1994-01-01", "C:\\FILES\\A", 10, 7);
    bbs.disk_file("FILES/A/OLD.ZIP", 10, utc(1994, 1, 1));
    bbs.create();
    // The bytes the BBS keeps for itself, which zanfb writes as zeros.
    std::string dat = read_file(bbs.main_dir() + "/FILES.DAT");
    size_t at = record_offset(dat, "SYSOP.ZIP", 1);
    EXPECT_NE(at, std::string::npos);
    for (size_t i = 54; i < 96; i++) dat[at + i] = static_cast<char>(0x40 + i - 54);
    for (size_t i = 96 + sizeof kTemplateShort; i < 156; i++) dat[at + i] = static_cast<char>(0xA0 + i % 64);
    write_file(bbs.main_dir() + "/FILES.DAT", dat);
    template_bytes = dat.substr(at, 156);

    make_dirs(bbs.on_c("FILES/UP"));
    upload("NEWGAME.ZIP", build_zip({{"GAME.EXE", std::string(300, 'x'), dos_date(1996, 2, 3)},
                                     {"FILE_ID.DIZ", "Space blaster deluxe\r\nA fast shooter\r\n", dos_date(1996, 2, 4)}}),
           utc(1996, 3, 1));
    upload("PLAIN.TXT", "plain text", utc(1997, 4, 5));
    upload("a long name.txt", "long", utc(1997, 4, 5));
    upload("caf\xC3\xA9.txt", "utf-8 name", utc(1997, 4, 6));
    upload("OLD.ZIP", "again", utc(1997, 4, 7));
    upload("BROKEN.ZIP", "this is no archive", utc(1997, 4, 8));
    upload("CRCBAD.ZIP",
           build_zip({{"FILE_ID.DIZ", "Declared text", dos_date(1996, 1, 1), 0, false, std::string("Stored other!")}}),
           utc(1997, 4, 9));
  }

  void upload(const std::string& name, const std::string& bytes, long long mtime) const {
    write_file(bbs.on_c("FILES/UP/" + name), bytes);
    set_mtime(bbs.on_c("FILES/UP/" + name), mtime);
  }

  static std::vector<std::string> import_switches(std::vector<std::string> more) {
    // /r: the fixture's runs rebuild the directory list, which an import refuses.
    std::vector<std::string> s = {"/r", "--import", "C:\\FILES\\UP", "/A1", "/S3", "--template", "1234", "/E", "/W"};
    s.insert(s.end(), more.begin(), more.end());
    return s;
  }
};

const std::string kCafe = "CAF\x82.TXT";  // the UTF-8 name's CP437 spelling

// The count of a summary line ("  <label>   <count>"), -1 when none.
long summary_count(const std::string& log, const std::string& label) {
  size_t at = log.rfind("\n  " + label + " ");
  if (at == std::string::npos) return -1;
  return std::strtol(log.c_str() + at + 3 + label.size(), nullptr, 10);
}

std::vector<json> report_lines(const std::string& path) {
  std::vector<json> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
  return out;
}

std::map<std::string, json> objects_by_name(const std::vector<json>& lines) {
  std::map<std::string, json> out;
  for (const json& j : lines)
    if (j["type"] == "record") out[j["name"].get<std::string>()] = j;
  return out;
}

// What each imported file must be: its short description and keywords.
struct Expected {
  std::string name;
  std::string short_description;
  std::vector<std::string> keywords;
  std::string console_tail;  // after "ADDED C:\FILES\UP"
};

const std::vector<Expected>& expected_added() {
  static const std::vector<Expected> e = {
      {"BROKEN.ZIP", "Uploaded BROKEN.ZIP", {"BROKEN.ZIP", "UPLOADED"},
       " (the archive cannot be read: fallback description)"},
      {kCafe, "Uploaded " + kCafe, {cp437_to_json(kCafe), "UPLOADED"}, ""},
      {"CRCBAD.ZIP", "Uploaded CRCBAD.ZIP", {"CRCBAD.ZIP", "UPLOADED"},
       " (FILE_ID.DIZ cannot be read: fallback description)"},
      // The reformatted text keeps the blank its last line end became, as a verify run's does.
      {"NEWGAME.ZIP", "Space blaster deluxe A fast shooter ", {"BLASTER", "DELUXE", "FAST", "SHOOTER", "SPACE"}, " DIZ"},
      {"PLAIN.TXT", "Uploaded PLAIN.TXT", {"PLAIN.TXT", "UPLOADED"}, ""},
  };
  return e;
}

TEST(E2eImport, NewFilesGetRecordsKeywordsAndTheTemplatesBytes) {
  ImportBbs ib;
  Bbs& bbs = ib.bbs;
  const std::string report = bbs.tmp / "import.jsonl";
  RunResult r = bbs.run(ImportBbs::import_switches({"/f", "--report", report}));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(bbs.check(), "");

  auto files = bbs.files();

  EXPECT_EQ(files.size(), 2u + expected_added().size());
  for (const Expected& e : expected_added()) {
    SCOPED_TRACE(e.name);
    const json& f = files["1/" + e.name];
    ASSERT_FALSE(f.is_null());
    EXPECT_EQ(f["subject"], 3);
    EXPECT_EQ(f["location"], "C:\\FILES\\UP");
    EXPECT_EQ(f["short_description"], e.short_description);
    EXPECT_EQ(bbs.keywords_of(f["serial"].get<long>()), e.keywords);
    // Bytes 54 to 95, and those after the short description's NUL, are the template's.
    std::string bytes = fixed_part(bbs, e.name, 3);
    ASSERT_EQ(bytes.size(), 156u);
    EXPECT_EQ(bytes.substr(54, 42), ib.template_bytes.substr(54, 42));
    size_t after = 96 + e.short_description.size() + 1;
    EXPECT_EQ(bytes.substr(after), ib.template_bytes.substr(after));
    EXPECT_EQ(bytes[after - 1], '\0');
    // The line on the console and in the log.
    std::string added = "ADDED C:\\FILES\\UP" + e.console_tail;
    EXPECT_NE(bbs.log().find(added), std::string::npos) << added;
  }
  const json& game = files["1/NEWGAME.ZIP"];
  EXPECT_EQ(game["upload_date"], "1996-03-01");
  EXPECT_EQ(game["description"], "Space blaster deluxe A fast shooter \n\rFiles: 2  Oldest: 02/03/96  Newest: 02/04/96");
  EXPECT_EQ(files["1/PLAIN.TXT"]["size"], 10);
  EXPECT_EQ(files["1/PLAIN.TXT"]["upload_date"], "1997-04-05");
  EXPECT_EQ(files["1/PLAIN.TXT"]["description"], "");
  EXPECT_EQ(files["1/OLD.ZIP"]["subject"], 2);  // the record there already is untouched
  // New serials from the store, none reused.
  std::set<long> serials;
  for (auto& [key, f] : files) serials.insert(f["serial"].get<long>());
  EXPECT_EQ(serials.size(), files.size());

  // Refusals, named with their reason, the rest going on.
  const std::string log = bbs.log();
  EXPECT_NE(log.find("OLD.ZIP" + std::string(10, ' ')), std::string::npos);
  EXPECT_NE(log.find("NOT ADDED - already has a record in area 1, subject 2 (C:\\FILES\\A, serial 7)"),
            std::string::npos) << log;
  EXPECT_NE(log.find("a long name.txt"), std::string::npos) << log;
  EXPECT_NE(log.find("NOT ADDED - not a DOS 8.3 name"), std::string::npos) << log;
  EXPECT_NE(r.err.find("NOT ADDED - not a DOS 8.3 name"), std::string::npos) << r.err;
  EXPECT_EQ(summary_count(bbs.whole_log(), "Added"), 5);
  EXPECT_EQ(summary_count(bbs.whole_log(), "Not added (refused)"), 2);

  // The report: one object per file, then the counts.
  std::vector<json> lines = report_lines(report);
  ASSERT_EQ(lines.size(), 8u);
  auto objects = objects_by_name(lines);
  EXPECT_EQ(objects["NEWGAME.ZIP"]["verdict"], "added");
  EXPECT_EQ(objects["NEWGAME.ZIP"]["serial"], files["1/NEWGAME.ZIP"]["serial"]);
  EXPECT_EQ(objects["NEWGAME.ZIP"]["keywords"], json({"SHOOTER", "FAST", "DELUXE", "BLASTER", "SPACE"}));
  EXPECT_EQ(objects["NEWGAME.ZIP"]["diz_applied"], true);
  EXPECT_EQ(objects["NEWGAME.ZIP"]["location"], "C:\\FILES\\UP");
  EXPECT_EQ(objects["NEWGAME.ZIP"]["upload_date"], "1996-03-01");
  EXPECT_EQ(objects["CRCBAD.ZIP"]["note"], "FILE_ID.DIZ cannot be read: fallback description");
  EXPECT_EQ(objects["OLD.ZIP"]["verdict"], "refused");
  EXPECT_EQ(objects["a long name.txt"]["verdict"], "refused");
  EXPECT_EQ(lines.back()["type"], "summary");
  EXPECT_EQ(lines.back()["added"], 5);
  EXPECT_EQ(lines.back()["not_added"], 2);

  // A second import finds every file recorded: it adds nothing.
  const std::string after = bbs.filebase_bytes();
  RunResult again = bbs.run(ImportBbs::import_switches({"/f"}));
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(bbs.filebase_bytes(), after);
  EXPECT_NE(again.err.find("NOT ADDED - already has a record in area 1, subject 3 (C:\\FILES\\UP, serial "),
            std::string::npos) << again.err;
  EXPECT_EQ(again.err.find("ADDED C:"), std::string::npos) << again.err;

  // Quiet, the files an earlier import added are not shown; a file refused
  // for another reason still is, and a night with nothing else prints nothing.
  RunResult quiet = bbs.run(ImportBbs::import_switches({"/f", "--quiet"}));
  ASSERT_EQ(quiet.exit_code, 0) << quiet.err;
  EXPECT_EQ(quiet.err.find("already has a record"), std::string::npos) << quiet.err;
  EXPECT_NE(quiet.err.find("a long name.txt"), std::string::npos) << quiet.err;
  EXPECT_NE(quiet.err.find("NOT ADDED - not a DOS 8.3 name"), std::string::npos) << quiet.err;
  EXPECT_NE(bbs.whole_log().rfind("NOT ADDED - already has a record"), std::string::npos);
  unlink(bbs.on_c("FILES/UP/a long name.txt").c_str());
  RunResult night = bbs.run(ImportBbs::import_switches({"/f", "--quiet"}));
  ASSERT_EQ(night.exit_code, 0) << night.err;
  EXPECT_EQ(night.err, "");
  EXPECT_EQ(bbs.filebase_bytes(), after);
}

// The filebase's and zanchk's own files are never imported, whatever
// directory they are in: FILES.*, FILEKEY.*, ZANBBS.CNF, FORUM.DAT, the lock
// and journal beside them; ZANCHK.* and KEYWORDS.XCL beside the program; the
// parameter file, the log and the report.
TEST(E2eImport, OwnFilesAreNeverImported) {
  ImportBbs ib;
  Bbs& bbs = ib.bbs;
  make_dirs(bbs.on_c("FILES/OWN"));
  make_dirs(bbs.on_c("FILES/UP2"));
  for (const char* name : {"ZANCHK.BAT", "ZANCHK.XCL", "KEYWORDS.XCL", "KEEP1.TXT"})
    write_file(bbs.on_c("FILES/OWN/") + name, "x");
  write_file(bbs.on_c("FILES/UP2/DIRS.TXT"), read_file(bbs.home() + "/DIRS.TXT"));
  write_file(bbs.on_c("FILES/UP2/report.jsonl"), "");  // a report of an earlier night, no DOS name
  write_file(bbs.on_c("FILES/UP2/KEEP2.TXT"), "x");
  write_file(bbs.main_dir() + "/KEEP3.TXT", "x");
  struct Case {
    std::string dir;
    std::vector<std::string> more;
    std::vector<std::pair<std::string, std::string>> env;
    std::string kept;  // the one file that gets a record
  } cases[] = {
      {"C:\\ZAN\\MAIN", {}, {}, "KEEP3.TXT"},
      {"C:\\FILES\\OWN", {}, {{"V_HOME", bbs.on_c("FILES/OWN")}}, "KEEP1.TXT"},
      {"C:\\FILES\\UP2",
       {"/P" + bbs.on_c("FILES/UP2/DIRS.TXT"), "--report", bbs.on_c("FILES/UP2/report.jsonl")},
       {{"V_LOG", bbs.on_c("FILES/UP2/night\tlog")}},  // a host name that shows otherwise
       "KEEP2.TXT"},
  };
  std::set<std::string> kept;  // of this case and those before it
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    std::vector<std::string> sw = {"/r", "--import", c.dir, "/A1", "/S3", "--template", "1234", "/f"};
    sw.insert(sw.end(), c.more.begin(), c.more.end());
    RunResult r = bbs.run(sw, c.env);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    kept.insert(c.kept);
    std::set<std::string> added;
    for (auto& [key, f] : bbs.files())
      if (f["subject"] == 3) added.insert(f["name"].get<std::string>());
    EXPECT_EQ(added, kept) << r.err;
    EXPECT_EQ(r.err.find("NOT ADDED"), std::string::npos) << r.err;
    EXPECT_EQ(bbs.check(), "");
  }
}

// Safe mode decides and shows everything and writes nothing; its report is
// the dry run.
TEST(E2eImport, SafeModeShowsAllAndWritesNothing) {
  ImportBbs ib;
  Bbs& bbs = ib.bbs;
  const std::string before = bbs.filebase_bytes();
  const std::string report = bbs.tmp / "dry.jsonl";
  RunResult r = bbs.run(ImportBbs::import_switches({"/F", "--report", report}));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(bbs.filebase_bytes(), before);
  for (const Expected& e : expected_added())
    EXPECT_NE(r.err.find("ADDED C:\\FILES\\UP" + e.console_tail), std::string::npos) << e.name << "\n" << r.err;
  EXPECT_NE(r.err.find("safe mode: nothing was written"), std::string::npos);
  auto objects = objects_by_name(report_lines(report));
  EXPECT_EQ(objects["PLAIN.TXT"]["verdict"], "added");
  EXPECT_TRUE(objects["PLAIN.TXT"]["serial"].is_null());
  EXPECT_EQ(objects["PLAIN.TXT"]["keywords"], json({"PLAIN.TXT", "UPLOADED"}));
  EXPECT_EQ(objects["OLD.ZIP"]["verdict"], "refused");
}

// A file whose size or directory a record cannot hold gets no record and
// the line says why; without /E a FILE_ID.DIZ is not read.
TEST(E2eImport, SizeAndDirectoryTheRecordCannotHoldAndDizOnlyWithE) {
  ImportBbs ib;
  Bbs& bbs = ib.bbs;
  make_dirs(bbs.on_c("FILES/BIG"));
  write_file(bbs.on_c("FILES/BIG/HUGE.ISO"), "");
  std::filesystem::resize_file(bbs.on_c("FILES/BIG/HUGE.ISO"), 5ull << 30);  // sparse
  set_mtime(bbs.on_c("FILES/BIG/HUGE.ISO"), utc(1999, 1, 2));
  bbs.disk_file("FILES/ADIRECTORYNAME/TOOLONG1/DEEP.ZIP", 5, utc(1996, 1, 1));
  struct Case {
    std::string dir;
    std::vector<std::string> more;
    std::string line;  // expected in the log
  } cases[] = {
      {"C:\\FILES\\BIG", {}, "5368709120  01/02/99  NOT ADDED - 5368709120 bytes, more than a record's size field holds"},
      {"C:\\FILES\\ADIRECTORYNAME\\TOOLONG1", {},
       "NOT ADDED - the directory C:\\FILES\\ADIRECTORYNAME\\TOOLONG1 is longer than a record's location holds (23 "
       "characters)"},
      {"c:/files/up/", {"/A1"}, line_head("NEWGAME.ZIP", 550, "03/01/96") + "ADDED C:\\FILES\\UP\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    const std::string before = bbs.filebase_bytes();
    std::vector<std::string> sw = {"/r", "--import", c.dir, "/A1", "/S3", "--template", "1234", "/f"};
    sw.insert(sw.end(), c.more.begin(), c.more.end());
    RunResult r = bbs.run(sw);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(bbs.log().find(c.line), std::string::npos) << bbs.log();
    if (c.line.find("NOT ADDED") != std::string::npos) {
      EXPECT_EQ(bbs.filebase_bytes(), before);
    }
  }
  auto files = bbs.files();
  EXPECT_EQ(files["1/NEWGAME.ZIP"]["short_description"], "Uploaded NEWGAME.ZIP");
  EXPECT_EQ(files["1/NEWGAME.ZIP"]["description"], "");
  EXPECT_EQ(files["1/NEWGAME.ZIP"]["location"], "C:\\FILES\\UP");
  EXPECT_EQ(bbs.check(), "");
}

// Without what an import needs, the run is refused with exit code 2 before
// anything is written, saying why.
TEST(E2eImport, RunsWithoutWhatAnImportNeedsAreRefused) {
  ImportBbs ib;
  Bbs& bbs = ib.bbs;
  const std::string before = bbs.filebase_bytes();
  struct Case {
    std::vector<std::string> switches;
    std::string why;
    bool keep_r = false;  // the fixture's /R stands (else /r takes it back)
  } cases[] = {
      {{"--import", "C:\\FILES\\UP", "/A1", "/S3", "/f"}, "an import needs --template SERIAL"},
      {{"--import", "C:\\FILES\\UP", "/A1", "/S3", "--template", "9999", "/f"}, "--template 9999 names no file record"},
      {{"--import", "C:\\FILES\\UP", "/A1", "/S3", "--template", "1234"}, "give /F (safe mode, nothing written) or /f"},
      {{"--import", "C:\\FILES\\UP", "/A1", "--template", "1234", "/f"}, "an import adds to one subject"},
      {{"--import", "C:\\FILES\\UP", "/A1,2", "--template", "1234", "/f"}, "an import adds to one area"},
      {{"--import", "C:\\FILES\\UP", "/A1", "/S9", "--template", "1234", "/f"}, "area 1 has no subject 9"},
      {{"--import", "C:\\FILES\\NONE", "/A1", "/S3", "--template", "1234", "/f"}, "C:\\FILES\\NONE, cannot be read"},
      {{"--import", "FILES\\UP", "/A1", "/S3", "--template", "1234", "/f"}, "is a DOS path with its drive"},
      {{"--import", "C:\\FILES\\UP", "/A1", "/S3", "--template", "x", "/f"},
       "bad value in \"--template x\": the serial number of a file record is a number from 0 to 2147483647"},
      {{"--import", "C:\\FILES\\UP", "/A1", "/S3", "--template=-5", "/f"}, "bad value in \"--template=-5\""},
      {{"--import", "C:\\FILES\\UP", "/A1", "/S3", "--template", "2147483648", "/f"}, "bad value in \"--template 2147483648\""},
      {{"/A1", "/S3", "/f", "--import"}, "--import needs a DOS directory (--import DIR)"},
      {{"--import", "C:\\FILES\\UP", "/A1", "/S3", "/f", "--template"},
       "--template needs the serial number of a file record (--template SERIAL)"},
      {{"--import=", "/A1", "/S3", "--template", "1234", "/f"}, "the directory to import follows --import="},
      // What belongs to a verify run is refused, not left undone without a word.
      {{"--import", "C:\\FILES\\UP", "/A1", "/S3", "--template", "1234", "/f", "--purge-offline"},
       "so --purge-offline (delete OFFLINE records) cannot go with --import"},
      {{"--import", "C:\\FILES\\UP", "/A1", "/S3", "--template", "1234", "/f", "--reattach"},
       "so --reattach (re-attach OFFLINE records) cannot go with --import"},
      {{"--import", "C:\\FILES\\UP", "/A1", "/S3", "--template", "1234", "/f", "/T"},
       "so /T (look for lost files) cannot go with --import"},
      {{"--import", "C:\\FILES\\UP", "/A1", "/S3", "--template", "1234", "/f", "/X"},
       "so /X (generate an exclude file) cannot go with --import"},
      {{"--import", "C:\\FILES\\UP", "/A1", "/S3", "--template", "1234", "/f", "--find-lost"},
       "so /T (look for lost files) cannot go with --import"},
      // The fixture's /R, not taken back.
      {{"--import", "C:\\FILES\\UP", "/A1", "/S3", "--template", "1234", "/f"},
       "so /R (rebuild the directory list) cannot go with --import", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<std::string> sw = c.switches;
    if (!c.keep_r) sw.insert(sw.begin(), "/r");
    RunResult r = bbs.run(sw);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
    EXPECT_EQ(bbs.filebase_bytes(), before);
    EXPECT_FALSE(path_exists(bbs.main_dir() + "/FILEBASE.JNL"));
  }
}

// What a whole import made of each file: its record (without the serial,
// which depends on the files added before it) and its keywords.
struct FullImport {
  std::map<std::string, json> records;
  std::map<std::string, std::vector<std::string>> keywords;
};

FullImport full_import(const Bbs& bbs) {
  FullImport full;
  for (auto& [key, f] : bbs.files())
    if (f["subject"] == 3) {
      full.keywords[key] = bbs.keywords_of(f["serial"].get<long>());
      json r = f;
      r.erase("serial");
      full.records[key] = r;
    }
  return full;
}

// The filebase after recovery: each imported name either without a record
// (and no keyword is without its record), or with its complete record and
// all of its keywords; the filebase sound. Returns the imported files that
// stand.
size_t expect_all_or_nothing(const Bbs& bbs, const FullImport& full, const std::string& what) {
  std::string why;
  EXPECT_NE(journal_recover(bbs.main_dir(), why), JOURNAL_FAILED) << what << ": " << why;
  EXPECT_EQ(bbs.check(), "") << what;
  auto files = bbs.files();
  std::set<long> serials;
  for (auto& [key, f] : files) serials.insert(f["serial"].get<long>());
  for (const json& k : bbs.keywords())
    EXPECT_TRUE(serials.count(k["serial"].get<long>())) << what << ": keyword " << k.dump() << " without its file";
  size_t standing = 0;
  for (const auto& [key, record] : full.records) {
    auto it = files.find(key);
    if (it == files.end()) continue;
    ++standing;
    json r = it->second;
    long serial = r["serial"].get<long>();
    r.erase("serial");
    // (The records hold CP437 bytes, which json cannot print.)
    EXPECT_TRUE(r == record) << what << ": " << key;
    EXPECT_EQ(bbs.keywords_of(serial), full.keywords.at(key)) << what << ": " << key;
  }
  return standing;
}

// The filebase's four files as they are now; restore() puts them back and
// removes a journal or lock a stopped run left.
struct SavedFilebase {
  const Bbs& bbs;
  std::map<std::string, std::string> original;
  explicit SavedFilebase(const Bbs& b) : bbs(b) {
    for (const char* n : {"FILES.DAT", "FILES.IDX", "FILEKEY.DAT", "FILEKEY.IDX"})
      original[n] = read_file(bbs.main_dir() + "/" + n);
  }
  void restore() const {
    for (const auto& [n, bytes] : original) write_file(bbs.main_dir() + "/" + n, bytes);
    for (const char* n : {"FILEBASE.JNL", "FILEBASE.LCK"}) unlink((bbs.main_dir() + "/" + n).c_str());
  }
};

// A crash or torn write at every write and sync of an import: each file is
// afterwards without a record, or with its record and all its keywords.
TEST(E2eImport, KilledAtEveryWritePointEachFileIsAllOrNothing) {
  ImportBbs ib(path_exists("/dev/shm") ? "/dev/shm" : "/tmp");
  Bbs& bbs = ib.bbs;
  const SavedFilebase saved(bbs);
  auto restore = [&]() { saved.restore(); };
  const auto argv = ImportBbs::import_switches({"/f"});
  ASSERT_EQ(bbs.run(argv, {{"ZAN_TEST_GROUP", "2"}}).exit_code, 0);
  const FullImport full = full_import(bbs);
  ASSERT_EQ(full.records.size(), expected_added().size());
  int points = 0;
  int partial = 0;  // runs stopped with some of the files added and some not
  for (const char* action : {"crash", "tear"}) {
    for (int k = 1;; k++) {
      const std::string what = std::string(action) + " at " + std::to_string(k);
      SCOPED_TRACE(what);
      restore();
      RunResult r = bbs.run(argv, {{"ZAN_TEST_FAULT", std::to_string(k) + ":" + action}, {"ZAN_TEST_GROUP", "2"}});
      if (r.exit_code == 0) {
        points = k - 1;
        break;
      }
      ASSERT_EQ(r.exit_code, 77) << r.err;
      size_t standing = expect_all_or_nothing(bbs, full, what);
      if (standing > 0 && standing < full.records.size()) ++partial;
      if (::testing::Test::HasFailure()) return;
    }
  }
  EXPECT_GT(points, 5);
  EXPECT_GT(partial, 0);  // the groups of two commit between files
  printf("import: %d writes and syncs, each one crashed and torn\n", points);
}

// A write refused at every point, as by a full disk: a refused write of a
// file's update undoes that file alone, which the log names NOT ADDED -
// UPDATE FAILED, and the run goes on (exit code 5); a refused write of a
// commit ends the run (exit code 1). Either way each file is all or nothing.
TEST(E2eImport, RefusedWriteUndoesItsFileOnly) {
  ImportBbs ib(path_exists("/dev/shm") ? "/dev/shm" : "/tmp");
  Bbs& bbs = ib.bbs;
  const SavedFilebase saved(bbs);
  auto restore = [&]() {
    saved.restore();
    unlink((bbs.home() + "/ZANCHK.LOG").c_str());
  };
  const auto argv = ImportBbs::import_switches({"/f"});
  ASSERT_EQ(bbs.run(argv, {{"ZAN_TEST_GROUP", "2"}}).exit_code, 0);
  const FullImport full = full_import(bbs);
  int undone = 0, failed_commits = 0;
  for (int k = 1;; k++) {
    const std::string what = "fail at " + std::to_string(k);
    SCOPED_TRACE(what);
    restore();
    RunResult r = bbs.run(argv, {{"ZAN_TEST_FAULT", std::to_string(k) + ":fail"}, {"ZAN_TEST_GROUP", "2"}});
    if (r.exit_code == 0) break;
    expect_all_or_nothing(bbs, full, what);
    if (r.exit_code == 5) {
      ++undone;
      const std::string log = bbs.log();
      size_t at = log.find("NOT ADDED - UPDATE FAILED");
      ASSERT_NE(at, std::string::npos) << log;
      std::string name = log.substr(log.rfind('\n', at) + 1, 12);
      name.erase(name.find(' '));
      EXPECT_EQ(bbs.files().count("1/" + name), 0u) << name;
      EXPECT_EQ(summary_count(bbs.whole_log(), "Records with failed writes"), 1);
    } else {
      ASSERT_EQ(r.exit_code, 1) << r.err;
      EXPECT_NE(r.err.find("Aborting..."), std::string::npos) << r.err;
      ++failed_commits;
    }
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(undone, 3);
  EXPECT_GT(failed_commits, 1);
}

}  // namespace
