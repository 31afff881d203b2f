// Running the real programs under a time limit, for damaged and mutated
// filebases: a run killed at the limit, ended by a signal, or showing a
// sanitizer report counts as a fault.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "tests/test_support.h"

// Seconds a run on a small filebase may take before it counts as a hang.
constexpr int kRunLimitSeconds = 60;

// Runs argv under `timeout -s KILL`; sanitizer reports exit with 86.
RunResult timed_run(const std::vector<std::string>& argv,
                    const std::vector<std::pair<std::string, std::string>>& env = {}, const std::string& cwd = "");

// "" when the run ended by itself without a crash or sanitizer report;
// else what went wrong.
std::string run_fault(const RunResult& r);
