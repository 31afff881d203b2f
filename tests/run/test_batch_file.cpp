/*
 * Tests the pieces that write a batch file for a later run. shell_quote makes each word pass
 * through /bin/sh unchanged, and batch_file_path gives the file a .BAT extension. batch_file_line
 * turns the global run_options and subject_list into the program's switch line.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "run/batch_file.h"
#include "run/run_options.h"
#include "tests/test_support.h"

// Every word, quoted, reaches a program started by the shell unchanged.
TEST(BatchFile, QuotedWordsSurviveTheShell) {
  const char* const words[] = {"/A1",        "C:\\ZAN\\MAIN\\", "/PC:\\ZAN\\DIRS.TXT", "it's", "a b",
                               "$HOME",      "`id`",            "\"x\"",               "*",    "~",
                               "/S1,2,3",    "a=b",             "semi;colon",          "",     "tab\there"};
  for (const char* word : words) {
    SCOPED_TRACE(word);
    // Each word goes through a real shell, and the brackets show that even the empty word arrives
    // as one argument.
    RunResult r = run_program({"/bin/sh", "-c", "printf '[%s]' " + shell_quote(word)});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, std::string("[") + word + "]");
  }
  // Plain switches stay readable.
  EXPECT_EQ(shell_quote("/VCD"), "/VCD");
  EXPECT_EQ(shell_quote("/home/sysop/DIRS.TXT"), "/home/sysop/DIRS.TXT");
}

TEST(BatchFile, PathTakesTheBatExtension) {
  const struct {
    const char* typed;
    const char* path;
  } cases[] = {
      {"RUN.TXT", "RUN.BAT"},         {"run", "run.BAT"},
      {"C:\\ZAN\\NIGHT.CMD", "C:\\ZAN\\NIGHT.BAT"}, {"dir.x/run.sh", "dir.x/run.BAT"},
  };
  // The last extension of the file name is replaced, or .BAT is added when there is none. A dot in
  // a directory name is left alone.
  for (const auto& c : cases) EXPECT_EQ(batch_file_path(c.typed), c.path) << c.typed;
}

// The switch order and content: a field still at -1 counts as yes, P<n>
// follows /Y only with both re-indexing and pre-loading, /S may stay empty.
TEST(BatchFile, SwitchLine) {
  struct Case {
    const char* what;
    void (*set)();
    const char* line;
  };
  const Case cases[] = {
      {"nothing decided (no volume excluded: /V alone)", [] {}, "zanchk /V /D /Z /W /H /E /O /R /T /X /l /k /F /Y /A-1 /S"},
      {"everything",
       [] {
         // Here nice_delay 250 gives /N250, and the default path, which contains backslashes, is
         // quoted. Twelve keywords with both re-indexing and pre-loading give /YP12, and the
         // subjects keep their order 3,1,7.
         RunOptions& o = run_options;
         std::strcpy(o.default_path, "C:\\ZAN\\");
         std::strcpy(o.param_file, "DIRS.TXT");
         std::strcpy(o.excluded_volumes, "DE");
         o.nice_delay = 250;
         o.update_date = 0, o.update_size = 1, o.word_wrap = 0, o.filter_high_ascii = 1, o.extract_diz = 0;
         o.offline_missing = 1, o.rebuild_dir_list = 0, o.find_lost = 1, o.make_exclude_file = 0;
         o.preload_dirs = 1, o.keep_info = 1, o.safe_mode = 0, o.reindex_keywords = 1;
         o.preload_keywords = 1, o.max_keywords = 12, o.area = 5;
         for (int16_t s : {3, 1, 7}) list_append(&subject_list, &s);
       },
       "zanchk 'C:\\ZAN\\' /PDIRS.TXT /VDE /N250 /d /Z /w /H /e /O /r /T /x /L /K /f /YP12 /A5 /S3,1,7"},
      {"pre-load without re-indexing",
       [] {
         // Without re-indexing, /Y turns to lower case and P8 is dropped, and area 0 prints as
         // /A0.
         run_options.reindex_keywords = 0;
         run_options.preload_keywords = 1;
         run_options.max_keywords = 8;
         run_options.area = 0;
       },
       "zanchk /V /D /Z /W /H /E /O /R /T /X /l /k /F /y /A0 /S"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // run_options and subject_list are globals, so each case starts from a reset and the test
    // resets again at the end.
    run_options_reset();
    c.set();
    EXPECT_EQ(batch_file_line("zanchk"), c.line);
  }
  run_options_reset();
}
