// The in-memory picture of the directories looked at: one DirNode per
// loaded directory in the DirectoryList, each with a name-ordered index over
// its files, whose FileEntry records share the FileEntryArray.
#pragma once
#include <cstdint>
#include "support/list.h"
#include "support/vm_store.h"

#pragma pack(push, 1)
struct FileEntry {
  TreeLinks links;  // owned by the directory's index
  char name[13];    // 8.3 name as the file system reports it
  uint8_t matched;  // 1 once a filebase record has found this file
  uint8_t hosts;    // host files of the directory that have this DOS name (at most 255);
                    // more than one: no record can tell which is its file
  VmId alias_of;    // the entry of the same host file under its other DOS name, or VM_NONE
  uint16_t date;    // DOS date word
  uint64_t size;    // in bytes, also beyond 4 GiB
};
#pragma pack(pop)

// Longest directory path a node keeps (with its backslash).
const unsigned DIR_NODE_PATH = 30;

struct DirNode {
  char path[DIR_NODE_PATH];  // ends in a backslash
  VmIndex index;             // over file_entry_array, by compare_file_names
  VmId root;                 // VM_NONE when the directory holds no file
};

// The loaded directories: sorted by path on insertion, most recently used
// first between insertions (the driver moves the node it used to the head).
extern List directory_list;
// The entries of every loaded directory.
extern VmArray file_entry_array;

// Makes the empty DirectoryList (start-up).
void directory_list_init();
// Configures the empty FileEntryArray (start-up, with the other arrays).
void file_entries_init();
// Drops every loaded directory and its entries (end of a subject).
void release_loaded_directories();
// Moves the list's current node, when there is one, to the head (the
// driver's move-to-front after a record that was found or not looked up).
void move_current_directory_to_front();

// Unsigned byte-wise comparison of two NUL-terminated paths: -1, 0 or 1.
int compare_dir_paths(const void* a, const void* b);
// The same comparison over the names of two FileEntry records.
int compare_file_names(const void* element, const void* key);

// How files are looked up on disk.
struct LookupSettings {
  bool preloaded = false;     // every listed directory is in memory: the disk is not searched
  unsigned nice_delay_ms = 0;  // pause before each directory scan, leaving the disk to others
};

// Reads the node's directory (ordinary files only) into its index after the
// nice delay, showing a spinner; entries already present are kept. A host
// file with two DOS names gets an entry under each, the second an alias of
// the first; host files that share a DOS name share its entry, counted in
// hosts. Returns 0.
int scan_directory(DirNode* node, const LookupSettings& settings);
// Adds a node for path (sorted insertion, becomes current) and scans it,
// showing "Scanning Directory ". Returns the node.
DirNode* load_directory(const char* path, const LookupSettings& settings);
// Start-up pre-load: loads every path of the directory-path array of at most
// 24 characters into the list.
void preload_directories(List* list, VmArray* paths, VmArray* entries, const LookupSettings& settings);
// Loads the paths of the array (as the pre-load would) that are not loaded
// yet: the directories a rebuilt directory list added.
void preload_new_directories(List* list, VmArray* paths, VmArray* entries, const LookupSettings& settings);
