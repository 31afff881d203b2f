// The user interrupt during the walk: the first one lets the record in
// progress finish; a second one, or one that finds a record at work for
// longer than a few seconds, also stops the filebase engine, so that a
// record stuck on a damaged filebase cannot hold the run.
#pragma once

// Set by the walk-time interrupt handler (a signal handler's flag); the
// driver tests it before each record.
extern volatile int interrupt_requested;

// Seconds a record may take before an interrupt stops the engine at once.
constexpr int WALK_STUCK_SECONDS = 3;

// Notes that the driver starts a record now.
void walk_record_started();

// The walk-time interrupt handler's work; safe in a signal handler.
void walk_interrupt();

// True when an interrupt stopped the engine: the run ends with code 99
// without any further step.
bool walk_aborted();
