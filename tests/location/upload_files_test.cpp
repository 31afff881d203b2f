// The upload directory of an import: its DOS path as a record's location,
// and its files with their DOS names, or why they can have none.
#include "location/upload_files.h"

#include "tests/location/location_fixture.h"

// Each case is upper-cased, `/` becomes `\`, repeated separators and `.` collapse, `..` steps up,
// and any trailing separator is dropped. `..` above the root stays at the root, and a bare root
// becomes "C:". Paths with no drive letter, with a digit as the drive, or empty are refused.
TEST(UploadLocation, DosPathsBecomeTheLocationARecordNames) {
  struct Case {
    const char* dir;
    const char* location;  // nullptr: refused
  } cases[] = {
      {"C:\\FILES\\UPLOADS", "C:\\FILES\\UPLOADS"},
      {"c:\\files\\uploads\\", "C:\\FILES\\UPLOADS"},
      {"C:/FILES//NEW/./", "C:\\FILES\\NEW"},
      {"C:\\FILES\\OLD\\..\\NEW", "C:\\FILES\\NEW"},
      {"C:\\..\\..\\FILES", "C:\\FILES"},
      {"C:\\", "C:"},
      {"d:", "D:"},
      {"\\FILES\\UPLOADS", nullptr},
      {"FILES", nullptr},
      {"1:\\FILES", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    // The output starts out non-empty, so the refused cases show that a refusal clears it to "".
    std::string location = "left over";
    EXPECT_EQ(upload_location(c.dir, location), c.location != nullptr);
    EXPECT_EQ(location, c.location ? c.location : "");
  }
}

class UploadScanTest : public LocationTest {};

// The hidden .hidden and the subdirectory SUB are left out. a.txt is reported under its DOS name
// A.TXT, and the name with blanks is kept as its host name with a refusal.
TEST_F(UploadScanTest, OrdinaryFilesInNameOrderWithTheNamesDosCannotHaveRefused) {
  make_dirs(tmp / "c/UP/SUB");
  write_file(tmp / "c/UP/B.ZIP", "12345");
  // A fixed modification time gives B.ZIP a date that cannot be zero.
  set_mtime(tmp / "c/UP/B.ZIP", 820497600);  // 1996-01-01 12:00 UTC
  write_file(tmp / "c/UP/a.txt", "1");
  write_file(tmp / "c/UP/A name with blanks.txt", "1");
  write_file(tmp / "c/UP/.hidden", "1");
  write_file(tmp / "c/UP/SUB/INNER.ZIP", "1");
  UploadScan scan = scan_uploads("C:\\UP");
  ASSERT_TRUE(scan.readable);
  ASSERT_EQ(scan.files.size(), 3u);
  // A blank (0x20) sorts before a dot (0x2E), so the long name comes ahead of A.TXT.
  EXPECT_EQ(scan.files[0].name, "A name with blanks.txt");
  EXPECT_NE(scan.files[0].refusal.find("not a DOS 8.3 name"), std::string::npos);
  EXPECT_EQ(scan.files[1].name, "A.TXT");
  EXPECT_EQ(scan.files[1].refusal, "");
  EXPECT_EQ(scan.files[2].name, "B.ZIP");
  EXPECT_EQ(scan.files[2].size, 5u);
  EXPECT_NE(scan.files[2].date, 0);
  EXPECT_EQ(scan.files[2].refusal, "");
}

TEST_F(UploadScanTest, ANameSeveralHostFilesShareIsRefusedAndAMissingDirectoryIsUnreadable) {
  make_dirs(tmp / "c/UP");
  write_file(tmp / "c/UP/GAME.ZIP", "1");
  // Both host spellings map to GAME.ZIP. The scan reports one entry whose refusal gives how many
  // host files share that name.
  write_file(tmp / "c/UP/game.zip", "2");
  UploadScan scan = scan_uploads("C:\\UP");
  ASSERT_TRUE(scan.readable);
  ASSERT_EQ(scan.files.size(), 1u);
  EXPECT_EQ(scan.files[0].name, "GAME.ZIP");
  EXPECT_NE(scan.files[0].refusal.find("2 host files have this DOS name"), std::string::npos);
  // A directory that does not exist is reported as unreadable rather than as empty.
  EXPECT_FALSE(scan_uploads("C:\\NONE").readable);
}
