// Keyword pre-load into the virtual-memory store.
#include "descriptions/keyword_preload.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "descriptions/keyword_reader.h"
#include "run/console.h"
#include "store/filebase_record.h"
#include "store/filebase_schema.h"
#include "store/isam.h"

VmArray KeywordArray;
VmArray FileKeywordArray;
VmIndex FileKeywordIndex;
VmId FileKeywordRoot = VM_NONE;

namespace {

// Caller buffers handed to the store.
unsigned char keyword_buffer[2048];
unsigned char entry_buffer[2048];

// The reader's buffers stay the engine's current image after the load.
KeywordReader reader;

// The 8-bit count cannot go past this, whatever max_keywords says.
const unsigned COUNT_LIMIT = 255;

unsigned char* entry_elements(unsigned char* entry) { return entry + FILE_KEYWORD_ENTRY_HEAD; }

[[noreturn]] void too_many_keywords() {
  console_error(
      "\nMaximum number of keywords per file exceeded.\n"
      "You won't be able to pre-load keywords.\n"
      "Please restart ZANCHK and do not ask for\n"
      "keywords to be pre-loaded.\n");
  exit(1);
}

// Files one keyword record (its slot already in KeywordArray as id) under
// its serial number.
void file_keyword(unsigned char* key, int32_t serial, VmId id) {
  memset(key, 0, FileKeywordArray.element_size);
  memcpy(key + offsetof(FileKeywordEntry, serial), &serial, sizeof serial);
  VmId entry_id = vm_index_lookup(&FileKeywordRoot, &FileKeywordIndex, key, 1, nullptr);
  unsigned char* entry = static_cast<unsigned char*>(vm_array_get_for_update(&FileKeywordArray, entry_id));
  unsigned count = entry[offsetof(FileKeywordEntry, count)];
  // The entry holds room for exactly the configured number of ids.
  int max_keywords = static_cast<int>((FileKeywordArray.element_size - FILE_KEYWORD_ENTRY_HEAD) / sizeof id);
  if (static_cast<int>(count) >= max_keywords || count >= COUNT_LIMIT) too_many_keywords();
  memcpy(entry_elements(entry) + count * sizeof id, &id, sizeof id);
  entry[offsetof(FileKeywordEntry, count)] = static_cast<unsigned char>(count + 1);
  vm_array_mark_dirty(&FileKeywordArray);
}

}  // namespace

void keyword_arrays_init(int max_keywords) {
  if (max_keywords < 0) max_keywords = 0;
  vm_array_init(&KeywordArray);
  vm_array_configure(&KeywordArray, keyword_buffer, sizeof keyword_buffer, KR_SLOT);
  vm_array_init(&FileKeywordArray);
  vm_array_configure(&FileKeywordArray, entry_buffer, sizeof entry_buffer,
                     4 * static_cast<unsigned>(max_keywords) + FILE_KEYWORD_ENTRY_HEAD);
  vm_index_init(&FileKeywordIndex, &FileKeywordArray, compare_file_serials, 0);
  vm_index_reset(&FileKeywordRoot, 1);
}

int compare_file_serials(const void* entry, const void* key) {
  int32_t a, b;
  memcpy(&a, static_cast<const unsigned char*>(entry) + offsetof(FileKeywordEntry, serial), sizeof a);
  memcpy(&b, static_cast<const unsigned char*>(key) + offsetof(FileKeywordEntry, serial), sizeof b);
  return a < b ? -1 : a > b ? 1 : 0;
}

void preload_keyword_file() {
  console_info("\nPre-loading keywords\n");
  unsigned char* key = static_cast<unsigned char*>(calloc(1, FileKeywordArray.element_size));
  if (!key) out_of_memory_exit();

  long records = 0;
  for (int16_t e = isam_first(filekey_datno, reader.slot, KR_SLOT); e == 0;
       e = isam_next(filekey_datno, reader.slot, KR_SLOT)) {
    if (!read_current_keyword(&reader)) continue;
    VmId id = VM_NONE;
    void* element = vm_array_add(&KeywordArray, KR_SLOT, &id, nullptr);
    memcpy(element, reader.slot, KR_SLOT);
    file_keyword(key, get_i32(reader.slot + KR_SERIAL), id);
    if (++records % 25 == 0) console_progress("\r%li", records);
  }

  console_info("\nFinding maximum keywords per file...\n");
  int largest = 0;
  for (uint32_t number = 1; number <= FileKeywordArray.count; ++number) {
    const unsigned char* entry = static_cast<const unsigned char*>(vm_array_get(&FileKeywordArray, number, nullptr));
    int count = entry ? entry[offsetof(FileKeywordEntry, count)] : 0;
    if (count > largest) largest = count;
    console_progress("\r%li", static_cast<long>(number));
  }
  console_info("\nThe actual maximum keywords per file is %i.\n", largest);
  free(key);
}

const unsigned char* preloaded_file_keywords(int32_t serial, unsigned* count) {
  *count = 0;
  if (FileKeywordArray.element_size == 0) return nullptr;
  // A look-up compares serial numbers only, so the entry head will do.
  FileKeywordEntry key = {};
  key.serial = serial;
  VmId id = vm_index_lookup(&FileKeywordRoot, &FileKeywordIndex, &key, 0, nullptr);
  if (id == VM_NONE) return nullptr;
  unsigned char* entry = static_cast<unsigned char*>(vm_array_get_for_update(&FileKeywordArray, id));
  if (!entry) return nullptr;
  *count = entry[offsetof(FileKeywordEntry, count)];
  return entry_elements(entry);
}
