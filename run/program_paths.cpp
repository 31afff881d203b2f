#include "run/program_paths.h"

#include <filesystem>

#include "os/dos_path.h"
#include "os/process.h"
#include "os/workdir.h"
#include "os/ascii.h"

// Process-wide: set once at start-up from the program's own path.
ProgramPaths program_paths;

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// A directory path with the trailing separator its kind uses: a backslash
// for DOS paths, a slash for host paths.
std::string with_separator(std::string dir) {
  if (dir.empty() || is_separator(dir.back())) return dir;
  if (os_has_drive(dir) || dir.find('\\') != std::string::npos) return dir + '\\';
  return (std::filesystem::path(dir) / "").string();
}

}  // namespace

void program_paths_init(const char* argv0) {
  program_paths.invoked_as = argv0 ? argv0 : "";
  std::string path = os_program_path(argv0);
  std::string drive, dir, name, ext;
  os_split_path(path, drive, dir, name, ext);
  program_paths.program_dir = with_separator(drive + dir);
  std::string home;
  if (os_getenv("V_HOME", home) && !home.empty()) {
    program_paths.program_dir = with_separator(home);
  } else if (program_dir_unsuitable(program_paths.program_dir)) {
    std::string cwd = os_current_dir();
    if (!cwd.empty()) program_paths.program_dir = cwd;
  }
  ascii_upper_in_place(name);
  program_paths.base_name = name;
}

bool program_dir_unsuitable(const std::string& dir) {
  std::string d = dir;
  while (!d.empty() && is_separator(d.back())) d.pop_back();
  size_t cut = d.find_last_of("/\\");
  std::string last = cut == std::string::npos ? d : d.substr(cut + 1);
  return last == "bin" || last == "sbin" || !os_dir_writable(dir);
}

std::string own_file(const char* ext) { return program_paths.program_dir + program_paths.base_name + ext; }
