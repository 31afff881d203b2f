// Whether the places a record names are there: its drive (mapped, with a
// readable, non-empty root) and its own directory (holding files). A record
// is only marked OFFLINE or deleted when both are.
#pragma once

// True when the drive letter is mapped and its root is a readable directory
// holding at least one entry (an unmounted share or disc leaves an empty
// mount point). The answer is checked again on disk when it is older than
// the re-check interval, or at once when a directory search has failed
// since the last check.
bool drive_available(char letter);

// Forgets every answer of drive_available (after the drive map changed).
void reset_drive_availability();

// The longest time an answer of drive_available is trusted without a new
// look at the root (1000 ms unless set; tests set it).
void set_drive_recheck_interval_ms(unsigned long long ms);

enum class RemovalCheck {
  allowed,                // the record may be marked OFFLINE or deleted
  drive_unavailable,      // its drive is not there (now): leave it alone
  directory_unavailable,  // its own directory is missing or holds no file
};

// The last word before a record whose file was found nowhere is marked
// OFFLINE or deleted. dir is the record's own directory ("C:\FILES\",
// ending in a backslash). Its drive is checked again (see drive_available),
// then the directory itself on disk; a directory that is missing or holds no
// file gives directory_unavailable unless remove_missing_dirs is set. A
// vanished drive is never overruled.
RemovalCheck check_before_removal(const char* dir, bool remove_missing_dirs);
