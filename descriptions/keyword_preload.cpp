// Keyword pre-load into the virtual-memory store.
#include "descriptions/keyword_preload.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "descriptions/keyword_reader.h"
#include "run/console.h"
#include "store/filebase_record.h"
#include "store/filebase_schema.h"
#include "store/isam.h"

VmArray KeywordArray;
VmArray KeywordTextArray;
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

// The records one file may have, as keyword_arrays_init was told.
int keyword_limit = 0;

// A text: subject and area (4 bytes), then the slot's 15 keyword bytes.
const unsigned TEXT_SIZE = 4 + KR_SLOT - KR_KEYWORD;

// Open-addressing hash over KeywordTextArray: text numbers, 0 = empty.
std::vector<uint32_t> text_hash;

uint32_t hash_text(const unsigned char* text) {
  uint32_t h = 2166136261u;
  for (unsigned i = 0; i < TEXT_SIZE; i++) h = (h ^ text[i]) * 16777619u;
  return h;
}

void hash_insert(uint32_t number) {
  const unsigned char* text = static_cast<const unsigned char*>(vm_array_get(&KeywordTextArray, number, nullptr));
  size_t mask = text_hash.size() - 1;
  size_t at = hash_text(text) & mask;
  while (text_hash[at] != 0) at = (at + 1) & mask;
  text_hash[at] = number;
}

// The number of text in KeywordTextArray, added when new.
uint32_t intern_text(const unsigned char* text) {
  if ((KeywordTextArray.count + 1) * 2 > text_hash.size()) {
    text_hash.assign(text_hash.empty() ? 1024 : text_hash.size() * 2, 0);
    for (uint32_t n = 1; n <= KeywordTextArray.count; n++) hash_insert(n);
  }
  size_t mask = text_hash.size() - 1;
  for (size_t at = hash_text(text) & mask;; at = (at + 1) & mask) {
    uint32_t number = text_hash[at];
    if (number == 0) break;
    if (memcmp(vm_array_get(&KeywordTextArray, number, nullptr), text, TEXT_SIZE) == 0) return number;
  }
  VmId id = VM_NONE;
  memcpy(vm_array_add(&KeywordTextArray, TEXT_SIZE, &id, nullptr), text, TEXT_SIZE);
  hash_insert(KeywordTextArray.count);
  return KeywordTextArray.count;
}

[[noreturn]] void too_many_keywords() {
  console_printf(
      "\nMaximum number of keywords per file exceeded.\n"
      "You won't be able to pre-load keywords.\n"
      "Please restart ZANCHK and do not ask for\n"
      "keywords to be pre-loaded.\n");
  exit(1);
}

// Files the keyword record in slot under its serial number.
void file_keyword(const unsigned char* slot) {
  FileKeywordEntry key = {};
  key.serial = get_i32(slot + KR_SERIAL);
  VmId entry_id = vm_index_lookup(&FileKeywordRoot, &FileKeywordIndex, &key, 1, nullptr);
  // Entries are copied in and out: the store's elements carry no alignment.
  void* stored = vm_array_get_for_update(&FileKeywordArray, entry_id);
  FileKeywordEntry entry;
  memcpy(&entry, stored, sizeof entry);
  unsigned count = entry.count;
  if (static_cast<int>(count) >= keyword_limit || count >= COUNT_LIMIT) too_many_keywords();
  int16_t subject = get_i16(slot + KR_SUBJECT), area = get_i16(slot + KR_AREA);
  if (count == 0) {
    entry.subject = subject;
    entry.area = area;
  }
  bool own = subject != entry.subject || area != entry.area;
  unsigned char text[TEXT_SIZE] = {};
  if (own) memcpy(text, slot + KR_SUBJECT, 4);
  memcpy(text + 4, slot + KR_KEYWORD, KR_SLOT - KR_KEYWORD);
  PreloadedKeyword record;
  record.text = intern_text(text) | (own ? OWN_FIXED_PART : 0);
  VmId last;
  memcpy(&last, reinterpret_cast<const unsigned char*>(&entry) + offsetof(FileKeywordEntry, last), sizeof last);
  record.previous = count == 0 ? VM_NONE : last;
  VmId id = VM_NONE;
  memcpy(vm_array_add(&KeywordArray, sizeof record, &id, nullptr), &record, sizeof record);
  memcpy(reinterpret_cast<unsigned char*>(&entry) + offsetof(FileKeywordEntry, last), &id, sizeof id);
  entry.count = static_cast<uint8_t>(count + 1);
  memcpy(stored, &entry, sizeof entry);
  vm_array_mark_dirty(&FileKeywordArray);
}

}  // namespace

