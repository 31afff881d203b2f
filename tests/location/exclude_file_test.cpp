// Exclude file: reading, merging, per-record flags and generated lines.
#include "location_fixture.h"

namespace {

// Reads exclude lines into the fixture's table and asks which flags a record gets.
class ExcludeFileTest : public LocationTest {
 protected:
  std::string xcl_path() const { return tmp / "ZANCHK.XCL"; }
  // No lines added and no volume left out unless a test says otherwise.
  ExcludeSettings exclude;

  void read_lines(const std::string& content) {
    write_file(xcl_path(), content);
    FILE* f = std::fopen(xcl_path().c_str(), "r");
    ASSERT_NE(f, nullptr);
    testing::internal::CaptureStderr();
    read_exclude_file(table, f);
    // The console output of the read is kept so that its progress lines can be checked.
    console = testing::internal::GetCapturedStderr();
    std::fclose(f);
  }

  uint8_t flags_of(const std::string& name, int area, int subject, const std::string& location = "C:\\FILES") {
    auto record = make_record(name, location, area, subject);
    // Set to true first, so the check below proves that find_exclusions clears it.
    bool line_failed = true;
    uint8_t flags = find_exclusions(table, record.data(), exclude, line_failed);
    EXPECT_FALSE(line_failed);
    return flags;
  }

