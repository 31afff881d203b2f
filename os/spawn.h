// Running an outside program directly (no command interpreter) and reading
// what it writes to its standard output.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

struct SpawnResult {
  bool started = false;    // the program could be run at all
  bool truncated = false;  // it wrote more than the limit (the rest was not read)
  bool timed_out = false;  // it was stopped for taking too long
  int exit_code = -1;      // its exit status; -1 when it did not end normally
};

// Runs argv[0] (looked up in PATH) with the arguments argv, each passed as is,
// in a session of its own with standard input and standard error on
// /dev/null, no other descriptor inherited and the environment variables
// named in unset removed. Collects at most limit bytes of its standard output
// into out; when it writes more, or runs longer than timeout_ms, it is
// killed. Always waits for the process.
SpawnResult os_spawn_capture(const std::vector<std::string>& argv, size_t limit, unsigned timeout_ms,
                             const std::vector<std::string>& unset, std::string& out);
