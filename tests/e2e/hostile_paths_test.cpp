// The real zanchk on records and trees that would lead it astray: locations
// outside the drive map, link loops and host links under a walked drive,
// files too large for a record, control bytes in names and locations.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/e2e/bbs.h"

namespace {

const std::string kArea1Subject1 = "\nArea:   1    Subject:   1\n";

std::string field(const std::map<std::string, json>& files, const std::string& key, const char* name) {
  auto it = files.find(key);
  if (it == files.end()) return "<no record " + key + ">";
  const json& v = it->second[name];
  return v.is_string() ? v.get<std::string>() : v.dump();
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

// The first control byte of text other than those allowed, as "0xNN"; "" when none.
std::string control_byte_in(const std::string& text, const std::string& allowed) {
  for (unsigned char c : text)
    if ((c < 0x20 || c == 0x7F) && allowed.find((char)c) == std::string::npos) {
      char buf[8];
      snprintf(buf, sizeof buf, "0x%02X", c);
      return buf;
    }
  return "";
}

}  // namespace

// A location without a drive letter names a host path, not a place on a
// mapped drive: such records are left exactly as they are, with one warning,
// and no host directory is read or listed. With a drive letter, ".." stops
// at the drive's root.
TEST(E2eHostilePaths, LocationWithoutDriveLetterIsLeftAlone) {
  Bbs bbs;
  bbs.add_file("PASSWD", 1, 1, "1990-01-01", "\\ETC", 1);
  bbs.add_file("GONE.ZIP", 1, 1, "1990-01-01", "\\NONEXIST", 1);
  bbs.add_file("ROOT.ZIP", 1, 1, "1990-01-01", "\\", 1);
  bbs.add_file("X.ZIP", 1, 1, "1990-01-01", "..\\C\\FILES\\A", 1);  // from the working directory to drive C's files
  bbs.disk_file("FILES/A/X.ZIP", 10, utc(1995, 6, 1));
  bbs.add_file("GROUP", 1, 1, "1990-01-01", "C:\\..\\..\\..\\ETC", 1);
  bbs.create();
  auto before = bbs.files();
  // C:\ETC does not exist: GROUP is marked OFFLINE only when that is asked for.
  RunResult r = bbs.run(
      {"/A1", "/S1", "/D", "/Z", "/O", "/w", "/h", "/y", "/e", "/x", "/T", "/K", "/l", "/f", "--remove-missing-dirs"});
  ASSERT_EQ(r.exit_code, 0) << r.err;

  auto after = bbs.files();
  for (const char* key : {"1/PASSWD", "1/GONE.ZIP", "1/ROOT.ZIP", "1/X.ZIP"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(after.at(key), before.at(key));
  }
  // On drive C there is no ETC: the file is missing there, whatever the host has.
  EXPECT_EQ(field(after, "1/GROUP", "location"), "OFFLINE");
  EXPECT_EQ(field(after, "1/GROUP", "size"), "1");

  const std::string warning = "Location \\NONEXIST has no drive letter; records with such locations are left unchanged.\n";
  EXPECT_EQ(bbs.log(), kArea1Subject1 + warning + line_head("GROUP", 1, "01/01/90") + "FILE OFFLINE\n");
  EXPECT_EQ(count_of(r.err, "has no drive letter"), 1u) << r.err;
  EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;  // no terminal control off a terminal
  EXPECT_EQ(read_file(bbs.home() + "/ZANCHK.LST"), "");  // no host directory was loaded
  EXPECT_EQ(bbs.check(), "");
}

// A directory-list entry without a drive letter is never searched or loaded:
// a host directory cannot become a record's location or fill the lost list.
TEST(E2eHostilePaths, ListedDirectoryWithoutDriveLetterIsPassedOver) {
  for (const char* preload : {"/l", "/L"}) {
    SCOPED_TRACE(preload);
    Bbs bbs;
    bbs.param_lines({"\\ETC", "C:\\FILES\\A"});
    bbs.add_file("PASSWD", 1, 1, "1990-01-01", "C:\\FILES\\A", 1);
    bbs.disk_file("FILES/A/OWN.ZIP", 1, utc(1995, 6, 1));
    bbs.create();
    RunResult r = bbs.run({"/A1", "/S1", "/D", "/Z", "/O", "/w", "/h", "/y", "/e", "/x", "/T", "/K", preload, "/f"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(field(bbs.files(), "1/PASSWD", "location"), "OFFLINE");
    EXPECT_EQ(read_file(bbs.home() + "/ZANCHK.LST"), "\nC:\\FILES\\A\\OWN.ZIP");
  }
}

// Walking a drive: link loops end the walk at once (each directory is
// visited once, by device and inode), a link to a host directory outside the
// drive is not followed, and no path longer than the list can store is
// visited.
TEST(E2eHostilePaths, DriveWalkVisitsEachDirectoryOnceAndStaysOnTheDrive) {
  Bbs bbs;
  bbs.param_lines({"C"});
  make_dirs(bbs.on_c("LOOP"));
  std::filesystem::create_directory_symlink("../LOOP", bbs.on_c("LOOP/SELF"));
  std::filesystem::create_directory_symlink("..", bbs.on_c("LOOP/UP"));
  make_dirs(bbs.tmp / "outside/SECRET");
  std::filesystem::create_directory_symlink(bbs.tmp / "outside", bbs.on_c("HOSTETC"));
  make_dirs(bbs.on_c("DEEP/AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEE/F/G"));
  bbs.create();
  RunResult r = bbs.run({"/A1", "/S1", "/d", "/z", "/O", "/w", "/h", "/y", "/e", "/x", "/t", "/k", "/l", "/F"});
  ASSERT_EQ(r.exit_code, 0) << r.err;

  std::vector<std::string> listed;
  std::string dir_file = read_file(bbs.home() + "/ZANCHK.DIR");
  for (size_t at = 0, nl; (nl = dir_file.find('\n', at)) != std::string::npos; at = nl + 1)
    listed.push_back(dir_file.substr(at, nl - at));
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{
                        "C:\\", "C:\\DEEP\\", "C:\\DEEP\\AAAAAAAA\\", "C:\\DEEP\\AAAAAAAA\\BBBBBBBB\\",
                        "C:\\DEEP\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\", "C:\\DEEP\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\",
                        "C:\\DEEP\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEE\\",  // 48 characters
                        "C:\\LOOP\\", "C:\\ZAN\\", "C:\\ZAN\\MAIN\\"}));

  // Each directory walked is shown once after its subtree; none is longer
  // than what the list stores.
  std::string piece;
  for (char c : r.err + "\n") {
    if (c != '\r' && c != '\n') {
      piece += c;
      continue;
    }
    while (!piece.empty() && piece.back() == ' ') piece.pop_back();
    if (piece.rfind("C:\\", 0) == 0) {
      EXPECT_LE(piece.size(), 48u) << piece;
    }
    piece.clear();
  }
}

// A file beyond what a record's 32-bit size field can hold is found where
// its record says: never marked OFFLINE or deleted; its date is updated, its
// size left as stored, and one line says why.
TEST(E2eHostilePaths, FileOver4GiBIsFoundAndItsSizeLeftAsStored) {
  for (const char* missing : {"/o", "/O"}) {
    SCOPED_TRACE(missing);
    Bbs bbs;
    bbs.add_file("BIG.ISO", 1, 1, "1990-01-01", "C:\\FILES\\ISO", 123);
    write_file(bbs.on_c("FILES/ISO/BIG.ISO"), "");
    ASSERT_EQ(truncate(bbs.on_c("FILES/ISO/BIG.ISO").c_str(), (off_t)5000000000ll), 0);
    set_mtime(bbs.on_c("FILES/ISO/BIG.ISO"), utc(1995, 6, 1));
    bbs.create();
    RunResult r = bbs.run({"/A1", "/S1", "/D", "/Z", missing, "/w", "/h", "/y", "/e", "/x", "/T", "/l", "/f"});
    ASSERT_EQ(r.exit_code, 0) << r.err;

    const std::string warning =
        "C:\\FILES\\ISO\\BIG.ISO is 5000000000 bytes, more than a record's size field holds; its size is left "
        "unchanged.\n";
    EXPECT_EQ(bbs.log(), kArea1Subject1 + warning + line_head("BIG.ISO", 123, "01/01/90") +
                             changed_text("06/01/95", -1, false, false) + "\n");
    EXPECT_EQ(count_of(r.err, "more than a record's size field holds"), 1u) << r.err;
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;  // no terminal control off a terminal
    auto files = bbs.files();
    EXPECT_EQ(field(files, "1/BIG.ISO", "location"), "C:\\FILES\\ISO");
    EXPECT_EQ(field(files, "1/BIG.ISO", "size"), "123");
    EXPECT_EQ(field(files, "1/BIG.ISO", "upload_date"), "1995-06-01");
    EXPECT_EQ(read_file(bbs.home() + "/ZANCHK.LST"), "");  // matched, so not lost
    EXPECT_EQ(bbs.check(), "");
  }
}

// Trailing and doubled separators in a location name the same directory:
// it is loaded once, so the files its records match are not listed as lost.
TEST(E2eHostilePaths, TrailingBackslashesNameTheSameDirectory) {
  Bbs bbs;
  bbs.add_file("A1.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\A\\\\\\\\", 10);
  bbs.add_file("A2.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\A", 10);
  bbs.add_file("A3.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\\\A\\", 10);
  bbs.add_file("A4.ZIP", 1, 1, "1995-06-01", "C:/FILES/A", 10);
  for (const char* name : {"A1.ZIP", "A2.ZIP", "A3.ZIP", "A4.ZIP"})
    bbs.disk_file(std::string("FILES/A/") + name, 10, utc(1995, 6, 1));
  bbs.disk_file("FILES/A/LOST.TXT", 1, utc(1995, 6, 1));
  bbs.create();
  const std::string before = bbs.filebase_bytes();
  // On a terminal, where each directory scan is announced.
  RunResult r = bbs.run_on_terminal({"/A1", "/S1", "/VD", "/D", "/Z", "/O", "/w", "/h", "/y", "/e", "/x", "/T", "/l", "/f"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file(bbs.home() + "/ZANCHK.LST"), "\nC:\\FILES\\A\\LOST.TXT");
  EXPECT_EQ(bbs.log(), kArea1Subject1);  // every record found in place, nothing to change
  EXPECT_EQ(bbs.filebase_bytes(), before);
  EXPECT_EQ(count_of(r.err, "Scanning Directory"), 1u) << r.err;
}

// Control bytes of names and locations reach no output raw: the console,
// the log, the exclude file and the lost list show them as \xNN. A record
// without a name gets no exclude line.
TEST(E2eHostilePaths, ControlBytesOfRecordsAreShownEscaped) {
  Bbs bbs;
  bbs.add_file("A\x1B[2J.ZIP", 1, 1, "1990-01-01", "C:\\FILES\\A", 10);
  bbs.add_file("B\x07\x7F.ZIP", 1, 1, "1990-01-01", "C:\\FILES\\\x1B[1MX", 10);
  bbs.add_file("", 1, 1, "1990-01-01", "C:\\FILES\\A", 10);
  const std::string twelve(12, '\x01');  // four times as long when shown
  bbs.add_file(twelve, 1, 1, "1990-01-01", "C:\\FILES\\A", 10);
  bbs.add_file("\x1B]0;T\x07", 1, 1, "1990-01-01", "\x1B[5M", 10);
  bbs.disk_file("FILES/\x1B[1MX/LOST.TXT", 1, utc(1995, 6, 1));
  make_dirs(bbs.on_c("FILES/A"));
  bbs.create();
  // C:\FILES\A is empty: its records are marked OFFLINE only when asked.
  RunResult r =
      bbs.run({"/A1", "/S1", "/D", "/Z", "/O", "/w", "/h", "/y", "/e", "/X", "/T", "/l", "/f", "--remove-missing-dirs"});
  ASSERT_EQ(r.exit_code, 0) << r.err;

  EXPECT_EQ(control_byte_in(r.err, "\r\n\b"), "") << r.err;
  EXPECT_EQ(control_byte_in(bbs.log(), "\n"), "") << bbs.log();
  // Records come in name order: the empty name, then ESC before the letters.
  std::string twelve_shown;
  for (int i = 0; i < 12; i++) twelve_shown += "\\x01";
  EXPECT_EQ(bbs.log(), kArea1Subject1 + line_head("", 10, "01/01/90") + "FILE OFFLINE\n" +
                           line_head(twelve_shown, 10, "01/01/90") + "FILE OFFLINE\n" +
                           "Location \\x1B[5M has no drive letter; records with such locations are left unchanged.\n" +
                           line_head("A\\x1B[2J.ZIP", 10, "01/01/90") + "FILE OFFLINE\n" +
                           line_head("B\\x07\\x7F.ZIP", 10, "01/01/90") + "FILE OFFLINE\n");
  EXPECT_EQ(read_file(bbs.home() + "/ZANCHK.XCL"),
            twelve_shown + " 1 1 P\n\\x1B]0;T\\x07 1 1 P\nA\\x1B[2J.ZIP 1 1 P\nB\\x07\\x7F.ZIP 1 1 P\n");
  EXPECT_EQ(read_file(bbs.home() + "/ZANCHK.LST"), "\nC:\\FILES\\\\x1B[1MX\\LOST.TXT");
  auto screen = screen_lines(r.err);
  EXPECT_NE(std::find(screen.begin(), screen.end(), line_head("A\\x1B[2J.ZIP", 10, "01/01/90") + "FILE OFFLINE"),
            screen.end())
      << r.err;
}
