// What the host says about a file or directory named by a DOS or host path
// (links followed): which file it is and when it last changed.
#pragma once
#include <string>

struct FileStatus {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  long long modified_ns = 0;  // contents last written, nanoseconds since the epoch
  long long changed_ns = 0;   // contents or entry last changed (the change time)
  bool directory = false;
};

// Fills status for path; false when there is nothing there (or its drive
// is not mapped).
bool os_file_status(const std::string& path, FileStatus& status);
