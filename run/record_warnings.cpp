/*
 * Prints the walk's warnings about records left unchanged, each to the console and the log, and
 * then repeats the record's line head. WalkWarnings carries state between calls: a once-only flag
 * for locations without a drive letter, and per-directory counts. note_directory_unavailable adds
 * to these counts, and warn_directories_unavailable reports and empties them.
 */
#include "run/record_warnings.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "location/visible_text.h"
#include "store/filebase_record.h"
#include "support/console.h"

namespace {

// Shows the record's line head again after a warning line (on a terminal
// only: elsewhere the record is written whole when it ends).
void show_line_head_again(const char* line_head) { console_record_head(line_head); }

}  // namespace

void warn_location_without_drive(WalkWarnings& warnings, const unsigned char* record, const char* line_head) {
  // Later records without a drive letter return here silently, so only the first such location is
  // named.
  if (warnings.no_drive_warned) return;
  warnings.no_drive_warned = true;
  // Reads FR_LOCATION_LEN bytes at FR_LOCATION through visible_text, not as a C string.
  std::string location = visible_text(reinterpret_cast<const char*>(record + FR_LOCATION), FR_LOCATION_LEN);
  console_printf("\nLocation %s has no drive letter, so it is on no mapped drive; "
                 "records with such locations are left unchanged.\n",
                 location.c_str());
  log_printf("Location %s has no drive letter; records with such locations are left unchanged.\n", location.c_str());
  show_line_head_again(line_head);
}

void warn_size_too_large(const char* dir, const char* name, uint64_t size, const char* line_head) {
  std::string path = visible_text((std::string(dir) + name).c_str());
  char text[160];
  // With a very long path, snprintf cuts the message to the 160-byte buffer, and the console and
  // log show the same cut text.
  std::snprintf(text, sizeof text, "%s is %llu bytes, more than a record's size field holds; its size is left unchanged.",
                path.c_str(), (unsigned long long)size);
  console_printf("\n%s\n", text);
  log_printf("%s\n", text);
  show_line_head_again(line_head);
}

// operator[] starts an unseen directory at zero, so its first note gives a count of one.
void note_directory_unavailable(WalkWarnings& warnings, const char* dir) { ++warnings.directories_unavailable[dir]; }

void warn_directories_unavailable(WalkWarnings& warnings) {
  // std::map walks its keys in sorted order, so the warnings come out sorted by directory,
  // whatever order the records were noted in.
  for (const auto& [dir, records] : warnings.directories_unavailable) {
    std::string path = visible_text(dir.c_str());
    char held[48];
    // A count of 1 reads "1 record"; any other count, such as 3, reads "3 records".
    std::snprintf(held, sizeof held, "%lu record%s", records, records == 1 ? "" : "s");
    console_printf("\nDirectory %s is missing or holds no file: %s left alone, directory unavailable. "
                   "Records whose files are found nowhere else are left unchanged "
                   "(--remove-missing-dirs removes them).\n",
                   path.c_str(), held);
    log_printf("Directory %s is missing or holds no file: %s left alone, directory unavailable.\n", path.c_str(),
               held);
  }
  // Emptying the map makes a second call print nothing until new records are noted.
  warnings.directories_unavailable.clear();
}
