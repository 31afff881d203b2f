// The batch file of switches that the dialogue saves for later runs: one
// line that a POSIX shell runs (sh RUN.BAT).
#pragma once
#include <string>

// Asks for a file name, replaces its extension by .BAT, asks before
// overwriting, and writes the switch line of run_options and subject_list.
// A file that cannot be written is reported and the run goes on.
void write_batch_file();

// The path the batch file takes for a typed name: same drive, directory and
// name, extension .BAT.
std::string batch_file_path(const std::string& typed);

// The switch line for run_options and subject_list, starting with the
// program as invoked; arguments the shell would change are single-quoted.
std::string batch_file_line(const std::string& program);

// word as one shell argument: unchanged when it holds only characters the
// shell leaves alone, else single-quoted.
std::string shell_quote(const std::string& word);
