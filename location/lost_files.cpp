// Listing the files on disk that no record of the run matched.
#include "location/lost_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "location/directory_picture.h"
#include "location/visible_text.h"
#include "os/dos_find.h"
#include "os/file_status.h"
#include "os/own_file.h"
#include "support/console.h"

namespace {

// One search: the open list, the directory being walked, the own files.
struct LostSearch {
  OwnFile* list = nullptr;
  const DirNode* walked = nullptr;
  OwnFileIds own;
  unsigned long listed = 0;
};

void add_id(OwnFileIds& ids, const std::string& path) {
  FileStatus st;
  if (os_file_status(path, st)) ids.insert({st.device, st.inode});
}

std::string directory_of(const DirNode* node) {
  std::string path(node->path, strnlen(node->path, sizeof node->path));
  while (!path.empty() && path.back() == ' ') path.pop_back();
  if (path.empty() || path.back() != '\\') path += '\\';
  return path;
}

bool is_own(const LostSearch& search, const std::string& path) { return is_own_file(search.own, path); }

// Says the list cannot be opened; false, for the caller to return.
bool cannot_open(const std::string& path, const OwnFile& f) {
  console_error("\n\nCan't open output for lost file list (%s).\n", path.c_str());
  console_error("%s", own_file_cause(f).c_str());
  return false;
}

// Index visit for one entry of the directory being walked: writes its full
// path when it is unmatched. Always 1.
int write_lost_file(LostSearch& search, const FileEntry* e) {
  if (e->matched || !search.walked || !search.list) return 1;
  // A second name of a host file is listed under its first, unless other
  // host files share one of the two.
  if (e->alias_of != VM_NONE && e->hosts < 2) {
    const FileEntry* first =
        static_cast<const FileEntry*>(vm_array_get_for_update(search.walked->index.array, e->alias_of));
    if (first && first->hosts < 2) return 1;
  }
  std::string path = directory_of(search.walked) + e->name;
  if (is_own(search, path)) return 1;
  own_file_printf(*search.list, "\n%s", visible_text(path.c_str()).c_str());
  ++search.listed;
  return 1;
}

}  // namespace

OwnFileIds own_file_ids(const LostListSettings& settings) {
  OwnFileIds ids;
  for (const std::string& path : settings.own_files) add_id(ids, path);
  for (const std::string& pattern : settings.own_patterns) {
    size_t cut = pattern.find_last_of("\\/");
    std::string dir = cut == std::string::npos ? std::string() : pattern.substr(0, cut + 1);
    FindData fd;
    for (FindState* s = os_find_first(pattern, ATTR_HIDDEN | ATTR_SYSTEM, fd); s; s = os_find_next(s, fd) ? s : nullptr)
      add_id(ids, dir + fd.name);
  }
  return ids;
}

bool is_own_file(const OwnFileIds& ids, const std::string& path) {
  if (ids.empty()) return false;
  FileStatus st;
  return os_file_status(path, st) && ids.count({st.device, st.inode}) > 0;
}

bool check_lost_list_place(const LostListSettings& settings) {
  OwnFile f;
  return own_file_place_ok(settings.file, f) || cannot_open(settings.file, f);
}

bool list_lost_files(const LostListSettings& settings, unsigned long& listed) {
  listed = 0;
  const std::string& path = settings.file;
  // Written beside the old list and put in its place only when whole.
  OwnFile lost;
  if (!own_file_open(lost, path, settings.append ? OwnFileMode::copy_append : OwnFileMode::replace))
    return cannot_open(path, lost);
  console_info("\nLooking for lost files   ");
  status_reset();
  LostSearch search;
  search.list = &lost;
  search.own = own_file_ids(settings);
  if (!lost.temp.empty()) add_id(search.own, lost.temp);  // the list being written is not lost either
  std::set<std::string> named;  // directories whose non-DOS names were named
  list_goto(&directory_list, 0);
  while (void* data = list_next(&directory_list, nullptr)) {
    DirNode* node = static_cast<DirNode*>(data);
    search.walked = node;
    show_status(visible_text(node->path, sizeof node->path).c_str());
    vm_index_walk(node->root, &node->index,
                  [&search](void* entry, VmId) { return write_lost_file(search, static_cast<const FileEntry*>(entry)); });
    std::string dir = directory_of(node);
    if (!named.insert(dir).second) continue;
    for (const std::string& host : os_find_non_dos_names(dir)) {
      if (is_own(search, dir + host)) continue;  // a report's temporary file, say
      std::string shown = visible_text((dir + host).c_str());
      console_printf("\ncannot be a DOS name: %s\n", shown.c_str());
      log_printf("cannot be a DOS name: %s\n", shown.c_str());
      status_reset();
    }
  }
  if (!own_file_close(lost)) {
    console_error("\n\nCan't write lost file list (%s).  Aborting...\n", path.c_str());
    console_error("%s", own_file_cause(lost).c_str());
    return false;
  }
  listed = search.listed;
  return true;
}
