#include "os/fault.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

struct FaultState {
  long count = 0;
  long at = 0;
  OsFaultAction action = OsFaultAction::none;
  bool env_read = false;
  bool crash_pending = false;
};

FaultState& state() {
  static FaultState s;
  return s;
}

}  // namespace

void os_fault_arm(long k, OsFaultAction action) {
  FaultState& s = state();
  s.env_read = true;  // an explicit arm wins over the environment
  s.count = 0;
  s.crash_pending = false;
  s.at = k > 0 ? k : 0;
  s.action = s.at > 0 ? action : OsFaultAction::none;
}

long os_fault_operations() { return state().count; }

void os_fault_arm_from_env() {
  FaultState& s = state();
  if (s.env_read) return;
  s.env_read = true;
  const char* v = getenv("ZAN_TEST_FAULT");
  if (!v || !*v) return;
  char* end = nullptr;
  long k = strtol(v, &end, 10);
  if (k <= 0 || !end || *end != ':') return;
  std::string what = end + 1;
  OsFaultAction a = what == "fail"    ? OsFaultAction::fail
                    : what == "crash" ? OsFaultAction::crash
                    : what == "tear"  ? OsFaultAction::tear_and_crash
                                      : OsFaultAction::none;
  s.count = 0;
  s.at = a == OsFaultAction::none ? 0 : k;
  s.action = a;
}

long os_fault_gate(size_t len) {
  os_fault_arm_from_env();
  FaultState& s = state();
  s.count++;
  if (s.action == OsFaultAction::none || s.count != s.at) return (long)len;
  switch (s.action) {
    case OsFaultAction::fail:
      return -1;
    case OsFaultAction::tear_and_crash:
      if (len > 1) {
        s.crash_pending = true;
        return (long)(len / 2);
      }
      [[fallthrough]];
    case OsFaultAction::crash:
    default:
      _exit(OS_FAULT_CRASH_EXIT);
  }
}

void os_fault_after_write() {
  if (state().crash_pending) _exit(OS_FAULT_CRASH_EXIT);
}
