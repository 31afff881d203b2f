// The lost-file list: files in the loaded directories that no record matched.
#pragma once
#include <string>

#include "support/vm_store.h"

// Where the lost-file list goes.
struct LostListSettings {
  std::string file;    // the list (host path)
  bool append = true;  // appended to, else made anew
};

// Writes every unmatched entry of every loaded directory, in list order, to
// the lost-file list. Reports and skips the search when the list cannot be
// opened. Returns the files listed.
unsigned long list_lost_files(const LostListSettings& settings);

// Index visit for one entry of the directory being walked: writes its full
// path when it is unmatched. Always 1.
int write_lost_file(void* entry, VmId number);
