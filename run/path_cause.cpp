/*
 * Builds the lines that explain a failed path: the host path that was tried with its failure
 * reason, or the unmapped drive and any malformed V_DRIVES entries.
 */
#include "run/path_cause.h"

#include "os/dos_path.h"
#include "os/ascii.h"

std::string path_cause(const std::string& path, const PathFailure& failure) {
  if (!failure.host_path.empty()) {
    // An error code of zero gives the generic reason instead of the system's text.
    std::string reason = failure.error ? os_error_text(failure.error) : "cannot be opened";
    return failure.host_path + ": " + reason + "\n";
  }
  std::string out;
  if (os_has_drive(path)) {
    char letter = ascii_upper(path[0]);
    out = std::string("Drive ") + letter + ": is not mapped (V_DRIVES)\n";
  }
  // Bad entries are listed even when the path has no drive letter, so out may hold only these
  // lines, or be empty.
  for (const std::string& entry : os_drive_map_bad_entries())
    out += "V_DRIVES entry '" + entry + "' does not read as L=/host/dir\n";
  return out;
}

std::string open_cause(const std::string& path, const char* mode) {
  return path_cause(path, os_open_failure(path, mode));
}
