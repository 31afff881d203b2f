#include "location/list_freshness.h"

#include "location/visible_text.h"
#include "os/file_status.h"
#include "run/console.h"

namespace {

// True when path is there and changed at or after ns: a change within the
// same clock tick as the save cannot be told apart from one after it.
bool changed_since(const std::string& path, long long ns, bool directory) {
  FileStatus st;
  if (!os_file_status(path, st) || st.directory != directory) return false;
  return (directory ? st.changed_ns : st.modified_ns) >= ns;
}

}  // namespace

std::string directory_list_stale_reason(const DirectoryListState& state) {
  if (!state.reused) return "";
  const std::string& param = state.settings.param_file;
  if (!param.empty() && changed_since(param, state.saved_ns, false))
    return "the parameter file " + param + " changed";
  for (char letter : state.drives) {
    std::string root = std::string(1, letter) + ":\\";
    if (changed_since(root, state.saved_ns, true)) return "directory " + root + " changed";
  }
  for (uint32_t n = 1; n <= directory_path_array.count; ++n) {
    const char* path = directory_path(n);
    if (path && changed_since(path, state.saved_ns, true)) return "directory " + visible_text(path) + " changed";
  }
  return "";
}

bool refresh_stale_directory_list(DirectoryListState& state, const LookupSettings& lookup) {
  if (state.checked) return false;
  state.checked = true;
  std::string why = directory_list_stale_reason(state);
  if (why.empty()) return false;
  console_printf("\nThe directory list %s is older than what it lists (%s): rebuilding it before "
                 "any file is taken as missing.\n",
                 state.settings.list_file.c_str(), why.c_str());
  log_printf("The directory list %s is older than what it lists (%s): rebuilt before any file was taken as missing.\n",
             state.settings.list_file.c_str(), why.c_str());
  state.drives = rebuild_directory_list(state.settings);
  state.reused = false;
  if (lookup.preloaded) preload_new_directories(&directory_list, &directory_path_array, &file_entry_array, lookup);
  status_reset();
  return true;
}
