// Fault injection for tests: a wrapper around the OS layer's disk table
// (os/disk_ops.h) that counts every write, sync, creation, rename and
// removal, and every write the pager keeps in memory in place of the disk
// (the fault point of its test build), and makes the k-th of them fail (as
// a full disk would) or end the process right there (as a crash or power
// cut would), optionally after writing only part of the bytes (a torn
// write). Linked only into the test programs and the test copies of zanchk
// and zanfb.
#pragma once

enum class FaultAction { none, fail, crash, tear_and_crash };

// Process exit code of a simulated crash.
constexpr int FAULT_CRASH_EXIT = 77;

// Which operations count: all of them, or only the pager's writes kept in
// memory (a write to the disk itself then goes through uncounted).
enum class FaultPoints { all, memory };

// Puts the wrapper in place (once) and arms a fault at the k-th (1-based)
// operation from now; none (or k <= 0) disarms. Resets the count.
void fault_arm(long k, FaultAction action, FaultPoints points = FaultPoints::all);

// Operations counted since the last arm.
long fault_operations();