  std::string console;
};

TEST_F(ExcludeFileTest, LinesGiveFlagsForTheirNameAreaAndSubject) {
  // Names are upper-cased. An area or a letter may follow the name, after a space or a tab. "12x"
  // still gives area 12, the 7 after the subject adds nothing, names are cut to 12 characters and
  // the blank line makes no entry.
  read_lines(
      "whole.zip\n"
      "DATE.ZIP 5 d\n"
      "pz.zip\t5 3 P z q\n"
      "SEVEN.ZIP 5 3 7 s\n"
      "MINUS.ZIP -1\n"
      "ODD.ZIP 12x L\n"
      "LONGNAMEOVER12.ZIP\n"
      "   \n");
  struct Case {
    const char* name;
    int area, subject;
    uint8_t flags;
  } cases[] = {
      {"WHOLE.ZIP", 1, 1, EXCL_ALL},        {"WHOLE.ZIP", 99, 7, EXCL_ALL},
      {"DATE.ZIP", 5, 9, EXCL_DATE},        {"DATE.ZIP", 6, 9, 0},
      {"PZ.ZIP", 5, 3, EXCL_WRAP | EXCL_DIZ}, {"PZ.ZIP", 5, 4, 0},
      {"SEVEN.ZIP", 5, 3, EXCL_SIZE},       {"MINUS.ZIP", 1, 1, 0},
      {"ODD.ZIP", 12, 2, EXCL_LOST},        {"LONGNAMEOVER", 1, 1, EXCL_ALL},
      {"whole.zip", 1, 1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(flags_of(c.name, c.area, c.subject), c.flags) << c.name << " " << c.area << " " << c.subject;
  // The progress line shows the name in full, before it is cut.
  EXPECT_NE(console.find("\nProcessing Exclude file...\n"), std::string::npos);
  EXPECT_NE(console.find("\rLONGNAMEOVER12.ZIP"), std::string::npos);
  // Seven entries: one per non-blank line.
  EXPECT_EQ(table.array.count, 7u);
}

TEST_F(ExcludeFileTest, EntriesOfTheSameNameMerge) {
  // What a later line does depends on what came first. A name-only line after an area line makes
  // area 5 excluded entirely, while other areas stay clear. An area line after a name-only line
  // leaves the whole name excluded.
  read_lines(
      "AREA.ZIP 5 D\n"
      "AREA.ZIP\n"
      "ALONE.ZIP\n"
      "ALONE.ZIP 5 D\n");
  EXPECT_EQ(table.array.count, 2u);
  EXPECT_EQ(flags_of("AREA.ZIP", 5, 1), EXCL_ALL);
  EXPECT_EQ(flags_of("AREA.ZIP", 6, 1), 0);
  EXPECT_EQ(flags_of("ALONE.ZIP", 5, 1), EXCL_ALL);
  EXPECT_EQ(flags_of("ALONE.ZIP", 6, 1), EXCL_ALL);
}

// An area or subject of -1 compares equal to any other value, and names compare as unsigned bytes,
// so "\x82" sorts after "Z".
TEST_F(ExcludeFileTest, CompareGoesByNameThenAreaThenSubject) {
  auto entry = [](const char* name, int area, int subject) {
    ExcludeEntry e{};
    std::strcpy(e.name, name);
    e.area = (int16_t)area;
    e.subject = (int16_t)subject;
    return e;
  };
  struct Case {
    ExcludeEntry a, b;
    int sign;
  } cases[] = {
      {entry("A", 1, 1), entry("B", 1, 1), -1}, {entry("B", 1, 1), entry("A", 9, 9), 1},
      {entry("A", -1, 1), entry("A", 7, 2), 0}, {entry("A", 7, 2), entry("A", 5, 2), 1},
      {entry("A", 5, -1), entry("A", 5, 3), 0}, {entry("A", 5, 2), entry("A", 5, 3), -1},
      {entry("\x82", 1, 1), entry("Z", 1, 1), 1},
  };
  for (const Case& c : cases) {
    int r = compare_exclude_entries(&c.a, &c.b);
    // Only the sign of the result is checked.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a.name << c.a.area << c.a.subject;
  }
}

TEST_F(ExcludeFileTest, ExcludedVolumesAndGeneratedLines) {
  read_lines("LISTED.ZIP 5 1 q\n");
  // Volumes left out match regardless of letter case, and a record with an empty location is left
  // out as well.
  exclude.excluded_volumes = "DE";
  exclude.make = true;
  table.append_file = std::fopen(xcl_path().c_str(), "a");
  ASSERT_NE(table.append_file, nullptr);

  EXPECT_EQ(flags_of("A.ZIP", 5, 1, "D:\\CDROM"), EXCL_ALL);
  EXPECT_EQ(flags_of("A.ZIP", 5, 1, "e:\\x"), EXCL_ALL);
  EXPECT_EQ(flags_of("A.ZIP", 5, 1, ""), EXCL_ALL);
  // LISTED.ZIP is in the table, so no line is generated for it even though its flags are 0.
  EXPECT_EQ(flags_of("LISTED.ZIP", 5, 1), 0);  // listed with no known letter
  EXPECT_EQ(flags_of("NEW.ZIP", 5, 12), 0);
  // The generated line is only appended to the file and never added to the table, so the same
  // record writes its line a second time.
  EXPECT_EQ(flags_of("NEW.ZIP", 5, 12), 0);  // not taken into the index
  // Closing flushes the appended lines, so only then is the file read back.
  close_exclude_file(table);
  EXPECT_EQ(read_file(xcl_path()), "LISTED.ZIP 5 1 q\nNEW.ZIP 5 12 P\nNEW.ZIP 5 12 P\n");

  // The next run reads the generated lines back as P entries.
  exclude_array_init(table);
  read_lines(read_file(xcl_path()));
  EXPECT_EQ(flags_of("NEW.ZIP", 5, 12), EXCL_WRAP | EXCL_DIZ);
}

TEST_F(ExcludeFileTest, StartUpReadsTheFileAndKeepsItOpenForAppending) {
  write_file(xcl_path(), "OLD.ZIP\n");
  exclude.make = true;
  testing::internal::CaptureStderr();
  // With make set, the file is read and then kept open, so unlisted records append their lines to
  // it.
  EXPECT_TRUE(open_exclude_file(table, xcl_path(), exclude));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(flags_of("OLD.ZIP", 1, 1), EXCL_ALL);
  EXPECT_EQ(flags_of("NEW.ZIP", 2, 3), 0);
  close_exclude_file(table);
  EXPECT_EQ(read_file(xcl_path()), "OLD.ZIP\nNEW.ZIP 2 3 P\n");
}

TEST_F(ExcludeFileTest, MissingFileMeansNoExclusions) {
  exclude.make = false;
  // A missing file is no failure; when make is off, no append file is opened and nothing is
  // created.
  EXPECT_TRUE(open_exclude_file(table, xcl_path(), exclude));
  EXPECT_EQ(table.append_file, nullptr);
  EXPECT_EQ(flags_of("ANY.ZIP", 1, 1), 0);
  EXPECT_FALSE(path_exists(xcl_path()));
}

// A file that cannot be appended to fails with its message; the run ends on it.
TEST_F(ExcludeFileTest, FileThatCannotBeAppendedToFailsWithItsMessage) {
  make_dirs(xcl_path());
  exclude.make = true;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(open_exclude_file(table, xcl_path(), exclude));
  std::string shown = testing::internal::GetCapturedStderr();
  // rfind from position 0 checks that the message starts the output.
  EXPECT_EQ(shown.rfind("\nCan't open exclude file. Aborting...\n", 0), 0u) << shown;
  EXPECT_EQ(table.append_file, nullptr);
}

// A generated line that does not go in is told to the caller, which ends
// the run before the record is worked on.
TEST_F(ExcludeFileTest, LineThatCannotBeAddedIsToldToTheCaller) {
  exclude.make = true;
  exclude.file = "C:\\ZANCHK.XCL";
  // Writes to /dev/full fail, so the generated line cannot be added.
  table.append_file = std::fopen("/dev/full", "a");
  ASSERT_NE(table.append_file, nullptr);
  auto record = make_record("NEW.ZIP", "C:\\FILES", 2, 3);
  bool line_failed = false;
  testing::internal::CaptureStderr();
  // No flags are returned, and line_failed is set so that the caller can end the run; the message
  // names exclude.file.
  EXPECT_EQ(find_exclusions(table, record.data(), exclude, line_failed), 0);
  std::string shown = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(line_failed);
  EXPECT_NE(shown.find("Can't write exclude file (C:\\ZANCHK.XCL).  Aborting..."), std::string::npos) << shown;
  close_exclude_file(table);
}

}  // namespace
