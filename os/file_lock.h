// The writer lock of a filebase: one lock file in the filebase's directory,
// held with an exclusive flock for the whole run and naming its holder, so
// that only one program writes the filebase at a time.
#pragma once
#include <string>

struct OsLock {
  int fd = -1;
  std::string host_path;  // the lock file while held
};

enum class OsLockResult { taken, held_elsewhere, cannot_create };

// Name of the lock file in the filebase directory.
constexpr const char* OS_LOCK_FILE_NAME = "FILEBASE.LCK";

// Takes the lock of the filebase directory dir (DOS or host path) without
// waiting. who describes the taker ("zanchk"); the pid and the time are
// added. On held_elsewhere, holder receives the holder's description.
OsLockResult os_lock_take(OsLock& lock, const std::string& dir, const std::string& who,
                          std::string& holder);

// Releases the lock and removes its file. Safe to call when not held.
void os_lock_release(OsLock& lock);
