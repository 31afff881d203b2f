// Where the program keeps its own files, and the paths taken at start-up.
#pragma once
#include <string>

struct ProgramPaths {
  std::string program_dir;  // directory of the program's own files, ends in a separator
  std::string base_name;    // program file name without extension, upper case (ZANCHK)
  std::string invoked_as;   // the program as it was invoked (argv[0])
  std::string main_path;    // ZAN main directory, ends in a backslash
  std::string log_path;     // the log file as its host path (V_LOG, else own_file(".LOG"))
  std::string temp_dir;     // temporary directory, no trailing backslash
  bool temp_dir_created = false;
};

extern ProgramPaths program_paths;

// Sets program_dir and base_name from the program's path as invoked. The
// environment variable V_HOME, when set, moves the own files (LOG, DIR, XCL,
// LST, KEYWORDS.XCL) to that directory; without it, an installed program (in
// a directory named bin or sbin) or one whose directory it may not write
// keeps them in the current directory.
void program_paths_init(const char* argv0);

// True when the own files cannot stay beside the program in dir (a host
// directory ending in a separator): a bin or sbin directory, or one this
// process may not write.
bool program_dir_unsuitable(const std::string& dir);

// program_dir + base_name + ext (ext like ".LOG").
std::string own_file(const char* ext);
