/*
 * Keeps one process-wide lock in held and opens a filebase through it. The write open takes the
 * exclusive lock unless it already owns one, recovers any interrupted update, then starts the
 * journal. The read-only open takes a shared lock at most. Both register one exit handler that
 * releases the lock.
 */
#include "store/filebase_access.h"

#include <cstdlib>

#include "os/file_lock.h"
#include "store/isam_txn.h"
#include "store/journal.h"
#include "store/pager.h"

namespace {

// The writer lock held for the run, released by the exit handler.
OsLock held;

void release_at_exit() { os_lock_release(held); }

void release_registered() {
  static bool registered = false;
  // registered stays false when atexit fails, so a later open tries again.
  if (!registered) registered = std::atexit(release_at_exit) == 0;
}

}  // namespace

FilebaseAccess filebase_open_for_writing(const std::string& dir, const std::string& who, bool journal,
                                         std::string& report) {
  report.clear();
  // A shared lock left by a read-only open does not count, since owner is false, so the exclusive
  // lock is taken then.
  if (held.fd < 0 || !held.owner) {
    std::string detail;
    OsLockResult taken = os_lock_take(held, dir, who, detail);
    if (taken == OsLockResult::held_elsewhere) {
      report = "The filebase in " + dir + " is in use by " + detail + ".";
      return FilebaseAccess::in_use;
    }
    if (taken != OsLockResult::taken) {
      report = "The filebase in " + dir + " cannot be locked for writing: " + detail + ".  Nothing was changed.";
      return FilebaseAccess::refused;
    }
    release_registered();
  }
  // Runs only once the lock is held, so no other writer touches the journal. On a negative result
  // report keeps what pager_recover wrote.
  int recovered = pager_recover(dir, report);
  if (recovered < 0) return FilebaseAccess::refused;
  if (journal && isam_journal_begin(dir) != 0) {
    report = "The filebase in " + dir + " cannot be journaled.  Nothing was changed.";
    return FilebaseAccess::refused;
  }
  return FilebaseAccess::ready;
}

FilebaseAccess filebase_open_read_only(const std::string& dir, std::string& report) {
  report.clear();
  if (held.fd < 0) {
    std::string detail;
    if (os_lock_share(held, dir, detail) == OsLockResult::held_elsewhere) {
      report = "The filebase in " + dir + " is in use by " + detail + ".";
      return FilebaseAccess::in_use;
    }
    release_registered();
  }
  if (pager_journal_present(dir)) {
    report = "The filebase in " + dir + " has an unfinished update (" + JOURNAL_FILE_NAME + ").";
    return FilebaseAccess::refused;
  }
  return FilebaseAccess::ready;
}

void filebase_release() { os_lock_release(held); }
