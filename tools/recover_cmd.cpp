/*
 * Maps a set path to its directory and opens a filebase directory before a command works on it,
 * either for writing (lock, then recovery) or only for reading. Each access outcome becomes 0 to
 * go on, or an exit code after its report is printed to standard error. recover_command checks its
 * single argument and runs only the writing open.
 */
#include "tools/recover_cmd.h"

#include <cstdio>
#include <cstdlib>

#include "os/dos_find.h"
#include "store/filebase_access.h"

std::string set_directory(const std::string& set_path) {
  size_t slash = set_path.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  // A path directly under the root keeps the root: "/FILES" gives "/", not an empty string.
  if (slash == 0) return set_path.substr(0, 1);
  return set_path.substr(0, slash);
}

int guard_directory(const std::string& dir) {
  if (!os_is_directory(dir)) return 0;  // create makes it; the others report the missing set
  std::string report;
  FilebaseAccess a = filebase_open_for_writing(dir, "zanfb", false, report);
  // The report is printed whenever it is non-empty, even when access is ready.
  if (!report.empty()) fprintf(stderr, "zanfb: %s\n", report.c_str());
  if (a == FilebaseAccess::in_use) return EXIT_FILEBASE_IN_USE;
  return a == FilebaseAccess::ready ? 0 : 2;
}

int read_only_directory(const std::string& dir) {
  if (!os_is_directory(dir)) return 0;
  std::string report;
  FilebaseAccess a = filebase_open_read_only(dir, report);
  if (a == FilebaseAccess::ready) return 0;
  if (a == FilebaseAccess::in_use) {
    fprintf(stderr, "zanfb: %s\n", report.c_str());
    return EXIT_FILEBASE_IN_USE;
  }
  fprintf(stderr, "zanfb: %s  Nothing was read; run \"zanfb recover %s\" first.\n", report.c_str(), dir.c_str());
  return 2;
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
  return guard_directory(args[0]);
}
