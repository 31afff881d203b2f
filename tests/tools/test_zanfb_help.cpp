// zanfb --help, --version and each command's own help: exit 0, on standard
// output, and each command's help is its own part of the whole help.
#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace {

TEST(ZanfbHelp, EachCommandShowsItsOwnPart) {
  const std::string whole = run_program({zanfb_binary(), "--help"}).out;
  struct Case {
    std::vector<std::string> args;
    std::string first_line;  // the help's first line
    std::string absent;      // a text of another command's part
  };
  const Case cases[] = {
      {{"check", "--help"}, "zanfb check [--max N] DIR/FILES|DIR/FILEKEY...", "--node-size"},
      {{"create", "--help"}, "zanfb create [--node-size N] [--extension-size N] [--leaf-fill F] FILEBASE.json DIR",
       "--physical"},
      {{"dump", "-h"}, "zanfb dump [--index NAME | --physical] DIR/FILES|DIR/FILEKEY", "--max"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> argv = {zanfb_binary()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunResult r = run_program(argv);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.first_line);
    EXPECT_EQ(r.out.find(c.absent), std::string::npos) << r.out;
    EXPECT_NE(whole.find(r.out), std::string::npos) << "not a part of the whole help:\n" << r.out;
  }
}

TEST(ZanfbHelp, VersionAndUnknownCommands) {
  RunResult version = run_program({zanfb_binary(), "--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, "zanfb " ZAN_VERSION "\n");
  RunResult unknown = run_program({zanfb_binary(), "frobnicate", "--help"});
  EXPECT_EQ(unknown.exit_code, 2);
  EXPECT_NE(unknown.err.find("usage: zanfb check"), std::string::npos) << unknown.err;
}

}  // namespace
