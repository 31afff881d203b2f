// Keyword pre-load into the virtual-memory store.
#include "descriptions/keyword_preload.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "descriptions/keyword_reader.h"
#include "store/filebase_record.h"
#include "store/filebase_schema.h"
#include "store/isam.h"
#include "support/console.h"

namespace {

// A run's 8-bit count cannot go past this; a file with more records has
// more runs.
const unsigned COUNT_LIMIT = 255;

// A text: the slot's 15 keyword bytes.
const unsigned TEXT_SIZE = KR_SLOT - KR_KEYWORD;

uint32_t hash_text(const unsigned char* text) {
  uint32_t h = 2166136261u;
  for (unsigned i = 0; i < TEXT_SIZE; i++) h = (h ^ text[i]) * 16777619u;
  return h;
}

void hash_insert(PreloadedKeywords& p, uint32_t number) {
  const unsigned char* text = static_cast<const unsigned char*>(vm_array_get(&p.texts, number, nullptr));
  size_t mask = p.text_hash.size() - 1;
  size_t at = hash_text(text) & mask;
  while (p.text_hash[at] != 0) at = (at + 1) & mask;
  p.text_hash[at] = number;
}

// The number of text in p.texts, added when new.
uint32_t intern_text(PreloadedKeywords& p, const unsigned char* text) {
  if ((p.texts.count + 1) * 2 > p.text_hash.size()) {
    p.text_hash.assign(p.text_hash.empty() ? 1024 : p.text_hash.size() * 2, 0);
    for (uint32_t n = 1; n <= p.texts.count; n++) hash_insert(p, n);
  }
  size_t mask = p.text_hash.size() - 1;
  for (size_t at = hash_text(text) & mask;; at = (at + 1) & mask) {
    uint32_t number = p.text_hash[at];
    if (number == 0) break;
    if (memcmp(vm_array_get(&p.texts, number, nullptr), text, TEXT_SIZE) == 0) return number;
  }
  memcpy(vm_array_add(&p.texts, TEXT_SIZE, nullptr, nullptr), text, TEXT_SIZE);
  hash_insert(p, p.texts.count);
  return p.texts.count;
}

// Says why the load stops; the caller ends it.
void too_many_keywords() {
  console_printf(
      "\nMaximum number of keywords per file exceeded.\n"
      "You won't be able to pre-load keywords.\n"
      "Please restart ZANCHK and do not ask for\n"
      "keywords to be pre-loaded.\n");
}

FileKeywordEntry* runs_of(const PreloadedKeywords& p) { return reinterpret_cast<FileKeywordEntry*>(p.runs.data); }

// Appends the keyword record in slot: its text number, and either one more
// record to the last run or a new run.
// False, with the message shown, when the file has more keywords than allowed.
bool file_keyword(PreloadedKeywords& p, const unsigned char* slot) {
  int32_t serial = get_i32(slot + KR_SERIAL);
  int16_t subject = get_i16(slot + KR_SUBJECT), area = get_i16(slot + KR_AREA);
  if (p.keywords.count == 0 || serial != p.row_serial) p.row_count = 0;
  p.row_serial = serial;
  if (++p.row_count > p.keyword_limit) {
    too_many_keywords();
    return false;
  }

  uint32_t text = intern_text(p, slot + KR_KEYWORD);
  memcpy(vm_array_add(&p.keywords, sizeof text, nullptr, nullptr), &text, sizeof text);
  uint32_t number = p.keywords.count;

  FileKeywordEntry* last = p.runs.count ? &runs_of(p)[p.runs.count - 1] : nullptr;
  if (last && last->serial == serial && last->subject == subject && last->area == area &&
      last->count < COUNT_LIMIT && last->first + last->count == number) {
    last->count++;
    vm_array_mark_dirty(&p.runs);
    return true;
  }
  FileKeywordEntry run = {serial, subject, area, number, 1};
  memcpy(vm_array_add(&p.runs, sizeof run, nullptr, nullptr), &run, sizeof run);
  return true;
}

bool run_before(const FileKeywordEntry& a, const FileKeywordEntry& b) {
  if (a.serial != b.serial) return a.serial < b.serial;
  return a.first < b.first;
}

}  // namespace

