// Keyword pre-load into the virtual-memory store.
#include "descriptions/keyword_preload.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "descriptions/keyword_reader.h"
#include "support/console.h"
#include "store/filebase_record.h"
#include "store/filebase_schema.h"
#include "store/isam.h"

VmArray KeywordArray;
VmArray KeywordTextArray;
VmArray FileKeywordArray;

namespace {

// Caller buffers handed to the store.
unsigned char keyword_buffer[2048];
unsigned char entry_buffer[2048];

// The reader's buffers stay the engine's current image after the load.
KeywordReader reader;

// A run's 8-bit count cannot go past this; a file with more records has
// more runs.
const unsigned COUNT_LIMIT = 255;

// The records one file may have.
unsigned keyword_limit = 0;

// Distinct serials among the runs, counted after the load.
uint32_t file_count = 0;

// A text: the slot's 15 keyword bytes.
const unsigned TEXT_SIZE = KR_SLOT - KR_KEYWORD;

// Open-addressing hash over KeywordTextArray: text numbers, 0 = empty.
std::vector<uint32_t> text_hash;

// The serial of the last record read and how many records of it came in a
// row; a file whose records lie together is checked against the limit as
// they are read.
int32_t row_serial = 0;
unsigned row_count = 0;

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
  memcpy(vm_array_add(&KeywordTextArray, TEXT_SIZE, nullptr, nullptr), text, TEXT_SIZE);
  hash_insert(KeywordTextArray.count);
  return KeywordTextArray.count;
}

// Says why the load stops; the caller ends it.
void too_many_keywords() {
  console_printf(
      "\nMaximum number of keywords per file exceeded.\n"
      "You won't be able to pre-load keywords.\n"
      "Please restart ZANCHK and do not ask for\n"
      "keywords to be pre-loaded.\n");
}

FileKeywordEntry* runs() { return reinterpret_cast<FileKeywordEntry*>(FileKeywordArray.data); }

// Appends the keyword record in slot: its text number, and either one more
// record to the last run or a new run.
// False, with the message shown, when the file has more keywords than allowed.
bool file_keyword(const unsigned char* slot) {
  int32_t serial = get_i32(slot + KR_SERIAL);
  int16_t subject = get_i16(slot + KR_SUBJECT), area = get_i16(slot + KR_AREA);
  if (KeywordArray.count == 0 || serial != row_serial) row_count = 0;
  row_serial = serial;
  if (++row_count > keyword_limit) {
    too_many_keywords();
    return false;
  }

  uint32_t text = intern_text(slot + KR_KEYWORD);
  memcpy(vm_array_add(&KeywordArray, sizeof text, nullptr, nullptr), &text, sizeof text);
  uint32_t number = KeywordArray.count;

  FileKeywordEntry* last = FileKeywordArray.count ? &runs()[FileKeywordArray.count - 1] : nullptr;
  if (last && last->serial == serial && last->subject == subject && last->area == area &&
      last->count < COUNT_LIMIT && last->first + last->count == number) {
    last->count++;
    vm_array_mark_dirty(&FileKeywordArray);
    return true;
  }
  FileKeywordEntry run = {serial, subject, area, number, 1};
  memcpy(vm_array_add(&FileKeywordArray, sizeof run, nullptr, nullptr), &run, sizeof run);
  return true;
}

bool run_before(const FileKeywordEntry& a, const FileKeywordEntry& b) {
  if (a.serial != b.serial) return a.serial < b.serial;
  return a.first < b.first;
}

}  // namespace

void keyword_arrays_init(int max_keywords) {
  keyword_limit = max_keywords < 0 ? 0 : static_cast<unsigned>(max_keywords);
  vm_array_init(&KeywordArray);
  vm_array_configure(&KeywordArray, keyword_buffer, sizeof keyword_buffer, sizeof(uint32_t));
  vm_array_init(&KeywordTextArray);
  vm_array_configure(&KeywordTextArray, nullptr, 0, TEXT_SIZE);
  text_hash.clear();
  vm_array_init(&FileKeywordArray);
  vm_array_configure(&FileKeywordArray, entry_buffer, sizeof entry_buffer, sizeof(FileKeywordEntry));
  file_count = 0;
  row_count = 0;
}

