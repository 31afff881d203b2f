/*
 * Counts gated operations process-wide and, once armed for the k-th, injects one fault there: a -1
 * failure, an immediate _exit, or a half-length write followed by _exit in os_fault_after_write.
 * Rearming resets the count and any pending crash, and k of zero or less disarms.
 */
#include "os/fault.h"

#include <unistd.h>

namespace {

struct FaultState {
  long count = 0;
  long at = 0;
  OsFaultAction action = OsFaultAction::none;
  bool crash_pending = false;
};

FaultState& state() {
  static FaultState s;
  return s;
}

}  // namespace

void os_fault_arm(long k, OsFaultAction action) {
  FaultState& s = state();
  s.count = 0;
  s.crash_pending = false;
  s.at = k > 0 ? k : 0;
  s.action = s.at > 0 ? action : OsFaultAction::none;
}

long os_fault_operations() { return state().count; }

long os_fault_gate(size_t len) {
  FaultState& s = state();
  s.count++;
  if (s.action == OsFaultAction::none || s.count != s.at) return (long)len;
  switch (s.action) {
    case OsFaultAction::fail:
      return -1;
    case OsFaultAction::tear_and_crash:
      // A length of 0 or 1 cannot be torn, so it falls through to an immediate crash; len 10
      // returns 5 and sets the pending crash.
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
