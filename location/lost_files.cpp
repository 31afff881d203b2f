// Listing the files on disk that no record of the run matched.
#include "location/lost_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "location/directory_picture.h"
#include "location/visible_text.h"
#include "os/own_file.h"
#include "run/console.h"

namespace {

// The directory being walked and the open list, set by list_lost_files.
const DirNode* g_walked = nullptr;
OwnFile* g_lost = nullptr;
unsigned long g_listed = 0;

[[noreturn]] void cannot_open(const std::string& path, const OwnFile& f) {
  console_error("\n\nCan't open output for lost file list (%s).\n", path.c_str());
  console_error("%s", own_file_cause(f).c_str());
  std::exit(EXIT_LOST_LIST_FAILED);
}

}  // namespace

int write_lost_file(void* entry, VmId number) {
  (void)number;
  const FileEntry* e = static_cast<const FileEntry*>(entry);
  if (e->matched || !g_walked || !g_lost) return 1;
  std::string path(g_walked->path, strnlen(g_walked->path, sizeof g_walked->path));
  while (!path.empty() && path.back() == ' ') path.pop_back();
  if (path.empty() || path.back() != '\\') path += '\\';
  path += e->name;
  own_file_printf(*g_lost, "\n%s", visible_text(path.c_str()).c_str());
  ++g_listed;
  return 1;
}

void check_lost_list_place(const LostListSettings& settings) {
  OwnFile f;
  if (!own_file_place_ok(settings.file, f)) cannot_open(settings.file, f);
}

unsigned long list_lost_files(const LostListSettings& settings) {
  const std::string& path = settings.file;
  // Written beside the old list and put in its place only when whole.
  OwnFile lost;
  if (!own_file_open(lost, path, settings.append ? OwnFileMode::copy_append : OwnFileMode::replace))
    cannot_open(path, lost);
  console_info("\nLooking for lost files   ");
  status_reset();
  g_lost = &lost;
  g_listed = 0;
  list_goto(&directory_list, 0);
  while (void* data = list_next(&directory_list, nullptr)) {
    DirNode* node = static_cast<DirNode*>(data);
    g_walked = node;
    show_status(visible_text(node->path, sizeof node->path).c_str());
    vm_index_walk(node->root, &node->index, write_lost_file);
  }
  g_walked = nullptr;
  g_lost = nullptr;
  if (!own_file_close(lost)) {
    console_error("\n\nCan't write lost file list (%s).  Aborting...\n", path.c_str());
    console_error("%s", own_file_cause(lost).c_str());
    std::exit(EXIT_LOST_LIST_FAILED);
  }
  return g_listed;
}
