// Directory picture and per-record lookup over real trees on drive C.
#include "location_fixture.h"

namespace {

// Adds listed directories, runs locate_file on built records and looks at what was loaded into
// memory.
class FileLookupTest : public LocationTest {
 protected:
  void list_directory(const std::string& dos_path) {
    // Each slot is DIR_PATH_SIZE bytes, so a listed path has to fit into it.
    char* slot = static_cast<char*>(vm_array_add(&directory_path_array, DIR_PATH_SIZE, nullptr, nullptr));
    std::strcpy(slot, dos_path.c_str());
  }

  LocateOutcome locate(std::vector<unsigned char>& record, uint8_t flags = 0) {
    testing::internal::CaptureStderr();
    LocateOutcome outcome = locate_file(record.data(), flags, &found, lookup);
    console = testing::internal::GetCapturedStderr();
    return outcome;
  }

  // The matched flag of name in the loaded directory path (-1 when absent).
  int matched(const std::string& path, const std::string& name) {
    // Looks up the loaded node for the path, then the name in that node's index; -1 covers both a
    // directory that was never loaded and a name not in it.
    DirNode* node = static_cast<DirNode*>(list_find(&directory_list, path.c_str()));
    if (!node) return -1;
    FileEntry key{};
    std::strcpy(key.name, name.c_str());
    VmId id = vm_index_lookup(&node->root, &node->index, &key, 0, nullptr);
    if (id == VM_NONE) return -1;
    return static_cast<FileEntry*>(vm_array_get_for_update(&file_entry_array, id))->matched;
  }

