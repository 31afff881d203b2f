// The lines that follow an error message about a path: which host path was
// tried and why it failed, or why the path names nothing on the host.
#pragma once
#include <string>

#include "os/path_failure.h"

// For a path that names a host file: "<host path>: <system's reason>\n".
// For a path on a drive that is not mapped: "Drive Q: is not mapped
// (V_DRIVES)\n", then one line per V_DRIVES entry that does not parse
// ("V_DRIVES entry 'C:/srv/c' does not read as L=/host/dir\n").
std::string path_cause(const std::string& path, const PathFailure& failure);

// The cause of a failed open of path in mode (as os_text_open takes it).
std::string open_cause(const std::string& path, const char* mode);
