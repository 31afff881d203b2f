// The program's entry and exit: the start-up sequence, the temporary
// directory, the exit handler and the user-interrupt handlers.
#pragma once
#include <cstdint>

#include "location/directory_list.h"

// Runs the program from the banner to the end of the walk; returns the exit
// code of a normal end (failures end the process with their own code).
int run_zanchk(int argc, char** argv);

// Makes the temporary directory unless it exists: V_DIR, else a new
// directory zanchk.XXXXXX in $TMPDIR (else /tmp); ends the run with code 1
// when it cannot. Returns whether this run created it (removed at exit).
bool create_temp_dir();

// The exit handler: announces the cleanup, removes a temporary directory
// this run created and closes every file of the store.
void cleanup();

// Registers cleanup to run at every exit from now on (once, however often
// it is called).
void register_cleanup();

// Start-up interrupt handlers: a user interrupt ends the run at once with
// code 99, a floating-point fault with code 1.
void install_startup_interrupt_handlers();

// Ends the run with the exit code of a directory list that could not be
// built (its message is shown); returns when there was no failure.
void end_on_list_failure(ListFailure failure);

// Walk-time handler: a user interrupt only sets interrupt_requested, so the
// driver can stop before its next record.
void install_walk_interrupt_handler();
