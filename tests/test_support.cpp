/*
 * Provides file and directory helpers for tests and runs built programs as child processes.
 * spawn_program forks, and exec_spawned then sets up the child's streams, environment, working
 * directory, file-size limit and SIGPIPE before calling execv on the program that program_for
 * picks. wait_program turns the wait status into an exit code. run_with_stdin captures the child's
 * output through temporary files that are read back only after the child ends;
 * run_program_on_terminal instead reads a pseudo-terminal while the child runs.
 */
#include "tests/test_support.h"

#include <errno.h>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

TempDir::TempDir(const std::string& base) {
  std::string tmpl = base + "/zantest.XXXXXX";
  // mkdtemp fills in the XXXXXX in place; on failure path stays empty, and the destructor then
  // removes nothing.
  char* p = mkdtemp(tmpl.data());
  if (p) path = p;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  if (!path.empty()) fs::remove_all(path, ec);
}

void write_file(const std::string& path, const std::string& content) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(content.data(), (std::streamsize)content.size());
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // A file that is absent or cannot be opened reads as "".
  if (!f) return "";
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool path_exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling symlink counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

void make_dirs(const std::string& path) { fs::create_directories(path); }

void set_mtime(const std::string& path, long long epoch_seconds) {
  struct timespec ts[2];
  ts[0].tv_sec = (time_t)epoch_seconds;
  ts[0].tv_nsec = 0;
  // Access and modification times are both set to the given second; flags 0 makes a symlink path
  // act on its target.
  ts[1] = ts[0];
  utimensat(AT_FDCWD, path.c_str(), ts, 0);
}

