// Finding a record's file: own directory, loaded directories, directory list.
#include "location/file_lookup.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "location/directory_list.h"
#include "location/exclude_file.h"
#include "os/dos_find.h"
#include "os/dos_path.h"
#include "store/filebase_record.h"
#include "support/console.h"

namespace {

// False when path names a drive that is not available, or no drive at all:
// a path without a drive letter would name a host path, and directories
// read from data (records, the directory list) must stay on mapped drives.
bool path_drive_available(const char* path) {
  if (!os_has_drive(path)) return false;
  return drive_available(path[0]);
}

void fill_found(FileFound* found, const char* name, uint16_t date, uint64_t size) {
  std::memset(found, 0, sizeof *found);
  std::memcpy(found->name, name, strnlen(name, sizeof found->name - 1));
  found->date = date;
  found->size = size;
  found->hosts = 1;
}

void fill_ambiguous(FileFound* found, const char* dir, unsigned hosts) {
  std::memset(found, 0, sizeof *found);
  std::strncpy(found->dir, dir, sizeof found->dir - 1);
  found->hosts = hosts;
}

// Looks name up on disk in directory path as an ordinary file whose name is
// exactly name (the file system matches names regardless of case).
bool probe_disk(const char* path, const char* name, FindData& fd) {
  if (name[0] == '\0' || std::strpbrk(name, "*?")) return false;
  FindState* search = os_find_first(std::string(path) + name, 0, fd);
  bool hit = false;
  while (search) {
    if (!(fd.attrib & (ATTR_DIRECTORY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_LABEL)) &&
        (std::strcmp(fd.name, name) == 0 || std::strcmp(fd.alt_name, name) == 0)) {
      hit = true;
      break;
    }
    if (!os_find_next(search, fd)) search = nullptr;
  }
  os_find_close(search);
  return hit;
}

// Stores dir (ending in a backslash, at most 24 characters) in the record's
// location without its backslash.
void set_location(unsigned char* record, const char* dir) {
  std::memset(record + FR_LOCATION, 0, FR_LOCATION_LEN);
  size_t len = std::strlen(dir);
  if (len > 0 && dir[len - 1] == '\\') --len;
  std::memcpy(record + FR_LOCATION, dir, len);
}

// True when the node's index holds name; nothing is marked.
bool directory_holds(DirNode* node, const char* name) {
  FileEntry key;
  std::memset(&key, 0, sizeof key);
  std::strcpy(key.name, name);
  return vm_index_lookup(&node->root, &node->index, &key, 0, nullptr) != VM_NONE;
}

// The directory of the first size bytes of location (at most 127), spelt
// one way, into out (room for size + 4 bytes); see record_directory.
bool normal_directory(const char* location, size_t size, char* out) {
  out[0] = '\0';
  if (size < 2 || size > 127 || !os_has_drive(location)) return false;
  size_t len = 0;
  out[len++] = location[0];
  out[len++] = ':';
  out[len++] = '\\';
  size_t starts[64];  // where each kept part begins in out (a part takes two bytes at least)
  size_t kept = 0;
  size_t part = 2;  // start of the current part in location
  for (size_t i = 2; i <= size; ++i) {
    char c = i < size ? location[i] : '\\';
    if (c != '\\' && c != '/') continue;
    size_t n = i - part;
    const char* p = location + part;
    if (n == 2 && p[0] == '.' && p[1] == '.') {
      if (kept > 0) len = starts[--kept];  // never above the root
    } else if (n > 0 && !(n == 1 && p[0] == '.')) {
      starts[kept++] = len;
      std::memcpy(out + len, p, n);
      len += n;
      out[len++] = '\\';
    }
    part = i + 1;
  }
  out[len] = '\0';  // never longer than the location and its backslash
  return true;
}

// Adds dir to the candidates once, spelt as the directory it names, so that
// C:\SAME\ and C:\SAME\..\SAME\ are one candidate.
void add_candidate(std::vector<std::string>& candidates, const char* dir) {
  size_t size = std::strlen(dir);
  std::string normal(size + 4, '\0');
  if (normal_directory(dir, size, normal.data()))
    normal.resize(std::strlen(normal.c_str()));
  else
    normal = dir;
  for (const std::string& c : candidates)
    if (c == normal) return;
  candidates.push_back(normal);
}

}  // namespace

