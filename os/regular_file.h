// Telling a plain file from a directory or a device before reading it.
#pragma once
#include <string>

// Resolves path (DOS or host) and puts its absolute host path in host_path
// when it names a regular file (symbolic links followed); false for a
// missing file, a directory, a device or pipe, or an unmapped drive.
bool os_regular_file_path(const std::string& path, std::string& host_path);
