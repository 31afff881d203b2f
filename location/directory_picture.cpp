// Loading directories into the in-memory picture.
#include "location/directory_picture.h"

#include <cstring>
#include <string>

#include "location/directory_list.h"
#include "location/file_lookup.h"
#include "os/dos_find.h"
#include "os/dos_path.h"
#include "os/process.h"
#include "run/console.h"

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
  unsigned count = 0;
  do {
    if (fd.attrib & (ATTR_DIRECTORY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_LABEL)) continue;
    FileEntry entry;
    std::memset(&entry, 0, sizeof entry);
    std::memcpy(entry.name, fd.name, sizeof entry.name);
    entry.name[12] = '\0';
    entry.date = fd.date;
    entry.size = fd.size;
    vm_index_lookup(&node->root, &node->index, &entry, 1, nullptr);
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
