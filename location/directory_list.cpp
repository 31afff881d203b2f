// Building, saving and reusing the directory list.
#include "location/directory_list.h"

#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "location/text_lines.h"
#include "os/ascii.h"
#include "os/dir_identity.h"
#include "os/dos_find.h"
#include "os/file_status.h"
#include "os/own_file.h"
#include "os/text_file.h"
#include "support/console.h"
#include "support/date_order.h"

// The run's directory list (a virtual-memory array), shared by start-up,
// the lookup and the lost-file search for the whole run.
VmArray directory_path_array;

namespace {

bool is_drive_letter(char c) { return c >= 'A' && c <= 'Z'; }

void add_path(VmArray* array, const char* path) {
  char* slot = static_cast<char*>(vm_array_add(array, DIR_PATH_SIZE, nullptr, nullptr));
  if (!slot) out_of_memory_exit();
  std::strncpy(slot, path, DIR_PATH_SIZE - 1);
  slot[DIR_PATH_SIZE - 1] = '\0';
}

bool in_array(VmArray* array, const char* path) {
  for (uint32_t n = 1; n <= array->count; ++n) {
    const char* element = static_cast<const char*>(vm_array_get(array, n, nullptr));
    if (element && std::strcmp(element, path) == 0) return true;
  }
  return false;
}

void add_scan_drive(std::string& drives, char letter) {
  // Room for 26 letters; further drive lines are ignored.
  if (drives.size() < 26) drives += letter;
}

void walk_scan_drives(const std::string& drives, OwnFile* out) {
  for (char letter : drives) {
    if (out && out->error) return;  // the list cannot be written: no use walking on
    char root[4] = {letter, ':', '\\', '\0'};
    walk_directory(&directory_path_array, root, out);
  }
}

bool needs_rebuild(const DirectoryListSettings& settings) {
  uint16_t list_date = 0, list_time = 0, param_date = 0, param_time = 0;
  if (!os_file_date_time(settings.list_file, list_date, list_time)) return true;
  // A named parameter file that is not there is to be read, and fails then.
  if (!os_file_date_time(settings.param_file, param_date, param_time)) return true;
  if (date_after({param_date, param_time}, {list_date, list_time})) return true;
  if (settings.rebuild == 1) return true;
  if (settings.rebuild == -1 && settings.ask_rebuild) return settings.ask_rebuild();
  return false;
}

// A list that did not go to the disk whole: the old one stays as it was.
ListFailure list_write_failed(OwnFile& out, const std::string& list_path) {
  own_file_discard(out);
  console_error("\nCan't write directory file (%s).\n", list_path.c_str());
  console_error("%s", own_file_cause(out).c_str());
  return ListFailure::list_file;
}

// Sets drives to the drives walked. The list is written beside the old one
// and takes its place only when whole.
ListFailure rebuild(const DirectoryListSettings& settings, std::string& drives) {
  const std::string& list_path = settings.list_file;
  drives = settings.scan_drives;
  bool not_regular = false;
  FILE* param = os_text_open(settings.param_file, "rt", &not_regular);
  if (not_regular) {
    not_regular_file_message(settings.param_file);
    return ListFailure::parameter_file;
  }
  if (!param) {
    console_error("\nCan't open parameter file (%s).\n\n", settings.param_file.c_str());
    return ListFailure::parameter_file;
  }
  OwnFile out;
  if (!own_file_open(out, list_path, OwnFileMode::replace)) {
    std::fclose(param);
    console_error("\nCan't open directory file for output (%s).\n\n", list_path.c_str());
    console_error("%s", own_file_cause(out).c_str());
    return ListFailure::list_file;
  }
  char line[128 + 1];  // room for an appended backslash
  while (read_text_line(line, 128, param)) {
    size_t len = std::strlen(line);
    if (len == 0 || len > 25) continue;
    ascii_upper_in_place(line);
    if (len == 1 && is_drive_letter(line[0])) {
      add_scan_drive(drives, line[0]);
      continue;
    }
    if (line[len - 1] != '\\') std::strcat(line, "\\");
    add_path(&directory_path_array, line);
    console_progress("\r%s", line);
    own_file_printf(out, "%s\n", line);
  }
  std::fclose(param);
  if (out.error) return list_write_failed(out, list_path);
  console_info("\nBuilding directory list.\n");
  walk_scan_drives(drives, &out);
  if (!own_file_close(out)) return list_write_failed(out, list_path);
  return ListFailure::none;
}

enum class SavedList { read, missing, damaged, not_regular };

// Reads the saved list. The list is written a line per path, each ending in
// a newline: a file without any path, or one whose last line has no end (cut
// short) or that holds a NUL, was not written whole and must not be trusted.
SavedList reuse(const std::string& list_path) {
  bool not_regular = false;
  FILE* in = os_text_open(list_path, "rt", &not_regular);
  if (not_regular) {
    not_regular_file_message(list_path);
    return SavedList::not_regular;
  }
  if (!in) return SavedList::missing;
  char line[128];
  bool damaged = false, any = false;
  while (!damaged && os_text_gets(line, sizeof line, in)) {
    size_t len = std::strlen(line);
    if (len == sizeof line - 1 && line[len - 1] != '\n') {
      // Over-long: dropped up to and including its newline, as ever.
      char rest[128];
      while (os_text_gets(rest, sizeof rest, in)) {
        size_t n = std::strlen(rest);
        if (n > 0 && rest[n - 1] == '\n') break;
      }
      continue;
    }
    // A NUL ends the text before the newline, as a cut does.
    damaged = len == 0 || line[len - 1] != '\n';
    if (damaged) continue;
    line[--len] = '\0';
    if (len == 0 || len > DIR_PATH_SIZE - 1) continue;
    add_path(&directory_path_array, line);
    any = true;
  }
  if (std::ferror(in)) damaged = true;
  std::fclose(in);
  return damaged || !any ? SavedList::damaged : SavedList::read;
}

// One drive walk: the array and list file it fills, and the directories it
// has entered, by device and inode.
struct DirectoryWalk {
  VmArray* array;
  OwnFile* out;
  std::set<std::pair<unsigned long long, unsigned long long>> seen;
};

// Adds path and walks its subdirectories. A child path is at least two
// characters longer than its parent, so below a path of more than 46
// characters nothing could be stored and the walk does not descend. A
// subdirectory already entered (a link loop, a second link to the same
// place) or one that links out of the drive's root is passed over.
void walk_below(DirectoryWalk& walk, const std::string& path) {
  if (!in_array(walk.array, path.c_str()) && path.size() <= DIR_PATH_SIZE - 2) {
    add_path(walk.array, path.c_str());
    if (walk.out) own_file_printf(*walk.out, "%s\n", path.c_str());
  }
  if (path.size() + 2 > DIR_PATH_SIZE - 2) return;

  FindData fd;
  FindState* search = os_find_first(path + "*.*", ATTR_DIRECTORY, fd);
  if (!search) return;
  do {
    if (!(fd.attrib & ATTR_DIRECTORY)) continue;
    if (std::strcmp(fd.name, ".") == 0 || std::strcmp(fd.name, "..") == 0) continue;
    std::string child = path + fd.name + "\\";
    DirIdentity id;
    if (!os_directory_identity(child, id) || !id.inside_drive) continue;
    if (!walk.seen.insert({id.device, id.inode}).second) continue;
    walk_below(walk, child);
    char shown[256];
    std::snprintf(shown, sizeof shown, "%s", child.c_str());
    console_progress("\r%s", pad_to_width(79, shown));
  } while (os_find_next(search, fd));
}

}  // namespace

