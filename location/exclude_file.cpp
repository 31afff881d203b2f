// Reading the exclude file and looking up a record's exclusion flags.
#include "location/exclude_file.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "location/text_lines.h"
#include "location/visible_text.h"
#include "os/ascii.h"
#include "os/own_file.h"
#include "os/text_file.h"
#include "store/filebase_record.h"
#include "support/console.h"

namespace {

void show_exclude_line(const char* name, int area, int subject) {
  console_printf("Exclude line not written (safe mode): %s %i %i P\n", name, area, subject);
  log_printf("Exclude line not written (safe mode): %s %i %i P\n", name, area, subject);
}

// Appends one generated line, whole or not at all: a line cut short would
// be read back as an entry that excludes its file from everything. False,
// with the message shown, when the line does not go in.
bool append_exclude_line(FILE* to, const char* name, int area, int subject, const std::string& file) {
  std::string line = std::string(name) + " " + std::to_string(area) + " " + std::to_string(subject) + " P\n";
  int error = 0;
  if (own_file_append_whole(to, line.data(), line.size(), error)) return true;
  console_error("\n\nCan't write exclude file (%s).  Aborting...\n", file.c_str());
  console_error("%s: %s\n", file.c_str(), std::strerror(error));
  return false;
}

}  // namespace