bool record_directory(const unsigned char* record, char* out) {
  // Built in place (no allocation): it runs for every record.
  const char* location = reinterpret_cast<const char*>(record + FR_LOCATION);
  return normal_directory(location, strnlen(location, FR_LOCATION_LEN), out);
}

NameLookup find_in_directory(DirNode* node, const char* name, FileFound* found) {
  if (std::strlen(name) > 12) return NameLookup::absent;
  FileEntry key;
  std::memset(&key, 0, sizeof key);
  std::strcpy(key.name, name);
  VmId id = vm_index_lookup(&node->root, &node->index, &key, 0, nullptr);
  if (id == VM_NONE) return NameLookup::absent;
  FileEntry* entry = static_cast<FileEntry*>(vm_array_get_for_update(node->index.array, id));
  if (!entry) return NameLookup::absent;
  if (entry->hosts > 1) {
    fill_ambiguous(found, node->path, entry->hosts);
    return NameLookup::ambiguous;
  }
  entry->matched = 1;
  fill_found(found, entry->name, entry->date, entry->size);
  VmId primary = entry->alias_of;
  vm_array_mark_dirty(node->index.array);
  // The same host file under its other name is matched with it.
  if (primary != VM_NONE) {
    if (FileEntry* other = static_cast<FileEntry*>(vm_array_get_for_update(node->index.array, primary))) {
      other->matched = 1;
      vm_array_mark_dirty(node->index.array);
    }
  }
  return NameLookup::found;
}

DirNode* find_in_loaded(List* list, const char* name, FileFound* found, NameLookup* result) {
  list_goto(list, 0);
  while (void* data = list_next(list, nullptr)) {
    DirNode* node = static_cast<DirNode*>(data);
    *result = find_in_directory(node, name, found);
    if (*result != NameLookup::absent) return node;
  }
  *result = NameLookup::absent;
  return nullptr;
}

int find_in_directory_list(const char* name, char* buffer, FileFound* found, VmArray* paths,
                           const LookupSettings& settings) {
  std::memset(found, 0, sizeof *found);
  for (uint32_t n = 1; n <= paths->count; ++n) {
    const char* path = static_cast<const char*>(vm_array_get(paths, n, nullptr));
    if (!path || !path_drive_available(path)) continue;
    show_status(path);
    std::strncpy(buffer, path, DIR_PATH_SIZE - 1);
    buffer[DIR_PATH_SIZE - 1] = '\0';

    // A loaded directory whose entry is shared by several host files hands
    // it on as found; the caller's own look at that directory tells.
    if (DirNode* node = static_cast<DirNode*>(list_find(&directory_list, path))) {
      FileFound probe;
      if (find_in_directory(node, name, &probe) != NameLookup::absent) {
        *found = probe;
        return 0;
      }
    }
    if (settings.preloaded) continue;
    FindData fd;
    if (probe_disk(path, name, fd)) {
      fill_found(found, fd.name, fd.date, fd.size);
      std::string drive, dir, base, ext;
      os_split_path(std::string(path) + name, drive, dir, base, ext);
      std::string where = drive + dir;
      if (where.empty() || where.back() != '\\') where += '\\';
      std::strncpy(buffer, where.c_str(), DIR_PATH_SIZE - 1);
      buffer[DIR_PATH_SIZE - 1] = '\0';
      show_status("FOUND");
      return 0;
    }
  }
  buffer[0] = '\0';
  std::memset(found, 0, sizeof *found);
  show_status("NOT FOUND");
  return 1;
}