void keyword_arrays_init(int max_keywords) {
  keyword_limit = max_keywords < 0 ? 0 : max_keywords;
  vm_array_init(&KeywordArray);
  vm_array_configure(&KeywordArray, keyword_buffer, sizeof keyword_buffer, sizeof(PreloadedKeyword));
  vm_array_init(&KeywordTextArray);
  vm_array_configure(&KeywordTextArray, nullptr, 0, TEXT_SIZE);
  text_hash.clear();
  vm_array_init(&FileKeywordArray);
  vm_array_configure(&FileKeywordArray, entry_buffer, sizeof entry_buffer, sizeof(FileKeywordEntry));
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
  console_printf("\nPre-loading keywords\n");
  long records = 0;
  for (int16_t e = isam_first(filekey_datno, reader.slot, KR_SLOT); e == 0;
       e = isam_next(filekey_datno, reader.slot, KR_SLOT)) {
    if (!read_current_keyword(&reader)) continue;
    file_keyword(reader.slot);
    if (++records % 25 == 0) console_progress("\r%li", records);
  }
  // The table is only searched while loading.
  std::vector<uint32_t>().swap(text_hash);

  console_printf("\nFinding maximum keywords per file...\n");
  int largest = 0;
  for (uint32_t number = 1; number <= FileKeywordArray.count; ++number) {
    const void* stored = vm_array_get(&FileKeywordArray, number, nullptr);
    int count = 0;
    if (stored) count = static_cast<const unsigned char*>(stored)[offsetof(FileKeywordEntry, count)];
    if (count > largest) largest = count;
    console_progress("\r%li", static_cast<long>(number));
  }
  console_printf("\nThe actual maximum keywords per file is %i.\n", largest);
}

unsigned visit_preloaded_keywords(int32_t serial, void (*visit)(const unsigned char* slot, void* context),
                                  void* context) {
  if (FileKeywordArray.element_size == 0) return 0;
  FileKeywordEntry key = {};
  key.serial = serial;
  VmId entry_id = vm_index_lookup(&FileKeywordRoot, &FileKeywordIndex, &key, 0, nullptr);
  if (entry_id == VM_NONE) return 0;
  const void* stored = vm_array_get_for_update(&FileKeywordArray, entry_id);
  if (!stored) return 0;
  FileKeywordEntry entry;
  memcpy(&entry, stored, sizeof entry);
  unsigned char head[4];
  put_i16(head, entry.subject);
  put_i16(head + 2, entry.area);
  unsigned visited = 0;
  VmId last;
  memcpy(&last, reinterpret_cast<const unsigned char*>(&entry) + offsetof(FileKeywordEntry, last), sizeof last);
  for (VmId id = entry.count ? last : VM_NONE; id != VM_NONE && visited < entry.count; ++visited) {
    const void* stored_record = vm_array_get_for_update(&KeywordArray, id);
    if (!stored_record) break;
    PreloadedKeyword record;
    memcpy(&record, stored_record, sizeof record);
    uint32_t text_number = record.text & ~OWN_FIXED_PART;
    const auto* text = static_cast<const unsigned char*>(vm_array_get(&KeywordTextArray, text_number, nullptr));
    if (!text) break;
    unsigned char slot[KR_SLOT];
    memcpy(slot + KR_SUBJECT, (record.text & OWN_FIXED_PART) ? text : head, 4);
    put_i32(slot + KR_SERIAL, serial);
    memcpy(slot + KR_KEYWORD, text + 4, KR_SLOT - KR_KEYWORD);
    id = record.previous;
    visit(slot, context);
  }
  return visited;
}
