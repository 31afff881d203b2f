// Linked only into the test copies of the programs (zanchk_t, zanfb_t):
// arms the OS layer's fault gate and the commit group size from the
// environment before main runs, so that tests of the real programs can make
// the k-th write or sync fail or end the process. The shipped programs have
// no such entry.
#include <cstdlib>
#include <string>

#include "os/fault.h"
#include "store/isam_txn.h"

namespace {

// ZAN_TEST_FAULT="k:fail" | "k:crash" | "k:tear".
void arm_fault_from_env() {
  const char* v = std::getenv("ZAN_TEST_FAULT");
  if (!v || !*v) return;
  char* end = nullptr;
  long k = std::strtol(v, &end, 10);
  if (k <= 0 || !end || *end != ':') return;
  std::string what = end + 1;
  OsFaultAction a = what == "fail"    ? OsFaultAction::fail
                    : what == "crash" ? OsFaultAction::crash
                    : what == "tear"  ? OsFaultAction::tear_and_crash
                                      : OsFaultAction::none;
  os_fault_arm(a == OsFaultAction::none ? 0 : k, a);
}

// ZAN_TEST_GROUP=n: records per commit group.
void group_from_env() {
  if (const char* g = std::getenv("ZAN_TEST_GROUP")) isam_group_limits(std::atoi(g), 0);
}

const bool armed = (arm_fault_from_env(), group_from_env(), true);

}  // namespace
