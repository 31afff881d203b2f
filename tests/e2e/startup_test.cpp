// Start-up failures of the real program (message, exit code, filebase left
// alone), the two ways of finding ZANBBS.CNF, and the user interrupt.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/e2e/bbs.h"

namespace {

void small_area(Bbs& bbs) {
  bbs.add_file("ONE.ZIP", 1, 1, "1990-01-01", "C:\\FILES\\A", 10);
  bbs.disk_file("FILES/A/ONE.ZIP", 10, utc(1995, 6, 1));
  bbs.create();
}

const std::vector<std::string> kSwitches = {"/A1", "/S1", "/D", "/Z", "/o", "/w", "/h", "/y",
                                            "/e",  "/x",  "/t", "/k", "/l", "/f"};

}  // namespace

TEST(E2eStartup, FailuresEndWithTheirMessageAndCode) {
  struct Case {
    const char* what;
    void (*arrange)(Bbs&, std::vector<std::string>& argv, std::vector<std::pair<std::string, std::string>>& env);
    int code;
    std::string message;  // "%H" stands for the V_HOME directory
    bool cleanup;         // the exit handler was already in place
  };
  const Case cases[] = {
      {"log file is a directory",
       [](Bbs& b, auto&, auto& env) {
         make_dirs(b.tmp / "logdir");
         env.push_back({"V_LOG", b.tmp / "logdir"});
       },
       99, "\n\nCan't open log file.  Aborting...\n", false},
      {"log fails before ZANBBS.CNF is read",
       [](Bbs& b, auto& argv, auto& env) {
         make_dirs(b.tmp / "logdir");
         env.push_back({"V_LOG", b.tmp / "logdir"});
         argv[1] = b.tmp / "work";
       },
       99, "\n\nCan't open log file.  Aborting...\n", false},
      {"no ZANBBS.CNF in the default path",
       [](Bbs& b, auto& argv, auto&) { argv[1] = b.tmp / "work"; }, 2,
       "\n\nCan't open ZANBBS.CNF.  \nZANCHK must be run from the ZAN default directory.\n", false},
      {"area out of range (all its subjects asked for)",
       [](Bbs&, auto& argv, auto&) {
         std::erase(argv, std::string("/S1"));
         argv.push_back("/A9");
       },
       2, "Area 9 does not exist", false},
      {"parameter file missing",
       [](Bbs& b, auto&, auto&) { std::filesystem::remove(b.home() + "/DIRS.TXT"); }, 3,
       "\nCan't open parameter file (%H/DIRS.TXT).\n\n", false},
      {"directory-list file cannot be written",
       [](Bbs& b, auto&, auto&) { make_dirs(b.home() + "/ZANCHK.DIR"); }, 4,
       "\nCan't open directory file for output (%H/ZANCHK.DIR).\n\n", false},
      {"filebase missing",
       [](Bbs& b, auto&, auto&) { std::filesystem::remove(b.main_dir() + "/FILES.DAT"); }, 1,
       "\nCan't open filebase. Error code = ", false},
      {"exclude file cannot be appended",
       [](Bbs& b, auto& argv, auto&) {
         make_dirs(b.home() + "/ZANCHK.XCL");
         argv.push_back("/X");
       },
       1, "\nCan't open exclude file. Aborting...\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    small_area(bbs);
    std::vector<std::string> argv = bbs.run_argv(kSwitches);
    auto env = bbs.run_env();
    c.arrange(bbs, argv, env);
    const std::string before = bbs.filebase_bytes();
    RunResult r = run_program(argv, env, bbs.tmp / "work");
    EXPECT_EQ(r.exit_code, c.code) << r.err;
    std::string message = c.message;
    if (size_t at = message.find("%H"); at != std::string::npos) message.replace(at, 2, bbs.home());
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Performing cleanup") != std::string::npos, c.cleanup) << r.err;
    EXPECT_EQ(bbs.log().find("Area:"), std::string::npos);
    if (std::string(c.what) == "filebase missing")
      EXPECT_NE(r.err.find("Path to ZAN MAIN = C:\\ZAN\\MAIN\\FILES\n"), std::string::npos) << r.err;
    else
      EXPECT_EQ(bbs.filebase_bytes(), before);
  }
}

// Without a default-path argument ZANBBS.CNF is read from the program's
// own directory (V_HOME); the result is the same as with the argument.
TEST(E2eStartup, ConfigurationFromHomeOrArgument) {
  for (bool argument : {true, false}) {
    SCOPED_TRACE(argument ? "argument" : "V_HOME");
    Bbs bbs;
    small_area(bbs);
    std::vector<std::string> argv = bbs.run_argv(kSwitches);
    if (!argument) {
      std::filesystem::copy_file(bbs.main_dir() + "/ZANBBS.CNF", bbs.home() + "/ZANBBS.CNF");
      std::filesystem::remove(bbs.main_dir() + "/ZANBBS.CNF");
      argv.erase(argv.begin() + 1);
    }
    RunResult r = run_program(argv, bbs.run_env(), bbs.tmp / "work");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(bbs.log(), "\nArea:   1    Subject:   1\n" + line_head("ONE.ZIP", 10, "01/01/90") +
                             changed_text("06/01/95", -1, false, false) + "\n");
    EXPECT_NE(r.err.find("\n\nPerforming cleanup...\n"), std::string::npos);
    EXPECT_FALSE(path_exists(bbs.tmp / "work/ZUDIVA.$$$"));  // the temporary directory is removed again
    EXPECT_EQ(bbs.check(), "");
  }
}

// An interrupt while a record of the second subject is being looked up (the
// /N delay holds the run in the directory scan): that record is finished and
// written, the next one is not started, no lost-file list is written, and
// the run ends with 99.
TEST(E2eStartup, InterruptFinishesTheRecordInProgress) {
  Bbs bbs;
  bbs.add_file("I1.ZIP", 1, 1, "1990-01-01", "C:\\FILES\\A", 10);
  bbs.disk_file("FILES/A/I1.ZIP", 10, utc(1995, 6, 1));
  bbs.add_file("I2.ZIP", 1, 2, "1990-01-01", "C:\\FILES\\B", 10);
  bbs.add_file("I3.ZIP", 1, 2, "1990-01-01", "C:\\FILES\\B", 10);
  bbs.disk_file("FILES/B/I2.ZIP", 10, utc(1995, 6, 1));
  bbs.disk_file("FILES/B/I3.ZIP", 10, utc(1995, 6, 1));
  bbs.create();

  std::vector<std::string> argv =
      bbs.run_argv({"/A1", "/S1,2", "/N2000", "/D", "/Z", "/o", "/w", "/h", "/y", "/e", "/x", "/T", "/l", "/f"});
  auto env = bbs.run_env();
  const std::string err_path = bbs.tmp / "stderr.txt";
  Spawn spawn;
  spawn.argv = argv;
  spawn.env = env;
  spawn.cwd = bbs.tmp / "work";
  spawn.out = spawn.err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = spawn_program(spawn);
  close(spawn.err);
  ASSERT_GT(pid, 0);
  // Wait until the second subject has started; its first record then waits
  // 2 seconds (/N) before it scans its directory.
  bool signalled = false;
  for (int i = 0; i < 6000 && !signalled; i++) {
    std::string err = read_file(err_path);
    if (err.find("Subject:   2") != std::string::npos) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      kill(pid, SIGINT);
      signalled = true;
    } else {
      if (waitpid(pid, nullptr, WNOHANG) == pid) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  int status = 0;
  if (!signalled) kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  ASSERT_TRUE(signalled) << read_file(err_path);
  const std::string err = read_file(err_path);
  ASSERT_TRUE(WIFEXITED(status)) << err;
  EXPECT_EQ(WEXITSTATUS(status), 99) << err;
  EXPECT_NE(err.find("\n\nUser interrupt.  Will abort after next update.\n\n"), std::string::npos) << err;
  EXPECT_NE(err.find("\n\nPerforming cleanup...\n"), std::string::npos) << err;
  const std::string dated = changed_text("06/01/95", -1, false, false) + "\n";
  EXPECT_EQ(bbs.log(), "\nArea:   1    Subject:   1\n" + line_head("I1.ZIP", 10, "01/01/90") + dated +
                           "\nArea:   1    Subject:   2\n" + line_head("I2.ZIP", 10, "01/01/90") + dated +
                           "User interrupt.\n");
  // The log's part of the run ends with its exit code and the summary of
  // the two records done.
  const std::string whole = bbs.whole_log();
  EXPECT_NE(whole.find("  ended early with exit code 99\n\nSummary"), std::string::npos) << whole;
  EXPECT_NE(whole.find("  Records verified                      2\n"), std::string::npos) << whole;
  EXPECT_EQ(whole.rfind("  Elapsed time"), whole.rfind('\n', whole.size() - 2) + 1) << whole;
  auto files = bbs.files();
  EXPECT_EQ(files["1/I2.ZIP"]["upload_date"], "1995-06-01");
  EXPECT_EQ(files["1/I3.ZIP"]["upload_date"], "1990-01-01");
  EXPECT_FALSE(path_exists(bbs.home() + "/ZANCHK.LST"));
  EXPECT_EQ(bbs.check(), "");
}

// A damaged filebase is refused at open with the engine's code and the path
// the sysop has to look at, and is left as it was.
TEST(E2eStartup, DamagedFilebaseIsReportedWithItsCode) {
  struct Case {
    const char* what;
    const char* file;
    long offset;
    unsigned char byte;
    int code;
  };
  const Case cases[] = {
      {"index file with a wrong magic number", "FILES.IDX", 0, 0x62, 43},
      {"data file left open by a crash (update flag c)", "FILES.DAT", 16, 0x63, 15},
      {"keyword index with an unknown update flag", "FILEKEY.IDX", 16, 0x01, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    small_area(bbs);
    std::string path = bbs.main_dir() + "/" + c.file;
    std::string bytes = read_file(path);
    ASSERT_GT(bytes.size(), static_cast<size_t>(c.offset));
    bytes[c.offset] = static_cast<char>(c.byte);
    write_file(path, bytes);
    const std::string before = bbs.filebase_bytes();
    RunResult r = run_program(bbs.run_argv(kSwitches), bbs.run_env(), bbs.tmp / "work");
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("\nCan't open filebase. Error code = " + std::to_string(c.code) +
                         ".\nPath to ZAN MAIN = C:\\ZAN\\MAIN\\FILES\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(bbs.filebase_bytes(), before);
  }
}
