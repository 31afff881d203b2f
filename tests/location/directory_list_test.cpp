// Directory list: parameter file, drive walks, the saved list and its
// rebuild rules.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "location_fixture.h"
#include "run/answer.h"
#include "run/ask_parameters.h"

namespace {

const long long kOld = 1000000000;  // 2001-09-09
const long long kNew = kOld + 3600;

class DirectoryListTest : public LocationTest {
 protected:
  // The parameter file lives in tmp, so set_mtime can make it older than, newer than or as old as
  // the saved list.
  std::string param_path() const { return tmp / "DIRS.TXT"; }
  std::string list_path() const { return tmp / "ZANCHK.DIR"; }

  // No parameter file and no drive yet; the saved list beside the program;
  // the dialogue's question when neither /R nor /r was given.
  DirectoryListSettings settings;
  // Settings are filled here rather than in the constructor so that the fixture's own set-up has
  // already run.
  void SetUp() override {
    LocationTest::SetUp();
    settings.list_file = list_path();
    settings.ask_rebuild = ask_rebuild_directory_list;
  }

  // Builds the list, which must succeed; returns the drives walked.
  std::string build() {
    // A fresh state per build, so the drives it returns are only the ones this build walked.
    DirectoryListState state;
    EXPECT_EQ(build_directory_list(settings, state), ListFailure::none);
    return state.drives;
  }

  // The failing set-ups of FilesThatCannotBeUsedGiveTheirFailureAndMessage.
 public:
  // A saved list exists and rebuild is 0 (the /r case), yet a named parameter file that is missing
  // still gives the parameter-file failure rather than a reuse of the saved list.
  void parameter_file_missing() {
    write_file(list_path(), "X:\\SAVED\\\n");
    settings.param_file = tmp / "NOPE.TXT";
    settings.rebuild = 0;
  }
  // A directory under the parameter file's name cannot be opened as the parameter file.
  void parameter_file_a_directory() {
    make_dirs(param_path());
    settings.param_file = param_path();
  }
  // Rebuild 1 forces a rebuild, so the list has to be written, and the directory in its place
  // cannot be opened for output.
  void list_file_a_directory() {
    make_dirs(list_path());
    use_param_file("c:\\new\n");
    settings.rebuild = 1;
  }
  // The saved list is newer than the parameter file and rebuild is 0, which would choose reuse; it
  // is a directory, so it cannot be read, and the rebuild that follows fails to open it for
  // output.
  void saved_list_unreadable() {
    make_dirs(list_path());
    set_mtime(list_path(), kNew);
    use_param_file("c:\\new\n");
    set_mtime(param_path(), kOld);
    settings.rebuild = 0;
  }

 protected:
  // Also names the file in the settings; without that the build runs with no parameter file.
  void use_param_file(const std::string& content) {
    write_file(param_path(), content);
    settings.param_file = param_path();
  }

  // Answers the next questions from text instead of the console.
  void answer_with(const std::string& text) {
    write_file(tmp / "answer", text);
    // ask_yes_no reads stdin, so stdin is reopened on the answer file; an empty text gives end of
    // file at once.
    ASSERT_NE(std::freopen((tmp / "answer").c_str(), "r", stdin), nullptr);
  }
  void TearDown() override {
    // Stdin goes back to an empty input, so a question asked by a later test sees end of file,
    // which counts as no.
    std::freopen("/dev/null", "r", stdin);
    LocationTest::TearDown();
  }

  // Each path ends in a newline, the layout the list file is compared against; an empty vector
  // gives "".
  static std::string joined(const std::vector<std::string>& paths) {
    std::string s;
    for (const std::string& p : paths) s += p + "\n";
    return s;
  }
};

// pad_to_width works in buf itself: it pads with spaces or cuts the text to exactly width
// characters; 16 bytes hold every case.
TEST_F(DirectoryListTest, PadToWidthPadsAndCuts) {
  struct Case {
    const char* text;
    int width;
    const char* expected;
  } cases[] = {{"abc", 5, "abc  "}, {"abcdef", 3, "abc"}, {"", 2, "  "}, {"ab", 2, "ab"}};
  for (const Case& c : cases) {
    char buf[16];
    std::strcpy(buf, c.text);
    EXPECT_STREQ(pad_to_width(c.width, buf), c.expected) << c.text;
  }
}

// Only a first character of y or Y counts: a leading space, an empty line or end of file all give
// 0. Each question starts with two newlines on stderr.
TEST_F(DirectoryListTest, AskYesNoTakesOnlyAnAnswerStartingWithY) {
  struct Case {
    const char* answer;
    int expected;
  } cases[] = {{"y\n", 1}, {"Yes\n", 1}, {"n\n", 0}, {"\n", 0}, {" y\n", 0}, {"", 0}};
  for (const Case& c : cases) {
    answer_with(c.answer);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ask_yes_no("Go? "), c.expected) << c.answer;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\n\nGo? ");
  }
}