LocateOutcome locate_file(unsigned char* record, uint8_t flags, FileFound* found, const LookupSettings& settings) {
  if (flags & EXCL_NOT_LOOKED_UP) return LocateOutcome::not_looked_up;
  // One spelling per directory, so that it is loaded once whatever
  // separators the location repeats.
  char own[FR_LOCATION_LEN + 3];
  if (!record_directory(record, own) || !path_drive_available(own)) return LocateOutcome::drive_unavailable;

  char name[14];
  std::memcpy(name, record + FR_NAME, 13);
  name[13] = '\0';

  DirNode* node = static_cast<DirNode*>(list_find(&directory_list, own));
  if (!node) node = load_directory(own, settings);
  switch (find_in_directory(node, name, found)) {
    case NameLookup::found: return LocateOutcome::in_place;
    case NameLookup::ambiguous: return LocateOutcome::ambiguous;
    case NameLookup::absent: break;
  }

  char new_dir[DIR_PATH_SIZE];
  NameLookup in_loaded;
  if (DirNode* other = find_in_loaded(&directory_list, name, found, &in_loaded)) {
    if (in_loaded == NameLookup::ambiguous) return LocateOutcome::ambiguous;
    std::strcpy(new_dir, other->path);
  } else {
    if (settings.preloaded) return LocateOutcome::missing;
    if (find_in_directory_list(name, new_dir, found, &directory_path_array, settings) != 0)
      return LocateOutcome::missing;
    if (std::strlen(new_dir) > MAX_RECORD_DIR) return LocateOutcome::path_too_long;
    // A directory already loaded got the file after it was scanned: read it
    // again into the same node rather than loading it a second time.
    DirNode* target = static_cast<DirNode*>(list_find(&directory_list, new_dir));
    if (target) {
      show_status("Scanning Directory ");
      scan_directory(target, settings);
    } else {
      target = load_directory(new_dir, settings);
    }
    if (find_in_directory(target, name, found) == NameLookup::ambiguous) return LocateOutcome::ambiguous;
    if (std::strcmp(new_dir, own) == 0) return LocateOutcome::in_place;
  }
  if (std::strlen(new_dir) > MAX_RECORD_DIR) return LocateOutcome::path_too_long;
  set_location(record, new_dir);
  return LocateOutcome::moved;
}

ReattachOutcome locate_offline_file(unsigned char* record, FileFound* found, std::vector<std::string>& candidates,
                                    const LookupSettings& settings) {
  candidates.clear();
  char name[14];
  std::memcpy(name, record + FR_NAME, 13);
  name[13] = '\0';
  if (name[0] == '\0' || std::strlen(name) > 12) return ReattachOutcome::missing;

  list_goto(&directory_list, 0);
  while (void* data = list_next(&directory_list, nullptr)) {
    DirNode* node = static_cast<DirNode*>(data);
    if (directory_holds(node, name)) add_candidate(candidates, node->path);
  }
  for (uint32_t n = 1; n <= directory_path_array.count; ++n) {
    const char* path = static_cast<const char*>(vm_array_get(&directory_path_array, n, nullptr));
    if (!path || !path_drive_available(path)) continue;
    // A loaded directory was looked at above, from memory.
    if (settings.preloaded || list_find(&directory_list, path)) continue;
    show_status(path);
    FindData fd;
    if (probe_disk(path, name, fd)) add_candidate(candidates, path);
  }
  if (candidates.empty()) return ReattachOutcome::missing;
  if (candidates.size() > 1) {
    std::sort(candidates.begin(), candidates.end());
    return ReattachOutcome::ambiguous;
  }

  const char* dir = candidates.front().c_str();
  if (std::strlen(dir) > MAX_RECORD_DIR) return ReattachOutcome::path_too_long;
  // The directory becomes the list's current node, as for a moved file.
  DirNode* target = static_cast<DirNode*>(list_find(&directory_list, dir));
  if (!target) target = load_directory(dir, settings);
  NameLookup result = find_in_directory(target, name, found);
  if (result == NameLookup::absent) {
    // Found on disk in a directory loaded before the file came back.
    show_status("Scanning Directory ");
    scan_directory(target, settings);
    result = find_in_directory(target, name, found);
  }
  if (result == NameLookup::absent) return ReattachOutcome::missing;
  if (result == NameLookup::ambiguous) return ReattachOutcome::ambiguous;
  set_location(record, dir);
  return ReattachOutcome::found;
}
