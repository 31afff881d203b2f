// Why a path could not be opened or made: the host path tried and the
// system's reason, found by looking at the path again without changing it.
#pragma once
#include <string>

struct PathFailure {
  std::string host_path;  // host path tried; empty when the path names no mapped drive
  int error = 0;          // errno of the failure; 0 when looking again finds none
};

// Why opening path (DOS or host) with a C mode ("r", "rb", "a", "w", "r+")
// failed. Reads open the file again for reading; writes only test it (an
// existing file is opened for writing without truncation, a missing one is
// judged by its directory), so nothing is created or changed.
PathFailure os_open_failure(const std::string& path, const char* mode);

// Why making the directory path (DOS or host) failed: something already in
// its place, a missing or unwritable parent.
PathFailure os_make_dir_failure(const std::string& path);

// The system's text for an errno ("No such file or directory").
std::string os_error_text(int error);
