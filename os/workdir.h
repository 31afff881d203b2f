// The current directory and whether a directory takes new files.
#pragma once
#include <string>

// The current working directory as a host path ending in "/" ("" when it
// cannot be found).
std::string os_current_dir();

// True when this process may create files in the host directory dir.
bool os_dir_writable(const std::string& dir);

// Makes the host directory dir the current directory; false on failure.
bool os_change_dir(const std::string& dir);
