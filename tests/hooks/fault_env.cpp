// Linked only into the test copies of the programs (zanchk_t, zanfb_t):
// arms the fault gate around the OS layer's disk table (fault_gate.cpp) and
// the commit group size from the environment before main runs, so that
// tests of the real programs can make the k-th write or sync fail or end
// the process, and writes the run's sync count for the benchmark. The
// shipped programs have no such entry.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "os/file_ops.h"
#include "store/isam_txn.h"
#include "tests/hooks/fault_gate.h"

namespace {

// ZAN_TEST_FAULT="k:fail" | "k:crash" | "k:tear".
void arm_fault_from_env() {
  const char* v = std::getenv("ZAN_TEST_FAULT");
  if (!v || !*v) return;
  char* end = nullptr;
  long k = std::strtol(v, &end, 10);
  if (k <= 0 || !end || *end != ':') return;
  std::string what = end + 1;
  FaultAction a = what == "fail"    ? FaultAction::fail
                    : what == "crash" ? FaultAction::crash
                    : what == "tear"  ? FaultAction::tear_and_crash
                                      : FaultAction::none;
  fault_arm(a == FaultAction::none ? 0 : k, a);
}

// ZAN_TEST_GROUP=n: records per commit group.
void group_from_env() {
  if (const char* g = std::getenv("ZAN_TEST_GROUP")) isam_group_limits(std::atoi(g), 0);
}

// ZAN_TEST_FIGURES=file: the run's sync count is written there at exit
// ("syncs N"), for the benchmark.
void write_figures() {
  const char* path = std::getenv("ZAN_TEST_FIGURES");
  if (!path) return;
  if (FILE* f = std::fopen(path, "w")) {
    std::fprintf(f, "syncs %ld\n", os_sync_count());
    std::fclose(f);
  }
}

void figures_from_env() {
  if (std::getenv("ZAN_TEST_FIGURES")) std::atexit(write_figures);
}

const bool armed = (arm_fault_from_env(), group_from_env(), figures_from_env(), true);

}  // namespace
