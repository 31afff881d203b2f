// The writer lock of a filebase: one lock file in the filebase's directory,
// held with an exclusive flock for the whole run and naming its holder, so
// that only one program writes the filebase at a time. The lock file is
// never followed when it is a link, never opened when it is not a regular
// file, and never written when it is not this user's.
#pragma once
#include <string>

struct OsLock {
  int fd = -1;
  std::string host_path;  // the lock file while held
  bool owner = false;     // the file is ours to remove at release
};

enum class OsLockResult { taken, held_elsewhere, cannot_create };

// Name of the lock file in the filebase directory.
constexpr const char* OS_LOCK_FILE_NAME = "FILEBASE.LCK";

// Takes the lock of the filebase directory dir (DOS or host path) without
// waiting. who describes the taker ("zanchk"); the pid and the time are
// added. On held_elsewhere, detail receives the holder's description; on
// cannot_create, the reason (the lock file is a link, not a regular file,
// belongs to another user, or cannot be made).
OsLockResult os_lock_take(OsLock& lock, const std::string& dir, const std::string& who,
                          std::string& detail);

// For a reader: holds a shared lock on the lock file of dir when there is
// one (a regular file, not followed through a link), so that no writer
// starts meanwhile; creates nothing. taken also when there is no lock file;
// held_elsewhere (detail: the holder) while a writer holds it.
OsLockResult os_lock_share(OsLock& lock, const std::string& dir, std::string& detail);

// Releases the lock and removes its file when this process made it. Safe to
// call when not held.
void os_lock_release(OsLock& lock);
