#include "run/walk_interrupt.h"

#include <signal.h>
#include <time.h>

#include "os/process.h"
#include "store/isam.h"
#include "support/console.h"

volatile int interrupt_requested = 0;  // set from the signal handler

namespace {

// Monotonic second at which the current record began, 0 before the first;
// read by the interrupt handler, which carries no context.
volatile sig_atomic_t record_started = 0;

sig_atomic_t now_seconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (sig_atomic_t)(ts.tv_sec + 1);
}

}  // namespace

void walk_record_started() { record_started = now_seconds(); }

void walk_interrupt() {
  bool again = interrupt_requested != 0;
  bool stuck = record_started != 0 && now_seconds() - record_started > WALK_STUCK_SECONDS;
  if (!again && !stuck) {
    os_write_stderr("\n\nUser interrupt.  Will abort after next update.\n\n");
    interrupt_requested = 1;
    return;
  }
  if (!isam_abort_requested()) os_write_stderr("\n\nUser interrupt.  Stopping the filebase now.\n\n");
  interrupt_requested = 1;
  isam_request_abort();
}

bool walk_aborted() { return isam_abort_requested(); }