void directory_paths_init() {
  vm_array_init(&directory_path_array);
  vm_array_configure(&directory_path_array, nullptr, 0, DIR_PATH_SIZE);
}

const char* directory_path(uint32_t number) {
  return static_cast<const char*>(vm_array_get(&directory_path_array, number, nullptr));
}

ListFailure build_directory_list(const DirectoryListSettings& settings, DirectoryListState& state) {
  DirectoryListState built;
  built.settings = settings;
  built.drives = settings.scan_drives;
  ListFailure failure = ListFailure::none;
  if (settings.param_file.empty()) {
    console_info("\nBuilding directory list.\n");
    walk_scan_drives(settings.scan_drives, nullptr);
  } else if (needs_rebuild(settings)) {
    failure = rebuild(settings, built.drives);
  } else {
    // Taken as it was saved: when it was saved tells later whether it can
    // have missed a directory.
    FileStatus saved;
    built.reused = os_file_status(settings.list_file, saved);
    built.saved_ns = saved.modified_ns;
    SavedList read = reuse(settings.list_file);
    if (read == SavedList::not_regular) {
      failure = ListFailure::list_file;
    } else if (read != SavedList::read) {
      // A list that cannot be trusted counts as missing.
      if (read == SavedList::damaged) {
        console_printf("\nThe directory list %s is empty or was not written whole; building it anew.\n",
                       settings.list_file.c_str());
        log_printf("The directory list %s is empty or was not written whole; building it anew.\n",
                   settings.list_file.c_str());
      }
      vm_array_empty(&directory_path_array);
      built.reused = false;
      failure = rebuild(settings, built.drives);
    }
  }
  state = std::move(built);
  return failure;
}

ListFailure rebuild_directory_list(const DirectoryListSettings& settings, std::string& drives) {
  vm_array_empty(&directory_path_array);
  return rebuild(settings, drives);
}

void walk_directory(VmArray* array, const char* path, OwnFile* out) {
  DirectoryWalk walk{array, out, {}};
  DirIdentity id;
  if (os_directory_identity(path, id)) walk.seen.insert({id.device, id.inode});
  walk_below(walk, path);
}

char* pad_to_width(int width, char* text) {
  int len = (int)std::strlen(text);
  for (int i = len; i < width; ++i) text[i] = ' ';
  text[width] = '\0';
  return text;
}
