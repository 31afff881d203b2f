// DOS path services: drive map, case-insensitive resolution to host paths,
// and path splitting. Every other subsystem speaks DOS paths (C:\FILES\X.ZIP)
// or plain host paths (no drive letter); only os/ touches the host.
#pragma once
#include <string>
#include <vector>

// Reloads the drive map from the environment variable V_DRIVES
// ("C=/srv/bbs/c;D=/mnt/cdrom"). Called lazily on first use; tests call it
// after changing V_DRIVES.
void os_reload_drive_map();

// The entries of V_DRIVES (between semicolons, blanks trimmed) that do not
// read as "L=/host/dir" and so map nothing, in their order.
std::vector<std::string> os_drive_map_bad_entries();

// True when the drive letter (either case) is mapped to a host directory.
bool os_drive_mapped(char letter);

// Host directory of a mapped drive letter, "" when unmapped.
std::string os_drive_root(char letter);

// True when the path starts with a drive letter and a colon.
bool os_has_drive(const std::string& path);
// The same test on a NUL-terminated path, without making a string of it.
bool os_has_drive(const char* path);

// Resolves a DOS path ("C:\FILES\GAME.ZIP") or host path to a host path.
// Each existing component is matched case-insensitively (an exact match
// wins); components that do not exist are kept as written, so the result
// also names files that are about to be created. Returns false when the
// path names a drive that is not mapped.
bool os_resolve(const std::string& path, std::string& host_path);

// Splits a path like the DOS fnsplit: drive ("C:"), directory with its
// trailing separator ("\FILES\"), name ("GAME") and extension (".ZIP").
// Both "\" and "/" separate components.
void os_split_path(const std::string& path, std::string& drive, std::string& dir,
                   std::string& name, std::string& ext);