// With neither a parameter file nor a drive to scan, the build lists nothing. Scanning C then
// lists the root and every directory below it, but the list file is not written.
TEST_F(DirectoryListTest, WithoutParameterFileOnlyDrivesAreWalkedAndNothingIsWritten) {
  testing::internal::CaptureStderr();
  build();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("\nBuilding directory list.\n"), std::string::npos);
  EXPECT_TRUE(listed_paths().empty());

  make_dirs(on_c("FILES/SUB"));
  settings.scan_drives = "C";
  testing::internal::CaptureStderr();
  build();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(listed_paths(), (std::vector<std::string>{"C:\\", "C:\\FILES\\", "C:\\FILES\\SUB\\"}));
  EXPECT_FALSE(path_exists(list_path()));
}

// A line of a single letter ("c") names a drive to walk; other lines are upper-cased and given a
// closing backslash ("a:" becomes A:\). The blank line, the long line and the hidden directory add
// nothing, repeated parameter-file lines stay, and a trailing blank is kept.
TEST_F(DirectoryListTest, ParameterFileDirectoriesComeFirstAndTheWalkListsEachDirectoryOnce) {
  make_dirs(on_c("FILES/SUB"));
  make_dirs(on_c("UP"));
  make_dirs(on_c(".hidden/INNER"));  // hidden: never walked
  write_file(on_c("README.TXT"), "x");
  use_param_file(
      "c\n"
      "c:\\files\n"
      "\n"
      "C:\\THIS\\LINE\\IS\\MUCH\\TOO\\LONG\n"
      "a:\n"
      "D:\\TWICE\\\n"
      "D:\\TWICE\\\n"
      "d:\\with blank \n");
  testing::internal::CaptureStderr();
  std::string drives = build();
  testing::internal::GetCapturedStderr();

  std::vector<std::string> paths = listed_paths();
  // Eight paths: the five from the parameter file, the root of C and the two directories found
  // only by the walk.
  ASSERT_EQ(paths.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(paths.begin(), paths.begin() + 6),
            (std::vector<std::string>{"C:\\FILES\\", "A:\\", "D:\\TWICE\\", "D:\\TWICE\\", "D:\\WITH BLANK \\", "C:\\"}));
  // Subdirectories come in the host's directory order, so they are sorted before the comparison.
  std::vector<std::string> walked(paths.begin() + 6, paths.end());
  std::sort(walked.begin(), walked.end());
  EXPECT_EQ(walked, (std::vector<std::string>{"C:\\FILES\\SUB\\", "C:\\UP\\"}));
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "C:\\FILES\\"), 1);
  EXPECT_EQ(drives, "C");
  // After a rebuild the file holds exactly the listed paths, in order.
  EXPECT_EQ(read_file(list_path()), joined(paths));
}

