// Helpers shared by the test programs: temporary trees, files, and running
// the real binaries.
#pragma once
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

// A fresh directory under /tmp (or under base), removed with its contents at
// destruction.
struct TempDir {
  std::string path;
  explicit TempDir(const std::string& base = "/tmp");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // path + "/" + rel
  std::string operator/(const std::string& rel) const { return path + "/" + rel; }
};

// Writes a file (making its parent directories).
void write_file(const std::string& path, const std::string& content);
// Reads a whole file ("" when absent).
std::string read_file(const std::string& path);
// True when the path exists.
bool path_exists(const std::string& path);
// Creates a directory and its parents.
void make_dirs(const std::string& path);
// Sets a file's modification time (seconds since the epoch).
void set_mtime(const std::string& path, long long epoch_seconds);

// How a test starts a program: its command line, its environment (an
// empty value unsets the variable), its working directory ("" keeps the
// test's), its standard streams (-1: /dev/null; standard input closed with
// close_in), a limit to the size of the files it writes (0: none), and
// SIGPIPE back to its default (a test program may ignore it).
struct Spawn {
  std::vector<std::string> argv;
  std::vector<std::pair<std::string, std::string>> env;
  std::string cwd;
  int in = -1;
  int out = -1;
  int err = -1;
  bool close_in = false;
  unsigned long file_limit = 0;
  bool default_sigpipe = false;
};

// Starts the program of spawn (its test copy when env arms a fault knob,
// see program_for) and returns its process id at once; -1 when no process
// could be made.
pid_t spawn_program(const Spawn& spawn);

// In a process just forked (forkpty): sets it up as spawn says and replaces
// it by the program; exit status 127 when that fails.
[[noreturn]] void exec_spawned(const Spawn& spawn);

// Waits for pid to end: its exit status, or 128 + the signal that ended it.
int wait_program(pid_t pid);

struct RunResult {
  int exit_code = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Runs a program with the given arguments (argv[0] included) in cwd, with
// extra environment variables (name, value; an empty value unsets), standard
// input from /dev/null, capturing standard output and standard error.
RunResult run_program(const std::vector<std::string>& argv,
                      const std::vector<std::pair<std::string, std::string>>& env = {},
                      const std::string& cwd = "");

// Runs a program as run_program does, but with standard output and standard
// error on a pseudo-terminal in raw mode (bytes arrive as written), as a
// sysop at the console sees it; both land in err, out stays empty.
RunResult run_program_on_terminal(const std::vector<std::string>& argv,
                                  const std::vector<std::pair<std::string, std::string>>& env = {},
                                  const std::string& cwd = "");

// As run_program, with standard input read from the given text.
RunResult run_program_input(const std::string& input, const std::vector<std::string>& argv,
                            const std::vector<std::pair<std::string, std::string>>& env = {},
                            const std::string& cwd = "");

// As run_program, with standard input closed.
RunResult run_program_closed_stdin(const std::vector<std::string>& argv,
                                   const std::vector<std::pair<std::string, std::string>>& env = {},
                                   const std::string& cwd = "");

// Paths of the built programs.
std::string zanchk_binary();
std::string zanfb_binary();

// The program to start for argv[0] with env: the test copy (zanchk_t,
// zanfb_t), whose fault gate and commit group the environment can set, when
// env sets a ZAN_TEST_ variable; otherwise the program itself.
std::string program_for(const std::string& program,
                        const std::vector<std::pair<std::string, std::string>>& env);