int compare_file_serials(const void* entry, const void* key) {
  int32_t a, b;
  memcpy(&a, static_cast<const unsigned char*>(entry) + offsetof(FileKeywordEntry, serial), sizeof a);
  memcpy(&b, static_cast<const unsigned char*>(key) + offsetof(FileKeywordEntry, serial), sizeof b);
  return a < b ? -1 : a > b ? 1 : 0;
}

bool preload_keyword_file() {
  console_printf("\nPre-loading keywords\n");
  long records = 0;
  uint32_t position = 0;
  for (int16_t e = isam_first(filekey_datno, reader.slot, KR_SLOT); e == 0;
       e = isam_next(filekey_datno, reader.slot, KR_SLOT)) {
    // The file is read front to back: a step that does not lead further
    // (a damaged piece chain) ends the load as the file's end would.
    uint32_t at = isam_current_position(filekey_datno);
    if (at <= position) break;
    position = at;
    if (!read_current_keyword(&reader)) continue;
    if (!file_keyword(reader.slot)) return false;
    if (++records % 25 == 0) console_progress("\r%li", records);
  }
  // The table is only searched while loading.
  std::vector<uint32_t>().swap(text_hash);

  // A file's runs side by side, in the order read; a file whose records lay
  // apart is checked against the limit here.
  FileKeywordEntry* run = runs();
  uint32_t run_count = FileKeywordArray.count;
  if (run_count) std::sort(run, run + run_count, run_before);
  file_count = 0;
  for (uint32_t i = 0, total = 0; i < run_count; i++) {
    if (i == 0 || run[i].serial != run[i - 1].serial) file_count++, total = 0;
    total += run[i].count;
    if (total > keyword_limit) {
      too_many_keywords();
      return false;
    }
  }

  console_printf("\nFinding maximum keywords per file...\n");
  unsigned largest = 0;
  uint32_t file = 0;
  for (uint32_t i = 0, total = 0; i < run_count; i++) {
    if (i == 0 || run[i].serial != run[i - 1].serial) {
      total = 0;
      console_progress("\r%li", static_cast<long>(++file));
    }
    total += run[i].count;
    largest = std::max(largest, total);
  }
  console_printf("\nThe actual maximum keywords per file is %i.\n", static_cast<int>(largest));
  return true;
}

uint32_t preloaded_file_count() { return file_count; }

unsigned visit_preloaded_keywords(int32_t serial, void (*visit)(const unsigned char* slot, void* context),
                                  void* context) {
  if (FileKeywordArray.element_size != sizeof(FileKeywordEntry) || FileKeywordArray.count == 0) return 0;
  const FileKeywordEntry* begin = runs();
  const FileKeywordEntry* end = begin + FileKeywordArray.count;
  // The file's runs lie from the first run not below serial to the first above it.
  const FileKeywordEntry* low =
      std::partition_point(begin, end, [serial](const FileKeywordEntry& r) { return r.serial < serial; });
  const FileKeywordEntry* high =
      std::partition_point(low, end, [serial](const FileKeywordEntry& r) { return r.serial == serial; });
  unsigned visited = 0;
  unsigned char slot[KR_SLOT];
  put_i32(slot + KR_SERIAL, serial);
  for (const FileKeywordEntry* r = high; r != low;) {
    --r;
    put_i16(slot + KR_SUBJECT, r->subject);
    put_i16(slot + KR_AREA, r->area);
    for (uint32_t number = r->first + r->count; number-- > r->first;) {
      const void* stored = vm_array_get(&KeywordArray, number, nullptr);
      if (!stored) return visited;
      uint32_t text_number;
      memcpy(&text_number, stored, sizeof text_number);
      const void* text = vm_array_get(&KeywordTextArray, text_number, nullptr);
      if (!text) return visited;
      memcpy(slot + KR_KEYWORD, text, TEXT_SIZE);
      ++visited;
      visit(slot, context);
    }
  }
  return visited;
}
