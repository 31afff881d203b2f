// Test-only fault injection at the door to the disk. Every write and sync
// that os/ performs for the filebase passes this gate and is counted; an
// armed fault makes the k-th of them fail (as a full disk would) or end the
// process right there (as a crash or power cut would), optionally after
// writing only part of the bytes (a torn write). Only tests arm it: in
// process, or in the test copies of the programs (tests/hooks); the shipped
// programs never do.
#pragma once
#include <cstddef>

enum class OsFaultAction { none, fail, crash, tear_and_crash };

// Process exit code of a simulated crash.
constexpr int OS_FAULT_CRASH_EXIT = 77;

// Arms a fault at the k-th (1-based) gated operation from now; none (or
// k <= 0) disarms. Also resets the operation count.
void os_fault_arm(long k, OsFaultAction action);

// Gated operations since the last arm (or since the process started).
long os_fault_operations();

// Called by os/ before a write of len bytes (len > 0) or a sync (len == 0).
// Returns the bytes to really write: len to go ahead, -1 to fail the
// operation, or fewer than len for a torn write, after which the caller
// calls os_fault_after_write(). A plain crash never returns.
long os_fault_gate(size_t len);

// Ends the process when the write just made was a torn one.
void os_fault_after_write();