// A child path is longer than its parent, so below the longest path the
// list stores the walk has nothing left to find and goes no deeper.
TEST_F(DirectoryListTest, WalkStoresPathsUpTo48CharactersAndGoesNoDeeper) {
  // "C:\" plus five names of eight letters, each with its backslash, is 3 + 5 × 9 = 48 characters.
  const std::string deep = "AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE";  // C:\...\ is 48
  make_dirs(on_c(deep + "/X/Y"));
  testing::internal::CaptureStderr();
  walk_directory(&directory_path_array, "C:\\", nullptr);
  std::string shown = testing::internal::GetCapturedStderr();
  std::vector<std::string> paths = listed_paths();
  // The root and the five levels down to EEEEEEEE make six; X and Y lie below them and are never
  // listed.
  ASSERT_EQ(paths.size(), 6u);
  EXPECT_EQ(paths.back(), "C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\");
  EXPECT_NE(shown.find("\\EEEEEEEE\\"), std::string::npos);  // shown after its walk
  EXPECT_EQ(shown.find("\\EEEEEEEE\\X\\"), std::string::npos);  // never visited
}

// A link back to a directory already entered is not entered again: the walk
// ends at once and lists no second name for the same directory.
TEST_F(DirectoryListTest, WalkEndsOnAHostLinkLoop) {
  make_dirs(on_c("LOOP"));
  std::filesystem::create_directory_symlink(on_c(""), on_c("LOOP/BACK"));
  testing::internal::CaptureStderr();
  walk_directory(&directory_path_array, "C:\\", nullptr);
  std::string shown = testing::internal::GetCapturedStderr();
  // Counting carriage returns counts the progress lines, so a walk that went into BACK would show
  // more than one.
  long walked = std::count(shown.begin(), shown.end(), '\r');  // one progress line per directory walked
  EXPECT_EQ(walked, 1);
  EXPECT_EQ(listed_paths(), (std::vector<std::string>{"C:\\", "C:\\LOOP\\"}));
}

TEST_F(DirectoryListTest, DriveLinesBeyondTheTwentySixthAreIgnored) {
  std::string lines;
  for (char c = 'a'; c <= 'z'; ++c) lines += std::string(1, c) + "\n";
  // The extra q and r lines would be the 27th and 28th, so neither is taken a second time.
  use_param_file(lines + "q\nr\n");
  testing::internal::CaptureStderr();
  std::string drives = build();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(drives.size(), 26u);
  EXPECT_EQ(drives, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  // All 26 roots are listed, though only C is mapped here.
  EXPECT_EQ(listed_paths().size(), 26u);  // every root, walked or not
}

// Which list a run ends with tells whether it rebuilt (C:\NEW\ from the
// parameter file) or reused the saved file (X:\SAVED\).
TEST_F(DirectoryListTest, RebuildRules) {
  // rebuild 0 rebuilds only when there is no saved list or the parameter file is newer; 1 always
  // rebuilds; -1 asks. Equal stamps mean reuse.
  struct Case {
    const char* what;
    bool list_exists;
    long long param_time;
    int16_t rebuild;
    const char* answer;
    bool rebuilt;
  } cases[] = {
      {"no saved list, /r", false, kOld, 0, "", true},
      {"touched parameter file, /r", true, kNew, 0, "", true},
      {"same stamps, /r", true, kOld, 0, "", false},
      {"older parameter file, /R", true, kOld - 60, 1, "", true},
      {"question answered yes", true, kOld - 60, -1, "yes\n", true},
      {"question answered no", true, kOld - 60, -1, "n\n", false},
      {"question answered with nothing", true, kOld - 60, -1, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The path array is emptied so that each case starts from an empty list.
    directory_paths_init();
    settings.rebuild = c.rebuild;
    // The case without a saved list needs the previous case's list file gone.
    std::remove(list_path().c_str());
    if (c.list_exists) {
      write_file(list_path(), "X:\\SAVED\\\n");
      set_mtime(list_path(), kOld);
    }
    use_param_file("c:\\new\n");
    set_mtime(param_path(), c.param_time);
    answer_with(c.answer);
    testing::internal::CaptureStderr();
    build();
    std::string console = testing::internal::GetCapturedStderr();
    EXPECT_EQ(listed_paths(), std::vector<std::string>{c.rebuilt ? "C:\\NEW\\" : "X:\\SAVED\\"});
    // A rebuild rewrites the list file; a reuse leaves the saved line as it was.
    EXPECT_EQ(read_file(list_path()), c.rebuilt ? "C:\\NEW\\\n" : "X:\\SAVED\\\n");
    // The question appears only when rebuild is -1.
    EXPECT_EQ(console.find("Rebuild directory list? (y/N)  ") != std::string::npos, c.rebuild == -1);
  }
}

// A reused line is taken as it stands, lower case included. The 50-character line and the blank
// line are skipped, while the 49-character line stays.
TEST_F(DirectoryListTest, ReuseTakesSavedLinesUnchangedAndSkipsOverLongOnes) {
  write_file(list_path(),
             "c:\\lower\\\n"
             "C:\\" + std::string(47, 'A') + "\\\n"  // 50 characters
             "C:\\" + std::string(45, 'B') + "\\\n"  // 49 characters
             "\n"
             "C:\\LAST\\\n");
  // The list is newer than the parameter file, and with rebuild 0 it is reused.
  set_mtime(list_path(), kNew);
  use_param_file("c:\\new\n");
  set_mtime(param_path(), kOld);
  settings.rebuild = 0;
  build();
  EXPECT_EQ(listed_paths(),
            (std::vector<std::string>{"c:\\lower\\", "C:\\" + std::string(45, 'B') + "\\", "C:\\LAST\\"}));
}

// A file that cannot be opened or written stops the list with its failure
// and its message; the run ends on it with the code run/ gives it.
TEST_F(DirectoryListTest, FilesThatCannotBeUsedGiveTheirFailureAndMessage) {
  struct Case {
    const char* what;
    // Each case calls its own set-up through a member pointer, after settings and files are reset.
    void (DirectoryListTest::*prepare)();
    ListFailure failure;
    const char* message;
  } cases[] = {
      {"named parameter file missing", &DirectoryListTest::parameter_file_missing, ListFailure::parameter_file,
       "\nCan't open parameter file ("},
      {"parameter file a directory", &DirectoryListTest::parameter_file_a_directory, ListFailure::parameter_file,
       "Can't open parameter file"},
      {"list file a directory, rebuilt", &DirectoryListTest::list_file_a_directory, ListFailure::list_file,
       "\nCan't open directory file for output ("},
      {"saved list unreadable, its rebuild fails", &DirectoryListTest::saved_list_unreadable,
       ListFailure::list_file, "Can't open directory file for output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // remove_all is used because set-ups leave directories under these names.
    std::filesystem::remove_all(list_path());
    std::filesystem::remove_all(param_path());
    // Settings are reset so one case's rebuild value or parameter file cannot carry into the next.
    settings = DirectoryListSettings();
    settings.list_file = list_path();
    directory_paths_init();
    (this->*c.prepare)();
    DirectoryListState state;
    testing::internal::CaptureStderr();
    ListFailure failure = build_directory_list(settings, state);
    std::string console = testing::internal::GetCapturedStderr();
    EXPECT_EQ(failure, c.failure);
    EXPECT_NE(console.find(c.message), std::string::npos) << console;
  }
}

}  // namespace