  FileFound found{};
  std::string console;
};

TEST_F(FileLookupTest, FileInItsOwnDirectoryIsInPlaceAndOnlyThatEntryIsMatched) {
  write_file(on_c("FILES/GAME.ZIP"), "12345");
  write_file(on_c("OTHER/GAME.ZIP"), "1");
  auto other = make_record("X.ZIP", "C:\\OTHER");
  locate(other);  // loads C:\OTHER\ first
  auto record = make_record("GAME.ZIP", "C:\\FILES");
  EXPECT_EQ(locate(record), LocateOutcome::in_place);
  EXPECT_STREQ(found.name, "GAME.ZIP");
  // found.size is the file's length in bytes: five for "12345".
  EXPECT_EQ(found.size, 5u);
  EXPECT_NE(found.date, 0);
  EXPECT_EQ(matched("C:\\FILES\\", "GAME.ZIP"), 1);
  EXPECT_EQ(matched("C:\\OTHER\\", "GAME.ZIP"), 0);
  EXPECT_EQ(record_location(record), "C:\\FILES");
  EXPECT_NE(console.find("Scanning Directory "), std::string::npos);
}

TEST_F(FileLookupTest, LoadedDirectoryNearestTheHeadWins) {
  write_file(on_c("A/GAME.ZIP"), "aa");
  write_file(on_c("B/GAME.ZIP"), "bbb");
  make_dirs(on_c("OWN"));
  // All three loaded before the move to front: a later insertion re-sorts.
  for (const char* dir : {"C:\\A", "C:\\B", "C:\\OWN"}) {
    auto r = make_record("X", dir);
    locate(r);
  }
  list_find(&directory_list, "C:\\B\\");
  move_current_directory_to_front();
  ASSERT_STREQ(static_cast<DirNode*>(list_goto(&directory_list, 1))->path, "C:\\B\\");

  auto record = make_record("GAME.ZIP", "C:\\OWN");
  // GAME.ZIP is in both A and B; B is nearer the head, so it wins. The record's location then
  // becomes C:\B, without the closing backslash.
  EXPECT_EQ(locate(record), LocateOutcome::moved);
  // The node that held the file is current, ready for the move to front.
  ASSERT_NE(directory_list.current, nullptr);
  EXPECT_STREQ(static_cast<DirNode*>(list_node_data(directory_list.current))->path, "C:\\B\\");
  EXPECT_EQ(record_location(record), "C:\\B");
  EXPECT_EQ(found.size, 3u);
  EXPECT_EQ(matched("C:\\B\\", "GAME.ZIP"), 1);
  EXPECT_EQ(matched("C:\\A\\", "GAME.ZIP"), 0);
}

TEST_F(FileLookupTest, FirstListedDirectoryWinsAndIsThenServedFromMemory) {
  write_file(on_c("ONE/GAME.ZIP"), "1");
  write_file(on_c("TWO/GAME.ZIP"), "22");
  write_file(on_c("TWO/MORE.ZIP"), "333");
  make_dirs(on_c("OWN"));
  // Listed directories are tried in the order they were added, so TWO is tried before ONE.
  list_directory("C:\\TWO\\");
  list_directory("C:\\ONE\\");

  auto record = make_record("GAME.ZIP", "C:\\OWN");
  EXPECT_EQ(locate(record), LocateOutcome::moved);
  EXPECT_EQ(record_location(record), "C:\\TWO");
  EXPECT_EQ(found.size, 2u);
  EXPECT_EQ(matched("C:\\TWO\\", "GAME.ZIP"), 1);
  EXPECT_EQ(matched("C:\\ONE\\", "GAME.ZIP"), -1);  // never loaded
  EXPECT_NE(console.find("FOUND"), std::string::npos);

  // Gone from the disk, still found: the directory was loaded.
  std::remove(on_c("TWO/MORE.ZIP").c_str());
  auto more = make_record("MORE.ZIP", "C:\\OWN");
  EXPECT_EQ(locate(more), LocateOutcome::moved);
  EXPECT_EQ(found.size, 3u);
  // Only OWN and TWO were loaded; MORE.ZIP is served from TWO's loaded entries.
  EXPECT_EQ(directory_list.count, 2);
}

TEST_F(FileLookupTest, PreloadLoadsShortListedPathsAndMakesNoDiskProbes) {
  write_file(on_c("PRE/OLD.ZIP"), "1");
  make_dirs(on_c("OWN"));
  list_directory("C:\\PRE\\");
  // The 25-character path is skipped with a message, so the count below is 1.
  list_directory("C:\\" + std::string(21, 'L') + "\\");  // 25 characters
  lookup.preloaded = true;
  testing::internal::CaptureStderr();
  preload_directories(&directory_list, &directory_path_array, &file_entry_array, lookup);
  std::string shown = testing::internal::GetCapturedStderr();
  EXPECT_NE(shown.find("\nPre-loading directory info...\n"), std::string::npos);
  EXPECT_NE(shown.find("Path too long for ZAN filebase.  Skipping.\n"), std::string::npos);
  EXPECT_EQ(directory_list.count, 1);

  write_file(on_c("PRE/NEW.ZIP"), "1");  // arrives after the pre-load
  auto fresh = make_record("NEW.ZIP", "C:\\OWN");
  // After a pre-load no directory is read again from the disk, so a file that arrived later is
  // missing.
  EXPECT_EQ(locate(fresh), LocateOutcome::missing);
  auto old = make_record("OLD.ZIP", "C:\\OWN");
  EXPECT_EQ(locate(old), LocateOutcome::moved);
  EXPECT_EQ(record_location(old), "C:\\PRE");
}

// Neither the name without its dot nor a lower-case record name matches, and the location stays
// unchanged.
TEST_F(FileLookupTest, HiddenFilesAndLowerCaseNamesAreNeverFound) {
  write_file(on_c("FILES/.SECRET.ZIP"), "x");
  write_file(on_c("FILES/GAME.ZIP"), "x");
  make_dirs(on_c("OWN"));
  list_directory("C:\\FILES\\");
  for (const char* name : {"SECRET.ZIP", "game.zip"}) {
    SCOPED_TRACE(name);
    auto in_own = make_record(name, "C:\\FILES");
    EXPECT_EQ(locate(in_own), LocateOutcome::missing);
    auto elsewhere = make_record(name, "C:\\OWN");
    EXPECT_EQ(locate(elsewhere), LocateOutcome::missing);
    EXPECT_EQ(record_location(elsewhere), "C:\\OWN");
  }
}

TEST_F(FileLookupTest, DirectoriesOfMoreThan24CharactersAreNotStored) {
  // C:\ABCDEFGH\IJKLMNOP\ is 21 characters; QR\ makes 24, QRS\ 25.
  const std::string base = "ABCDEFGH/IJKLMNOP/";
  struct Case {
    const char* dir;
    LocateOutcome outcome;
    const char* location;
  } cases[] = {
      {"QR", LocateOutcome::moved, "C:\\ABCDEFGH\\IJKLMNOP\\QR"},
      {"QRS", LocateOutcome::path_too_long, "C:\\OWN"},
  };
  make_dirs(on_c("OWN"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    std::string name = std::string(c.dir) + ".ZIP";
    write_file(on_c(base + c.dir + "/" + name), "x");
    list_directory("C:\\ABCDEFGH\\IJKLMNOP\\" + std::string(c.dir) + "\\");
    auto record = make_record(name, "C:\\OWN");
    EXPECT_EQ(locate(record), c.outcome);
    EXPECT_EQ(record_location(record), c.location);
  }
  // Found in a loaded directory of 25 characters: too long as well.
  auto own_long = make_record("X.ZIP", "C:\\ABCDEFGH\\IJKLMNOP\\QRS");
  locate(own_long);
  auto record = make_record("QRS.ZIP", "C:\\OWN");
  EXPECT_EQ(locate(record), LocateOutcome::path_too_long);
  EXPECT_EQ(record_location(record), "C:\\OWN");
}

TEST_F(FileLookupTest, FileArrivingInALoadedDirectoryRescansItsNode) {
  make_dirs(on_c("NEW"));
  write_file(on_c("NEW/A.ZIP"), "a");
  make_dirs(on_c("OWN"));
  list_directory("C:\\NEW\\");
  auto first = make_record("A.ZIP", "C:\\NEW");
  EXPECT_EQ(locate(first), LocateOutcome::in_place);
  write_file(on_c("NEW/B.ZIP"), "bb");

  auto record = make_record("B.ZIP", "C:\\OWN");
  EXPECT_EQ(locate(record), LocateOutcome::moved);
  EXPECT_EQ(record_location(record), "C:\\NEW");
  EXPECT_EQ(found.size, 2u);
  // The rescan refreshes the existing node rather than adding a second one, and the marks set
  // earlier survive.
  EXPECT_EQ(directory_list.count, 2);  // C:\NEW\ and C:\OWN\, no second C:\NEW\ node
  EXPECT_EQ(matched("C:\\NEW\\", "A.ZIP"), 1);  // kept through the rescan
  EXPECT_EQ(matched("C:\\NEW\\", "B.ZIP"), 1);

  // The same in the record's own directory: the file is in place.
  write_file(on_c("NEW/C.ZIP"), "c");
  auto own = make_record("C.ZIP", "C:\\NEW");
  EXPECT_EQ(locate(own), LocateOutcome::in_place);
  EXPECT_EQ(record_location(own), "C:\\NEW");
}

TEST_F(FileLookupTest, ExclusionFlagsDecideWhetherTheFileIsLookedUp) {
  struct Case {
    uint8_t flags;
    LocateOutcome outcome;
  } cases[] = {
      {EXCL_SIZE, LocateOutcome::not_looked_up}, {EXCL_DATE, LocateOutcome::not_looked_up},
      {EXCL_LOST, LocateOutcome::not_looked_up}, {EXCL_ALL, LocateOutcome::not_looked_up},
      {EXCL_WRAP | EXCL_DIZ, LocateOutcome::missing}, {0, LocateOutcome::missing},
  };
  make_dirs(on_c("FILES"));  // an empty drive root would make the drive unavailable
  for (const Case& c : cases) {
    auto record = make_record("GONE.ZIP", "C:\\FILES");
    EXPECT_EQ(locate(record, c.flags), c.outcome) << int(c.flags);
  }
}

TEST_F(FileLookupTest, UnavailableDriveIsNeverLookedUp) {
  // E is mapped to a directory that does not exist, so it counts as unavailable just like the
  // unmapped D.
  map_drives("C=" + on_c("") + ";E=" + (tmp / "not-mounted"));
  write_file(on_c("FILES/GAME.ZIP"), "x");
  list_directory("C:\\FILES\\");
  for (const char* location : {"D:\\FILES", "E:\\FILES", "d:"}) {
    SCOPED_TRACE(location);
    auto record = make_record("GAME.ZIP", location);
    EXPECT_EQ(locate(record), LocateOutcome::drive_unavailable);
    EXPECT_EQ(record_location(record), location);
  }
  // No directory was loaded, not even the listed C:\FILES\.
  EXPECT_EQ(directory_list.count, 0);
  EXPECT_FALSE(drive_available('D'));
  EXPECT_FALSE(drive_available('E'));
  EXPECT_TRUE(drive_available('c'));

  // Excluded records stay excluded whatever their drive.
  auto excluded = make_record("GAME.ZIP", "D:\\FILES");
  EXPECT_EQ(locate(excluded, EXCL_LOST), LocateOutcome::not_looked_up);
}

// A location without a drive letter would name a host path: it is treated
// like an unavailable drive, and nothing is read from the host.
TEST_F(FileLookupTest, LocationWithoutDriveLetterIsNeverLookedUp) {
  write_file(on_c("FILES/GAME.ZIP"), "x");
  list_directory("C:\\FILES\\");
  // Every one of these lacks a drive letter followed by a colon, so none of them is read.
  for (const char* location : {"\\ETC", "..\\..\\X", "\\", "ETC", "1:\\X", "/ETC", "C"}) {
    SCOPED_TRACE(location);
    auto record = make_record("GAME.ZIP", location);
    EXPECT_EQ(locate(record), LocateOutcome::drive_unavailable);
    EXPECT_EQ(record_location(record), location);
  }
  EXPECT_EQ(directory_list.count, 0);
}

// Every spelling of a directory in a location comes down to one path, so the
// directory is loaded once; ".." never climbs above the drive's root.
TEST_F(FileLookupTest, RecordDirectoryHasOneSpellingPerDirectory) {
  struct Case {
    const char* location;
    const char* directory;  // "" = no drive letter
  } cases[] = {
      {"C:\\FILES\\A", "C:\\FILES\\A\\"},
      {"C:\\FILES\\A\\\\\\", "C:\\FILES\\A\\"},
      {"C:\\\\FILES//A/", "C:\\FILES\\A\\"},
      {"C:\\.\\FILES\\B\\..\\A", "C:\\FILES\\A\\"},
      {"C:\\..\\..\\FILES\\A", "C:\\FILES\\A\\"},
      {"C:FILES", "C:\\FILES\\"},
      {"C:", "C:\\"},
      {"C:\\", "C:\\"},
      {"C:\\..", "C:\\"},
      {"C:ABCDEFGHIJKLMNOPQRSTUVW", "C:\\ABCDEFGHIJKLMNOPQRSTUVW\\"},  // a full field without a NUL
      {"\\FILES\\A", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    auto record = make_record("X", c.location);
    // When a location fills its field, the backslash after the colon, the closing backslash and
    // the NUL need the three extra bytes.
    char dir[FR_LOCATION_LEN + 3];
    // Without a drive letter the result is false and dir is left empty.
    EXPECT_EQ(record_directory(record.data(), dir), c.directory[0] != '\0') << c.location;
    EXPECT_STREQ(dir, c.directory) << c.location;
  }

  write_file(on_c("FILES/A/A1.ZIP"), "1");
  write_file(on_c("FILES/A/A2.ZIP"), "2");
  auto first = make_record("A1.ZIP", "C:\\FILES\\A\\\\");
  auto second = make_record("A2.ZIP", "C:/FILES/A");
  EXPECT_EQ(locate(first), LocateOutcome::in_place);
  EXPECT_EQ(locate(second), LocateOutcome::in_place);
  EXPECT_EQ(directory_list.count, 1);
  EXPECT_EQ(record_location(second), "C:/FILES/A");  // a record found in place keeps its spelling
}

TEST_F(FileLookupTest, ListedDirectoriesOnUnavailableDrivesArePassedOver) {
  write_file(on_c("FILES/GAME.ZIP"), "x");
  make_dirs(on_c("OWN"));
  // Q is not mapped, so its listed directory is passed over without being shown; the file is then
  // found through D.
  map_drives("C=" + on_c("") + ";D=" + on_c(""));  // D shows the same disk
  list_directory("Q:\\FILES\\");
  list_directory("D:\\FILES\\");
  auto record = make_record("GAME.ZIP", "C:\\OWN");
  EXPECT_EQ(locate(record), LocateOutcome::moved);
  EXPECT_EQ(record_location(record), "D:\\FILES");
  EXPECT_EQ(console.find("Q:\\FILES\\"), std::string::npos);
}

TEST_F(FileLookupTest, ScanShowsASpinnerOnlyForTenFilesOrMore) {
  make_dirs(on_c("EMPTY"));
  for (int i = 0; i < 10; ++i) write_file(on_c("TEN/F" + std::to_string(i) + ".ZIP"), "x");
  struct Case {
    const char* dir;
    bool spinner;
  } cases[] = {{"C:\\EMPTY\\", false}, {"C:\\MISSING\\", false}, {"C:\\TEN\\", true}};
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    DirNode* node = load_directory(c.dir, lookup);
    std::string shown = testing::internal::GetCapturedStderr();
    // The empty directory and the missing one both still yield a node, with no index root.
    EXPECT_EQ(node->root == VM_NONE, !c.spinner) << c.dir;
    // "|\b" is the first frame of the spinner.
    EXPECT_EQ(shown.find("|\b") != std::string::npos, c.spinner) << c.dir;
  }
}

TEST_F(FileLookupTest, DirectoryPathsCompareAsUnsignedBytes) {
  EXPECT_EQ(compare_dir_paths("C:\\A\\", "C:\\A\\"), 0);
  EXPECT_EQ(compare_dir_paths("C:\\A\\", "C:\\B\\"), -1);
  EXPECT_EQ(compare_dir_paths("C:\\\x82\\", "C:\\A\\"), 1);
  // A path that is a prefix of another sorts first.
  EXPECT_EQ(compare_dir_paths("C:\\A", "C:\\A\\"), -1);
}

}  // namespace
