// The program's entry and exit: the start-up sequence, the temporary
// directory, the exit handler and the user-interrupt handlers.
#pragma once
#include <cstdint>

// Runs the program from the banner to the end of the walk; returns the exit
// code of a normal end (failures end the process with their own code).
int run_zanchk(int argc, char** argv);

// Makes the temporary directory (V_DIR, else ZUDIVA.$$$ in the current
// directory) unless it exists; ends the run with code 1 when it cannot.
// Returns whether this run created it.
bool create_temp_dir();

// With subject_list empty, appends the subjects 1..n of the area: n is
// area0_subjects for area 0, else the subject count of the area's record in
// forum_data. An area that has no record ends the run with code 2.
void complete_subject_list(int area, int16_t area0_subjects, uint16_t forum_count,
                           const unsigned char* forum_data);

// The exit handler: announces the cleanup, removes a temporary directory
// this run created and closes every file of the store.
void cleanup();

// Registers cleanup to run at every exit from now on (once, however often
// it is called).
void register_cleanup();

// Start-up interrupt handlers: a user interrupt ends the run at once with
// code 99, a floating-point fault with code 1.
void install_startup_interrupt_handlers();

// Walk-time handler: a user interrupt only sets interrupt_requested, so the
// driver can stop before its next record.
void install_walk_interrupt_handler();
