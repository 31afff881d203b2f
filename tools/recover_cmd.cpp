#include "tools/recover_cmd.h"

#include <cstdio>
#include <cstdlib>

#include "os/dos_find.h"
#include "os/file_lock.h"
#include "store/journal.h"

namespace {

OsLock lock;

void release() { os_lock_release(lock); }

}  // namespace

std::string set_directory(const std::string& set_path) {
  size_t slash = set_path.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  if (slash == 0) return set_path.substr(0, 1);
  return set_path.substr(0, slash);
}

int guard_directory(const std::string& dir) {
  if (lock.fd >= 0) return 0;
  std::string holder;
  OsLockResult taken = os_lock_take(lock, dir, "zanfb", holder);
  if (taken == OsLockResult::held_elsewhere) {
    fprintf(stderr, "zanfb: the filebase in %s is in use by %s\n", dir.c_str(), holder.c_str());
    return ZANFB_IN_USE;
  }
  if (taken != OsLockResult::taken) return 0;  // no directory, or one nobody can write to
  static bool registered = false;
  if (!registered) registered = atexit(release) == 0;
  std::string report;
  int r = journal_recover(dir, report);
  if (!report.empty()) fprintf(stderr, "zanfb: %s\n", report.c_str());
  return r == JOURNAL_FAILED ? 2 : 0;
}

int recover_command(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    fputs("usage: zanfb recover DIR\n", stderr);
    return 2;
  }
  if (!os_is_directory(args[0])) {
    fprintf(stderr, "zanfb: %s is not a directory\n", args[0].c_str());
    return 2;
  }
  int rc = guard_directory(args[0]);
  if (rc == 0 && lock.fd < 0) {
    // without the lock (a directory nobody can write to) recovery still runs
    std::string report;
    int r = journal_recover(args[0], report);
    if (!report.empty()) fprintf(stderr, "zanfb: %s\n", report.c_str());
    if (r == JOURNAL_FAILED) return 2;
  }
  return rc;
}
