// zanfb rebuild and zanfb salvage: a working file set made again from what
// its data file still holds, swapped in beside backups of the old files.
#pragma once
#include <string>
#include <vector>

// Exit statuses of rebuild and salvage.
enum : int {
  REBUILD_DONE = 0,        // new set in place, every record kept
  REBUILD_DROPPED = 1,     // new set in place, some records lost or left out (listed)
  REBUILD_USAGE = 2,       // usage, unknown set, files that cannot be read
  REBUILD_REFUSED = 3,     // nothing changed: pieces cannot be followed, backups in the way, journal unrecoverable
  REBUILD_WRITE_FAILED = 5, // nothing changed: the new files could not be written or swapped in
  REBUILD_LOCKED = 6,      // nothing changed: another program holds the filebase lock (as every zanfb command)
};

// Runs "zanfb rebuild [options] DIR/FILES|DIR/FILEKEY" (salvage = false) or
// "zanfb salvage [options] ..." (salvage = true); returns the exit status.
int rebuild_command(const std::vector<std::string>& args, bool salvage);
