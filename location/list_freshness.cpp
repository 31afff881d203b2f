#include "location/list_freshness.h"

#include <cstring>
#include <set>

#include "location/visible_text.h"
#include "os/ascii.h"
#include "os/dir_identity.h"
#include "os/dos_find.h"
#include "os/dos_path.h"
#include "os/file_status.h"
#include "support/console.h"

namespace {

// True when path is there and changed at or after ns: a change within the
// same clock tick as the save cannot be told apart from one after it.
bool changed_since(const std::string& path, long long ns, bool directory) {
  FileStatus st;
  if (!os_file_status(path, st) || st.directory != directory) return false;
  return (directory ? st.changed_ns : st.modified_ns) >= ns;
}

// A subdirectory of dir that a drive walk would list (as it walks: no
// hidden directory, none reached through a link out of the drive, none
// longer than a listed path) and that listed lacks; "" when there is none.
std::string unlisted_subdirectory(const std::string& dir, const std::set<std::string>& listed) {
  FindData fd;
  for (FindState* s = os_find_first(dir + "*.*", ATTR_DIRECTORY, fd); s; s = os_find_next(s, fd) ? s : nullptr) {
    if (!(fd.attrib & ATTR_DIRECTORY) || std::strcmp(fd.name, ".") == 0 || std::strcmp(fd.name, "..") == 0) continue;
    std::string child = dir + fd.name + "\\";
    DirIdentity id;
    if (child.size() > DIR_PATH_SIZE - 2 || listed.count(child) || !os_directory_identity(child, id) ||
        !id.inside_drive)
      continue;
    os_find_close(s);
    return child;
  }
  return "";
}

}  // namespace

std::string directory_list_stale_reason(const DirectoryListState& state) {
  if (!state.reused) return "";
  const std::string& param = state.settings.param_file;
  if (!param.empty() && changed_since(param, state.saved_ns, false))
    return "the parameter file " + param + " changed since it was saved";
  std::set<std::string> listed;
  std::string walked = state.drives;  // a walk lists its drive's root first
  for (uint32_t n = 1; n <= directory_path_array.count; ++n) {
    const char* path = directory_path(n);
    if (!path) continue;
    listed.insert(path);
    if (std::strlen(path) == 3 && os_has_drive(path) && path[2] == '\\') walked += ascii_upper(path[0]);
  }
  for (const std::string& path : listed) {
    if (!os_has_drive(path) || walked.find(ascii_upper(path[0])) == std::string::npos) continue;
    // A root is always read: a drive mounted since may show an old change time.
    if (path.size() != 3 && !changed_since(path, state.saved_ns, true)) continue;
    std::string child = unlisted_subdirectory(path, listed);
    if (!child.empty()) return visible_text(child.c_str()) + " is not in it";
  }
  return "";
}

bool refresh_stale_directory_list(DirectoryListState& state, const LookupSettings& lookup) {
  if (state.checked) return false;
  state.checked = true;
  std::string why = directory_list_stale_reason(state);
  if (why.empty()) return false;
  console_printf("\nThe directory list %s is out of date (%s): rebuilding it before any file is taken as "
                 "missing.\n",
                 state.settings.list_file.c_str(), why.c_str());
  log_printf("The directory list %s is out of date (%s): rebuilt before any file was taken as missing.\n",
             state.settings.list_file.c_str(), why.c_str());
  state.failure = rebuild_directory_list(state.settings, state.drives);
  if (state.failure != ListFailure::none) return false;
  state.reused = false;
  if (lookup.preloaded) preload_new_directories(&directory_list, &directory_path_array, &file_entry_array, lookup);
  status_reset();
  return true;
}
