/*
 * Runs programs behind a SIGKILL time limit with sanitizers set to exit with 86, and run_fault
 * sorts the result into a hang, a sanitizer report, a signal, or "" for a clean end.
 */
#include "tests/e2e/timed_run.h"

RunResult timed_run(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
                    const std::string& cwd) {
  std::vector<std::string> a{"/usr/bin/timeout", "-s", "KILL", std::to_string(kRunLimitSeconds)};
  a.insert(a.end(), argv.begin(), argv.end());
  auto e = env;
  e.push_back({"ASAN_OPTIONS", "exitcode=86:detect_leaks=1"});
  e.push_back({"UBSAN_OPTIONS", "exitcode=86:print_stacktrace=1"});
  return run_program(a, e, cwd);
}

std::string run_fault(const RunResult& r) {
  // With -s KILL, timeout exits with 128 + 9 = 137 at the limit, so this test must come before the
  // general signal test.
  if (r.exit_code == 137) return "killed at the time limit (hang)";
  if (r.exit_code == 86) return "sanitizer report:\n" + r.err.substr(0, 4000);
  if (r.exit_code >= 128 || r.exit_code < 0) return "ended by a signal, code " + std::to_string(r.exit_code);
  // Report text in standard error counts even when the exit code is not 86.
  for (const char* mark : {"ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer"})
    if (r.err.find(mark) != std::string::npos) return "sanitizer report:\n" + r.err.substr(0, 4000);
  return "";
}
