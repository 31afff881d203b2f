#include "tests/hooks/fault_gate.h"

#include <errno.h>
#include <unistd.h>

#include "os/disk_ops.h"

namespace {

struct FaultState {
  bool armed = false;  // the wrapper is in place
  FaultPoints points = FaultPoints::all;
  long count = 0;
  long at = 0;
  FaultAction action = FaultAction::none;
  bool crash_pending = false;
};

FaultState state;

// Counts one operation of len bytes (0: not a write); the bytes to go ahead
// with, -1 to refuse, fewer than len for a torn write (the caller then
// crashes). A plain crash never returns.
long gate(size_t len, bool memory = false) {
  if (state.points == FaultPoints::memory && !memory) return (long)len;
  state.count++;
  if (state.action == FaultAction::none || state.count != state.at) return (long)len;
  switch (state.action) {
    case FaultAction::fail:
      return -1;
    case FaultAction::tear_and_crash:
      if (len > 1) return (long)(len / 2);
      [[fallthrough]];
    case FaultAction::crash:
    default:
      _exit(FAULT_CRASH_EXIT);
  }
}

long gated_write(int fd, long long pos, const void* buf, size_t len) {
  long allowed = gate(len);
  if (allowed < 0) {
    errno = ENOSPC;
    return -1;
  }
  long done = os_disk_real().write(fd, pos, buf, (size_t)allowed);
  if ((size_t)allowed < len) _exit(FAULT_CRASH_EXIT);
  return done;
}

// A refused sync, rename or removal fails as the system's does, with a reason.
bool refused() {
  errno = EIO;
  return false;
}

bool gated_sync(int fd) { return gate(0) >= 0 ? os_disk_real().sync(fd) : refused(); }

bool gated_sync_dir(const char* dir) { return gate(0) >= 0 ? os_disk_real().sync_dir(dir) : refused(); }

int gated_create(const char* path, int flags) {
  if (gate(0) < 0) {
    errno = ENOSPC;
    return -1;
  }
  return os_disk_real().create(path, flags);
}

bool gated_rename(const char* from, const char* to) {
  return gate(0) >= 0 ? os_disk_real().rename(from, to) : refused();
}

bool gated_remove(const char* path) { return gate(0) >= 0 ? os_disk_real().remove(path) : refused(); }

}  // namespace

// The pager's fault point (its test build, store/pager.cpp): a write kept
// in memory in place of the disk counts as one of the disk's.
long pager_fault_write(size_t len) {
  long allowed = state.armed ? gate(len, true) : (long)len;
  if (allowed >= 0 && (size_t)allowed < len) state.crash_pending = true;
  return allowed;
}

void pager_fault_write_done() {
  if (state.crash_pending) _exit(FAULT_CRASH_EXIT);
}

void fault_arm(long k, FaultAction action, FaultPoints points) {
  os_disk = {gated_write, gated_sync, gated_sync_dir, gated_create, gated_rename, gated_remove};
  state.armed = true;
  state.points = points;
  state.count = 0;
  state.crash_pending = false;
  state.at = k > 0 ? k : 0;
  state.action = state.at > 0 ? action : FaultAction::none;
}

long fault_operations() { return state.count; }
