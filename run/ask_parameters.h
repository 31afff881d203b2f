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

// Asks whether to rebuild a saved directory list that is still current and
// keeps the answer in run_options.rebuild_dir_list; true for yes.
bool ask_rebuild_directory_list();