void exec_spawned(const Spawn& s) {
  // /dev/null stands in for every stream given as -1.
  int null = open("/dev/null", O_RDWR);
  if (s.close_in)
    close(0);
  else
    dup2(s.in >= 0 ? s.in : null, 0);
  // -2 leaves the inherited descriptor as it is, which terminal runs use.
  if (s.out != -2) dup2(s.out >= 0 ? s.out : null, 1);
  if (s.err != -2) dup2(s.err >= 0 ? s.err : null, 2);
  for (const auto& [k, v] : s.env) v.empty() ? unsetenv(k.c_str()) : setenv(k.c_str(), v.c_str(), 1);
  // A failed chdir ends the child with 127, the same status as a failed exec.
  if (!s.cwd.empty() && chdir(s.cwd.c_str()) != 0) _exit(127);
  if (s.file_limit) {
    // Soft and hard limits are equal; a write past the limit normally raises SIGXFSZ, which
    // wait_program reports as 128 + that signal.
    struct rlimit rl = {(rlim_t)s.file_limit, (rlim_t)s.file_limit};
    setrlimit(RLIMIT_FSIZE, &rl);
  }
  if (s.default_sigpipe) signal(SIGPIPE, SIG_DFL);
  // argv is passed unchanged, so the child keeps its own argv[0] even when a test copy is run;
  // execv does not search PATH, so argv[0] must be a path.
  std::string program = program_for(s.argv.at(0), s.env);
  std::vector<char*> args;
  for (const auto& a : s.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execv(program.c_str(), args.data());
  // _exit skips the atexit handlers and stdio buffers the child inherited from the test process.
  _exit(127);
}

pid_t spawn_program(const Spawn& spawn) {
  pid_t pid = fork();
  // The child never returns from exec_spawned; a failed fork gives -1 to the caller.
  if (pid == 0) exec_spawned(spawn);
  return pid;
}

int wait_program(pid_t pid) {
  int status = 0;
  // For example, a child killed by SIGKILL (9) gives 137.
  if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

static std::string slurp_fd(int fd) {
  std::string s;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    s.append(buf, (size_t)n);
  }
  return s;
}

// Runs the program with standard input from /dev/null (no input), from
// the text (input given), or closed (closed set).
static RunResult run_with_stdin(const std::string* input, bool closed, const std::vector<std::string>& argv,
                                const std::vector<std::pair<std::string, std::string>>& env,
                                const std::string& cwd) {
  RunResult r;
  char out_tmpl[] = "/tmp/zanout.XXXXXX";
  char err_tmpl[] = "/tmp/zanerr.XXXXXX";
  char in_tmpl[] = "/tmp/zanin.XXXXXX";
  // Output goes to files, not pipes, so the child cannot block on a full pipe while the parent
  // sits in wait_program; the files are read only afterwards.
  int out_fd = mkstemp(out_tmpl);
  int err_fd = mkstemp(err_tmpl);
  int in_fd = -1;
  if (input) {
    in_fd = mkstemp(in_tmpl);
    // A short write shows as answers missing in the run.
    ssize_t written = write(in_fd, input->data(), input->size());
    (void)written;
    // The child's standard input shares this offset, so it must be rewound to the start.
    lseek(in_fd, 0, SEEK_SET);
  }
  Spawn spawn;
  spawn.argv = argv;
  spawn.env = env;
  spawn.cwd = cwd;
  spawn.in = input ? in_fd : -1;
  spawn.close_in = closed;
  spawn.out = out_fd;
  spawn.err = err_fd;
  r.exit_code = wait_program(spawn_program(spawn));
  // The child wrote through shared offsets that now sit at the end, so both files are rewound
  // before reading.
  lseek(out_fd, 0, SEEK_SET);
  lseek(err_fd, 0, SEEK_SET);
  r.out = slurp_fd(out_fd);
  r.err = slurp_fd(err_fd);
  close(out_fd);
  close(err_fd);
  unlink(out_tmpl);
  unlink(err_tmpl);
  if (in_fd >= 0) {
    close(in_fd);
    unlink(in_tmpl);
  }
  return r;
}

RunResult run_program_on_terminal(const std::vector<std::string>& argv,
                                  const std::vector<std::pair<std::string, std::string>>& env,
                                  const std::string& cwd) {
  RunResult r;
  struct termios raw;
  std::memset(&raw, 0, sizeof raw);
  // Raw mode turns off output processing, so the program's bytes arrive untranslated (no \n to
  // \r\n).
  cfmakeraw(&raw);
  int master = -1;
  // forkpty makes the pseudo-terminal the child's standard input, output and error.
  pid_t pid = forkpty(&master, nullptr, &raw, nullptr);
  if (pid < 0) return r;
  if (pid == 0) {
    Spawn spawn;
    spawn.argv = argv;
    spawn.env = env;
    spawn.cwd = cwd;
    spawn.out = spawn.err = -2;  // both stay on the terminal
    exec_spawned(spawn);
  }
  // Read while the program runs (a full terminal buffer would stop it); the
  // master reports an error once the program's side is closed.
  char buf[4096];
  for (;;) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) {
      r.err.append(buf, (size_t)n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close(master);
  // The child is reaped only after its output has been drained.
  r.exit_code = wait_program(pid);
  return r;
}

RunResult run_program(const std::vector<std::string>& argv,
                      const std::vector<std::pair<std::string, std::string>>& env,
                      const std::string& cwd) {
  return run_with_stdin(nullptr, false, argv, env, cwd);
}

RunResult run_program_input(const std::string& input, const std::vector<std::string>& argv,
                            const std::vector<std::pair<std::string, std::string>>& env,
                            const std::string& cwd) {
  return run_with_stdin(&input, false, argv, env, cwd);
}

RunResult run_program_closed_stdin(const std::vector<std::string>& argv,
                                   const std::vector<std::pair<std::string, std::string>>& env,
                                   const std::string& cwd) {
  return run_with_stdin(nullptr, true, argv, env, cwd);
}

// ZAN_BINARY_DIR is fixed when the tests are compiled.
std::string zanchk_binary() { return std::string(ZAN_BINARY_DIR) + "/zanchk"; }
std::string zanfb_binary() { return std::string(ZAN_BINARY_DIR) + "/zanfb"; }

std::string program_for(const std::string& program,
                        const std::vector<std::pair<std::string, std::string>>& env) {
  bool knob = false;
  // Only a non-empty ZAN_TEST_ value counts, because an empty value unsets the variable.
  for (auto& [k, v] : env) knob = knob || (k.rfind("ZAN_TEST_", 0) == 0 && !v.empty());
  // Only the two built programs have test copies; for example, zanchk becomes zanchk_t in the same
  // directory.
  if (knob && (program == zanchk_binary() || program == zanfb_binary())) return program + "_t";
  return program;
}
