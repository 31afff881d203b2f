// The dialogue: asks on the console for every choice that V_PARMS and the
// command line left undecided, and offers to save the whole set of switches
// as a batch file.
#pragma once
#include <cstdint>
#include <string>

// Asks, each question after its explanation, for the options still
// undecided (partitions to scan, excluded volumes, area and subjects, the
// yes/no options) and, when anything was asked, offers to save the switches.
// At the end of standard input every question takes its default.
void ask_parameters();

// Reads one answer line from standard input without its line end; false at
// the end of input (nothing left to read).
bool read_answer(std::string& line);

// The decimal value of an answer as the text-to-long conversion reads it
// (no digits give 0), kept in 16 bits.
int16_t answer_value(const char* text);

// Asks the question on the console and reads the answer line; 1 when it
// starts with y or Y, else 0 (also at the end of input).
int ask_yes_no(const char* question);

// Asks whether to rebuild a saved directory list that is still current and
// keeps the answer in run_options.rebuild_dir_list; true for yes.
bool ask_rebuild_directory_list();