namespace {

const char* const kSeparators = " \t\r\n";

// Cuts the next token out of the text at *cursor; null when none is left.
char* next_token(char** cursor) {
  char* p = *cursor + std::strspn(*cursor, kSeparators);
  if (*p == '\0') {
    *cursor = p;
    return nullptr;
  }
  char* end = p + std::strcspn(p, kSeparators);
  *cursor = *end ? end + 1 : end;
  *end = '\0';
  return p;
}

bool starts_with_digit(const char* token) { return token[0] >= '0' && token[0] <= '9'; }

// Decimal digits from the start of the token, kept in 16 bits.
int16_t token_number(const char* token) {
  long value = 0;
  for (const char* p = token; *p >= '0' && *p <= '9'; ++p) value = (value * 10 + (*p - '0')) & 0xFFFF;
  return (int16_t)value;
}

uint8_t letter_flags(char letter) {
  switch (letter) {
    case 'S': return EXCL_SIZE;
    case 'D': return EXCL_DATE;
    case 'L': return EXCL_LOST;
    case 'P': return EXCL_WRAP | EXCL_DIZ;
    case 'Z': return EXCL_DIZ;
    default: return 0;
  }
}

void store_entry(ExcludeTable& t, const ExcludeEntry& entry) {
  int inserted = 0;
  VmId id = vm_index_lookup(&t.root, &t.index, &entry, 1, &inserted);
  if (inserted || id == VM_NONE) return;
  ExcludeEntry* existing = static_cast<ExcludeEntry*>(vm_array_get_for_update(&t.array, id));
  if (!existing) return;
  existing->flags |= entry.flags;
  vm_array_mark_dirty(&t.array);
}

// Parses one upper-cased line into an entry; false for a line without a token.
bool parse_line(char* line, ExcludeEntry& entry) {
  std::memset(&entry, 0, sizeof entry);
  entry.area = -1;
  entry.subject = -1;
  entry.flags = EXCL_ALL;
  char* cursor = line;
  char* token = next_token(&cursor);
  if (!token) return false;
  std::strncpy(entry.name, token, 12);
  entry.name[12] = '\0';
  console_progress("\r%s", token);

  token = next_token(&cursor);
  if (!token) return true;
  if (starts_with_digit(token)) {
    entry.area = token_number(token);
    token = next_token(&cursor);
    if (!token) return true;
    if (starts_with_digit(token)) {
      entry.subject = token_number(token);
      token = next_token(&cursor);
      if (!token) return true;
    }
  }
  entry.flags = 0;
  for (; token; token = next_token(&cursor)) entry.flags |= letter_flags(token[0]);
  return true;
}

int compare_names(const char* a, const char* b) {
  int c = std::strcmp(a, b);  // strcmp compares as unsigned char
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

void exclude_array_init(ExcludeTable& t) {
  vm_array_init(&t.array);
  vm_array_configure(&t.array, nullptr, 2048, sizeof(ExcludeEntry));
  vm_index_init(&t.index, &t.array, compare_exclude_entries, 0);
  vm_index_reset(&t.root, 1);
  t.append_file = nullptr;
  t.lines_shown_only = false;
}

bool open_exclude_file(ExcludeTable& t, const std::string& path, const ExcludeSettings& settings) {
  bool not_regular = false;
  if (FILE* f = os_text_open(path, "r+t", &not_regular)) {
    read_exclude_file(t, f);
    std::fclose(f);
  }
  if (not_regular) {
    not_regular_file_message(path);
    return false;
  }
  // A trial run changes nothing that changes the next run: its exclude
  // lines are shown and logged, the file stays as it is.
  t.lines_shown_only = settings.make && settings.safe_mode;
  if (t.lines_shown_only) {
    console_printf("\nSafe mode: exclude lines are shown, not written to %s.\n", path.c_str());
    log_printf("Safe mode: exclude lines are shown, not written to %s.\n", path.c_str());
  } else if (settings.make) {
    OwnFile f;
    if (!own_file_open(f, path, OwnFileMode::append)) {
      console_error("\nCan't open exclude file. Aborting...\n");
      console_error("%s", own_file_cause(f).c_str());
      return false;
    }
    t.append_file = f.stream;
  }
  return true;
}

bool close_exclude_file(ExcludeTable& t) {
  bool closed = !t.append_file || std::fclose(t.append_file) == 0;
  t.append_file = nullptr;
  return closed;
}

void read_exclude_file(ExcludeTable& t, FILE* file) {
  console_info("\nProcessing Exclude file...\n");
  char line[128];
  while (read_text_line(line, sizeof line, file)) {
    ascii_upper_in_place(line);
    ExcludeEntry entry;
    if (parse_line(line, entry)) store_entry(t, entry);
  }
}

int compare_exclude_entries(const void* element, const void* key) {
  const ExcludeEntry* e = static_cast<const ExcludeEntry*>(element);
  const ExcludeEntry* k = static_cast<const ExcludeEntry*>(key);
  int c = compare_names(e->name, k->name);
  if (c != 0) return c;
  if (e->area == -1 || k->area == -1) return 0;
  if (e->area != k->area) return e->area - k->area;
  if (e->subject == -1 || k->subject == -1) return 0;
  return e->subject - k->subject;
}

uint8_t find_exclusions(ExcludeTable& t, const unsigned char* record, const ExcludeSettings& settings,
                        bool& line_failed) {
  line_failed = false;
  char volume = ascii_upper((char)record[FR_LOCATION]);
  if (volume == '\0' || settings.excluded_volumes.find(volume) != std::string::npos) return EXCL_ALL;

  ExcludeEntry key;
  std::memset(&key, 0, sizeof key);
  std::memcpy(key.name, record + FR_NAME, 12);
  key.name[12] = '\0';
  key.area = get_i16(record + FR_AREA);
  key.subject = get_i16(record + FR_SUBJECT);
  VmId id = vm_index_lookup(&t.root, &t.index, &key, 0, nullptr);
  if (id != VM_NONE) {
    const ExcludeEntry* entry = static_cast<const ExcludeEntry*>(vm_array_get_for_update(&t.array, id));
    return entry ? entry->flags : 0;
  }
  // A line without a name would be read back as one for a file named after
  // the area number; control bytes of a name must not break the lines.
  if (settings.make && key.name[0] != '\0') {
    if (t.append_file)
      line_failed = !append_exclude_line(t.append_file, visible_text(key.name).c_str(), key.area, key.subject, settings.file);
    else if (t.lines_shown_only)
      show_exclude_line(visible_text(key.name).c_str(), key.area, key.subject);
  }
  return 0;
}
