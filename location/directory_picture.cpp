// Loading directories into the in-memory picture.
#include "location/directory_picture.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "location/directory_list.h"
#include "location/file_lookup.h"
#include "os/dos_find.h"
#include "os/dos_path.h"
#include "os/process.h"
#include "support/console.h"

// The in-memory picture of the scanned directories: loaded for a subject
// (or the run) and read by the lookup and the lost-file search.
List directory_list;
VmArray file_entry_array;

namespace {

int sign_of(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

// Adds a node for path at its sorted place in list (it becomes current),
// with an empty index over entries, without scanning it.
DirNode* insert_node(List* list, VmArray* entries, const char* path) {
  DirNode node{};
  std::strncpy(node.path, path, DIR_NODE_PATH - 1);
  vm_index_init(&node.index, entries, compare_file_names, 0);
  vm_index_reset(&node.root, 1);
  DirNode* stored = static_cast<DirNode*>(list_insert_sorted(list, &node));
  if (!stored) out_of_memory_exit();
  return stored;
}

// Adds the entry of one DOS name of a host file to the node's index and
// returns its id. A name some other host file of this scan already has is
// counted on that entry instead (seen holds the names met so far when the
// node was not empty before: a rescan meets its old entries again).
VmId add_entry(DirNode* node, const char* name, const FindData& fd, std::map<std::string, unsigned>* seen,
               bool& shared) {
  FileEntry entry;
  std::memset(&entry, 0, sizeof entry);
  std::memcpy(entry.name, name, sizeof entry.name);
  entry.name[12] = '\0';
  entry.hosts = 1;
  entry.alias_of = VM_NONE;
  entry.date = fd.date;
  entry.size = fd.size;
  int inserted = 0;
  VmId id = vm_index_lookup(&node->root, &node->index, &entry, 1, &inserted);
  unsigned met = 1;
  if (seen) met = ++(*seen)[entry.name];
  shared = !inserted && (!seen || met > 1);
  if (shared) {
    FileEntry* existing = static_cast<FileEntry*>(vm_array_get_for_update(node->index.array, id));
    unsigned hosts = seen ? std::max<unsigned>(existing->hosts, met) : existing->hosts + 1u;
    existing->hosts = static_cast<uint8_t>(std::min(hosts, 255u));
    vm_array_mark_dirty(node->index.array);
  }
  return id;
}

}  // namespace

void directory_list_init() {
  list_init(&directory_list, sizeof(DirNode));
  directory_list.compare = compare_dir_paths;  // an empty list is in order
}

void file_entries_init() {
  vm_array_init(&file_entry_array);
  vm_array_configure(&file_entry_array, nullptr, 8192, sizeof(FileEntry));
}

void release_loaded_directories() {
  vm_array_empty(&file_entry_array);
  list_clear(&directory_list);
}

void move_current_directory_to_front() {
  if (!directory_list.current || directory_list.position == 1) return;
  ListNode* node = list_unlink_current(&directory_list);
  if (node) list_link_first(&directory_list, node);
}

int compare_dir_paths(const void* a, const void* b) {
  return sign_of(std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b)));
}

int compare_file_names(const void* element, const void* key) {
  return sign_of(std::strcmp(static_cast<const FileEntry*>(element)->name, static_cast<const FileEntry*>(key)->name));
}

int scan_directory(DirNode* node, const LookupSettings& settings) {
  if (settings.nice_delay_ms > 0) os_delay_ms(settings.nice_delay_ms);
  static const char kSpinner[4] = {'|', '/', '-', '\\'};
  std::string pattern = std::string(node->path) + "*.*";
  FindData fd;
  FindState* search = os_find_first(pattern, 0, fd);
  if (!search) return 0;
  std::map<std::string, unsigned> seen;  // a rescan's names, to tell old entries from shared names
  std::map<std::string, unsigned>* rescan = node->root == VM_NONE ? nullptr : &seen;
  unsigned count = 0;
  do {
    if (fd.attrib & (ATTR_DIRECTORY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_LABEL)) continue;
    bool shared = false, alt_shared = false;
    VmId id = add_entry(node, fd.name, fd, rescan, shared);
    if (fd.alt_name[0]) {
      VmId alt = add_entry(node, fd.alt_name, fd, rescan, alt_shared);
      // Matching the alias matches the host file: the lost-file list names it once.
      FileEntry* e = static_cast<FileEntry*>(vm_array_get_for_update(node->index.array, alt));
      if (e && !shared && !alt_shared && e->alias_of == VM_NONE) e->alias_of = id;
    }
    ++count;
    if (count % 10 == 0) console_progress("%c\b", kSpinner[(count / 10 - 1) % 4]);
  } while (os_find_next(search, fd));
  if (count > 0) console_progress(" \b");
  return 0;
}

DirNode* load_directory(const char* path, const LookupSettings& settings) {
  DirNode* node = insert_node(&directory_list, &file_entry_array, path);
  show_status("Scanning Directory ");
  scan_directory(node, settings);
  return node;
}

void preload_new_directories(List* list, VmArray* paths, VmArray* entries, const LookupSettings& settings) {
  for (uint32_t n = 1; n <= paths->count; ++n) {
    const char* path = static_cast<const char*>(vm_array_get(paths, n, nullptr));
    if (!path || std::strlen(path) > MAX_RECORD_DIR || !os_has_drive(path) || list_find(list, path)) continue;
    show_status("Scanning Directory ");
    scan_directory(insert_node(list, entries, path), settings);
  }
}

void preload_directories(List* list, VmArray* paths, VmArray* entries, const LookupSettings& settings) {
  console_info("\nPre-loading directory info...\n");
  for (uint32_t n = 1; n <= paths->count; ++n) {
    const char* path = static_cast<const char*>(vm_array_get(paths, n, nullptr));
    if (!path) continue;
    if (std::strlen(path) > MAX_RECORD_DIR) {
      console_printf("Path too long for ZAN filebase.  Skipping.\n");
      continue;
    }
    // Without a drive letter the entry would name a host directory.
    if (!os_has_drive(path)) {
      console_printf("Path has no drive letter.  Skipping.\n");
      continue;
    }
    console_progress("%s  ", path);
    scan_directory(insert_node(list, entries, path), settings);
    console_progress("\r%79s\r", "");
  }
}
