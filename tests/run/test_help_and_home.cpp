// Help and version anywhere, before anything is read; and where an installed
// zanchk keeps its own files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "run/help_request.h"
#include "run/program_paths.h"
#include "tests/test_support.h"

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(HelpRequest, ReadLikeTheSwitches) {
  struct Case {
    std::vector<std::string> args;
    HelpRequest expected;
  };
  const Case cases[] = {
      {{}, HelpRequest::none},
      {{"/?"}, HelpRequest::usage},
      {{"-?"}, HelpRequest::usage},
      {{"-h"}, HelpRequest::help},
      {{"--help"}, HelpRequest::help},
      {{"--version"}, HelpRequest::version},
      {{"C:\\ZAN", "/A1", "/?"}, HelpRequest::usage},  // after the default path and other switches
      {{"/A1 /?"}, HelpRequest::usage},                // words split at blanks, as the parser does
      {{"/A1", "junk", "/?"}, HelpRequest::none},       // reading stops at the first non-switch
      {{"/H", "/help"}, HelpRequest::none},             // /H is a yes/no switch, /help too (letter h)
      {{"C:\\ZAN", "--help"}, HelpRequest::help},
      {{"/A1", "-h"}, HelpRequest::none},  // -h among switches: no high-ASCII filter
      {{"-h", "/A1"}, HelpRequest::none},
      {{"--import", "C:\\UP", "--help"}, HelpRequest::help},  // the word after --import is its directory
      {{"--template", "1234", "/?"}, HelpRequest::usage},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {"zanchk"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    EXPECT_EQ(help_request(static_cast<int>(argv.size()), argv.data()), c.expected)
        << (c.args.empty() ? "" : c.args.back());
  }
}

// In an empty directory, with the program in a directory of its own: the
// usage or version, exit 0, and not a file made anywhere.
TEST(HelpRequest, AnsweredInAnEmptyDirectoryWithoutTouchingAFile) {
  struct Case {
    std::string arg;
    bool on_stdout;
    std::string text;
  };
  const Case cases[] = {
      {"/?", false, "\nZANCHK 2.0 - ZAN filebase verification\nUSAGE: zanchk  [<ZAN default path>] [/P<parmfile>] [/V<a>[<a>]] \n"},
      {"-?", false, "USAGE: zanchk  [<ZAN default path>]"},
      {"-h", true, "YPn = re-index & Pre-load keYwords; n = max keywords per file\n"},
      {"--help", true, "USAGE: zanchk  [<ZAN default path>]"},
      {"--help", true, "        /An,n[,n...] verifies these areas, in this order\n"
                       "        --all-areas verifies every area ZANBBS.CNF and FORUM.DAT give subjects\n"},
      {"--version", true, "zanchk " ZAN_VERSION "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    TempDir tmp;
    make_dirs(tmp / "prog");
    make_dirs(tmp / "empty");
    ASSERT_EQ(symlink(zanchk_binary().c_str(), (tmp / "prog/zanchk").c_str()), 0);
    RunResult r = run_program({tmp / "prog/zanchk", c.arg}, {{"V_HOME", ""}, {"V_LOG", ""}, {"V_DIR", ""}, {"V_PARMS", ""}},
                              tmp / "empty");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(contains(c.on_stdout ? r.out : r.err, c.text)) << r.out << r.err;
    EXPECT_EQ(c.on_stdout ? r.err : r.out, "");
    EXPECT_FALSE(contains(r.err, "ZANBBS.CNF"));
    EXPECT_TRUE(entries(tmp / "empty").empty());
    EXPECT_EQ(entries(tmp / "prog"), std::vector<std::string>{"zanchk"});
  }
}

TEST(ProgramHome, InstalledOrReadOnlyDirectoriesAreNotUsedForOwnFiles) {
  TempDir tmp;
  make_dirs(tmp / "zan");
  write_file(tmp / "plain", "a file where a directory is expected");
  struct Case {
    std::string dir;
    bool unsuitable;
  };
  const Case cases[] = {
      {"/usr/bin/", true},
      {"/usr/local/sbin/", true},
      {tmp / "opt/zan/bin/", true},  // named bin, even if writable
      {tmp / "zan/", false},
      {tmp / "plain/", true},        // cannot take files
      {tmp / "missing/", true},
  };
  make_dirs(tmp / "opt/zan/bin");
  for (const Case& c : cases) EXPECT_EQ(program_dir_unsuitable(c.dir), c.unsuitable) << c.dir;
}

// A zanchk installed in a bin directory, run without V_HOME, keeps its log
// in the current directory and reads ZANBBS.CNF there.
TEST(ProgramHome, InstalledProgramKeepsItsFilesInTheCurrentDirectory) {
  TempDir tmp;
  make_dirs(tmp / "usr/bin");
  make_dirs(tmp / "work");
  ASSERT_EQ(symlink(zanchk_binary().c_str(), (tmp / "usr/bin/zanchk").c_str()), 0);
  RunResult r = run_program({tmp / "usr/bin/zanchk", "/A1"}, {{"V_HOME", ""}, {"V_LOG", ""}, {"V_DIR", ""}, {"V_PARMS", ""}},
                            tmp / "work");
  EXPECT_EQ(r.exit_code, 2) << r.err;  // no ZANBBS.CNF in the current directory
  EXPECT_TRUE(contains(r.err, "Can't open ZANBBS.CNF")) << r.err;
  EXPECT_TRUE(path_exists(tmp / "work/ZANCHK.LOG"));
  EXPECT_EQ(entries(tmp / "usr/bin"), std::vector<std::string>{"zanchk"});
}

}  // namespace
