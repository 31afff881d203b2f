// Drive and directory availability, looked at on disk when it matters.
#include "location/availability.h"

#include <string>

#include "os/dos_find.h"
#include "os/dos_path.h"
#include "os/process.h"
#include "os/ascii.h"

namespace {

struct DriveCheck {
  bool decided = false;
  bool available = false;
  unsigned long long checked_ms = 0;  // when the root was last looked at
  unsigned long failures_seen = 0;    // os_find_failures() after that look
};

// A deliberate process-wide cache: each drive's root is looked at once a
// second at most, whoever asks.
DriveCheck g_drives[26];
unsigned long long g_recheck_ms = 1000;  // how long a look holds (tests shorten it)

bool look_at_root(char letter) {
  if (!os_drive_mapped(letter)) return false;
  return os_dir_state(std::string(1, letter) + ":\\") == DirState::has_entries;
}

// True when the directory holds at least one file a scan would load.
bool holds_files(const char* dir) {
  FindData fd;
  FindState* search = os_find_first(std::string(dir) + "*.*", 0, fd);
  os_find_close(search);
  return search != nullptr;
}

}  // namespace

bool drive_available(char letter) {
  letter = ascii_upper(letter);
  if (letter < 'A' || letter > 'Z') return false;
  DriveCheck& d = g_drives[letter - 'A'];
  unsigned long long now = os_monotonic_ms();
  if (!d.decided || now - d.checked_ms >= g_recheck_ms || os_find_failures() != d.failures_seen) {
    d.available = look_at_root(letter);
    d.decided = true;
    d.checked_ms = now;
    d.failures_seen = os_find_failures();  // after the look, which may itself fail
  }
  return d.available;
}

void reset_drive_availability() {
  for (DriveCheck& d : g_drives) d = DriveCheck();
}

void set_drive_recheck_interval_ms(unsigned long long ms) { g_recheck_ms = ms; }

RemovalCheck check_before_removal(const char* dir, bool remove_missing_dirs) {
  if (!os_has_drive(dir) || !drive_available(dir[0])) return RemovalCheck::drive_unavailable;
  if (holds_files(dir)) return RemovalCheck::allowed;
  // A directory that cannot be read may be the first sign that the drive
  // went away: that failure makes drive_available look again at once.
  if (!drive_available(dir[0])) return RemovalCheck::drive_unavailable;
  return remove_missing_dirs ? RemovalCheck::allowed : RemovalCheck::directory_unavailable;
}
