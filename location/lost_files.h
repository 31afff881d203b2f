// The lost-file list: files in the loaded directories that no record matched.
#pragma once
#include <set>
#include <string>
#include <utility>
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

// The files (device and inode) that are never lost: own files.
using OwnFileIds = std::set<std::pair<unsigned long long, unsigned long long>>;

// The own files of the settings, and every file their patterns find, as
// they are now (a file that does not exist yet has no identity).
OwnFileIds own_file_ids(const LostListSettings& settings);

// True when path (DOS or host) names one of the files of ids.
bool is_own_file(const OwnFileIds& ids, const std::string& path);

// Start-up: false, with the message shown, when the list's place cannot
// take it (a link, a directory, a device in its place); the run then ends
// before the filebase is touched.
bool check_lost_list_place(const LostListSettings& settings);

// Writes every unmatched entry of every loaded directory, in list order, to
// the lost-file list, leaving out the own files of the settings: beside the
// old list (a copy of it, when appending), renamed into place when whole.
// Names once, on the console and in the log, each host file of those
// directories that can be no DOS name. Sets listed to the files listed. A
// list that cannot be opened or written leaves the old list as it was and
// gives false, with the message shown.
bool list_lost_files(const LostListSettings& settings, unsigned long& listed);
