// The lost-file list: files in the loaded directories that no record matched.
#pragma once
#include <string>
#include <vector>

#include "support/vm_store.h"

// Where the lost-file list goes.
struct LostListSettings {
  std::string file;    // the list (host path)
  bool append = true;  // appended to, else made anew
  // Files that are never lost, whatever directory they are met in: the
  // filebase's and zanchk's own files (DOS or host paths; compared as the
  // host files they name), and DOS search patterns for whole families of
  // them (C:\ZAN\MAIN\FILES.*).
  std::vector<std::string> own_files;
  std::vector<std::string> own_patterns;
};

// Writes every unmatched entry of every loaded directory, in list order, to
// the lost-file list, leaving out the own files of the settings; names once,
// on the console and in the log, each host file of those directories that
// can be no DOS name. Reports and skips the search when the list cannot be
// opened. Returns the files listed.
unsigned long list_lost_files(const LostListSettings& settings);

// Index visit for one entry of the directory being walked: writes its full
// path when it is unmatched. Always 1.
int write_lost_file(void* entry, VmId number);