PreloadedKeywords::~PreloadedKeywords() {
  vm_array_release(&keywords);
  vm_array_release(&texts);
  vm_array_release(&runs);
  std::free(reader.record);
}

void keyword_arrays_init(PreloadedKeywords& p, int max_keywords) {
  p.keyword_limit = max_keywords < 0 ? 0 : static_cast<unsigned>(max_keywords);
  vm_array_init(&p.keywords);
  vm_array_configure(&p.keywords, p.keyword_buffer, sizeof p.keyword_buffer, sizeof(uint32_t));
  vm_array_init(&p.texts);
  vm_array_configure(&p.texts, nullptr, 0, TEXT_SIZE);
  p.text_hash.clear();
  vm_array_init(&p.runs);
  vm_array_configure(&p.runs, p.entry_buffer, sizeof p.entry_buffer, sizeof(FileKeywordEntry));
  p.file_count = 0;
  p.row_count = 0;
}

int compare_file_serials(const void* entry, const void* key) {
  int32_t a, b;
  memcpy(&a, static_cast<const unsigned char*>(entry) + offsetof(FileKeywordEntry, serial), sizeof a);
  memcpy(&b, static_cast<const unsigned char*>(key) + offsetof(FileKeywordEntry, serial), sizeof b);
  return a < b ? -1 : a > b ? 1 : 0;
}

bool preload_keyword_file(PreloadedKeywords& p) {
  console_printf("\nPre-loading keywords\n");
  long records = 0;
  uint32_t position = 0;
  for (int16_t e = isam_first(filekey_datno, p.reader.slot, KR_SLOT); e == 0;
       e = isam_next(filekey_datno, p.reader.slot, KR_SLOT)) {
    // The file is read front to back: a step that does not lead further
    // (a damaged piece chain) ends the load as the file's end would.
    uint32_t at = isam_current_position(filekey_datno);
    if (at <= position) break;
    position = at;
    if (!read_current_keyword(&p.reader)) continue;
    if (!file_keyword(p, p.reader.slot)) return false;
    if (++records % 25 == 0) console_progress("\r%li", records);
  }
  // The table is only searched while loading.
  std::vector<uint32_t>().swap(p.text_hash);

  // A file's runs side by side, in the order read; a file whose records lay
  // apart is checked against the limit here.
  FileKeywordEntry* run = runs_of(p);
  uint32_t run_count = p.runs.count;
  if (run_count) std::sort(run, run + run_count, run_before);
  p.file_count = 0;
  for (uint32_t i = 0, total = 0; i < run_count; i++) {
    if (i == 0 || run[i].serial != run[i - 1].serial) p.file_count++, total = 0;
    total += run[i].count;
    if (total > p.keyword_limit) {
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

uint32_t preloaded_file_count(const PreloadedKeywords& p) { return p.file_count; }

unsigned visit_preloaded_keywords(PreloadedKeywords& p, int32_t serial,
                                  void (*visit)(const unsigned char* slot, void* context), void* context) {
  if (p.runs.element_size != sizeof(FileKeywordEntry) || p.runs.count == 0) return 0;
  const FileKeywordEntry* begin = runs_of(p);
  const FileKeywordEntry* end = begin + p.runs.count;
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
      const void* stored = vm_array_get(&p.keywords, number, nullptr);
      if (!stored) return visited;
      uint32_t text_number;
      memcpy(&text_number, stored, sizeof text_number);
      const void* text = vm_array_get(&p.texts, text_number, nullptr);
      if (!text) return visited;
      memcpy(slot + KR_KEYWORD, text, TEXT_SIZE);
      ++visited;
      visit(slot, context);
    }
  }
  return visited;
}
