/*
 * Runs a program with posix_spawnp and reads its standard output from a pipe until end of file,
 * the byte limit or the deadline. The child gets default signal actions, an empty mask, a new
 * session, /dev/null for input and error, and the parent's environment minus the named variables.
 * Hitting the limit or the deadline kills the child. The child is always reaped, and an exit code
 * is kept only when it ended by itself.
 */
#include "os/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace {

long long now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

SpawnResult os_spawn_capture(const std::vector<std::string>& argv, size_t limit, unsigned timeout_ms,
                             const std::vector<std::string>& unset, std::string& out) {
  SpawnResult res;
  out.clear();
  if (argv.empty()) return res;
  int fds[2];
  // Both ends are close-on-exec; the dup2 onto descriptor 1 gives the child a copy without that
  // flag, and closefrom drops everything from 3 up.
  if (pipe2(fds, O_CLOEXEC) != 0) return res;

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  // Whatever zanchk set for these signals, the child starts with their default actions.
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGQUIT, SIGHUP}) sigaddset(&defaults, s);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  // A session of its own: no controlling terminal to prompt on, and the
  // user's Ctrl-C reaches only zanchk, which finishes the record first.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) {
    bool drop = false;
    for (const std::string& name : unset)
      if (strncmp(*e, name.c_str(), name.size()) == 0 && (*e)[name.size()] == '=') drop = true;
    if (!drop) env.push_back(*e);
  }
  env.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &fa, &attr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return res;
  }
  res.started = true;

  // A timeout of 0 ends the loop before any read, reported as timed out.
  long long deadline = now_ms() + timeout_ms;
  char buf[4096];
  bool stop = false;
  while (!stop) {
    long long left = deadline - now_ms();
    if (left <= 0) {
      res.timed_out = true;
      break;
    }
    struct pollfd p = {fds[0], POLLIN, 0};
    int pr = poll(&p, 1, (int)left);
    if (pr < 0 && errno == EINTR) continue;
    if (pr <= 0) {
      res.timed_out = pr == 0;
      break;
    }
    // Example: with limit 10 and 7 bytes read, 4 are asked for; if all 4 arrive, out is cut back
    // to 10 and marked truncated.
    size_t want = limit - out.size() + 1;  // one byte more tells "longer than the limit"
    if (want > sizeof buf) want = sizeof buf;
    ssize_t n = read(fds[0], buf, want);
    if (n < 0 && errno == EINTR) continue;
    // End of file or a read error ends the read with no flag set, so the exit code is still taken.
    if (n <= 0) break;
    out.append(buf, (size_t)n);
    if (out.size() > limit) {
      out.resize(limit);
      res.truncated = true;
      stop = true;
    }
  }
  bool ended_early = res.truncated || res.timed_out;
  if (ended_early) kill(pid, SIGKILL);
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!ended_early && WIFEXITED(status)) res.exit_code = WEXITSTATUS(status);
  return res;
}
