// Keyword records of one file: load, update with as few writes as possible,
// and delete.
#include "descriptions/keyword_update.h"

#include <cstring>
#include <vector>

#include "descriptions/keyword_preload.h"
#include "descriptions/keyword_reader.h"
#include "descriptions/keyword_split.h"
#include "store/filebase_schema.h"
#include "store/isam.h"
#include "support/console.h"

namespace {

// The engine keeps pointing at the buffers of the last read or add, so they
// live as long as the program.
KeywordReader reader;
KeywordSlot add_slot;

const char* slot_keyword(const unsigned char* slot) {
  return reinterpret_cast<const char*>(slot + KR_KEYWORD);
}

// Appends the slot with the FILEKEY position of its record (0: unknown).
void append_slot(List* existing, const unsigned char* slot, uint32_t position) {
  unsigned char entry[KEYWORD_ENTRY];
  memcpy(entry, slot, KR_SLOT);
  put_le32(entry + KR_SLOT, position);
  if (!list_append(existing, entry)) out_of_memory_exit();
}

uint32_t entry_position(const unsigned char* entry) { return le32(entry + KR_SLOT); }

// True when a stored record with keyword is the one the slot stands for: the
// same keyword, or for an over-long slot an unwanted over-long keyword that
// begins with the slot's 15 bytes.
bool record_matches_slot(const char* keyword, const unsigned char* slot, List* new_keywords) {
  if (!slot_keyword_is_long(slot)) return strcmp(keyword, slot_keyword(slot)) == 0;
  return strlen(keyword) > KR_SLOT - KR_KEYWORD - 1 &&
         memcmp(keyword, slot + KR_KEYWORD, KR_SLOT - KR_KEYWORD) == 0 &&
         !list_find(new_keywords, keyword);
}

// Deletes the current keyword record (read whole, keyword given) unless in
// safe mode; a refused delete goes to the status field and the log.
void delete_current(const char* keyword, const KeywordSettings& settings, KeywordOutcome& outcome) {
  outcome.changed = true;
  if (settings.safe_mode) return;
  int16_t code = isam_delete_var(filekey_datno);
  if (code != 0) {
    show_status("Error deleting keyword");
    outcome.write_failed = true;
    log_printf("\n     Error deleting keyword (%s).  Error code = %i.\n", keyword, code);
  }
}

// Makes the record of serial at position current through seq_idx (its
// exact key: serial, then the position) and reads it whole; its keyword,
// or null when no such record is there.
const char* read_record_at(int32_t serial, uint32_t position) {
  unsigned char key[8];
  put_i32(key, serial);
  put_be32(key + 4, position);
  if (isam_get_eq(seq_idx(), key, reader.slot, KR_SLOT) != 0) return nullptr;
  if (get_i32(reader.slot + KR_SERIAL) != serial) return nullptr;
  reader.position = position;
  return read_current_keyword(&reader);
}

// The stale slots not yet matched to a record, by their place in existing.
struct StaleSlot {
  unsigned position;  // in existing, from 1
  const unsigned char* slot;
  bool done;
};

// Deletes, in one walk over the file's keyword records, for each record the
// first stale slot not yet done that it stands for; marks those slots done
// (a refused delete too: it is reported, and the walk goes on).
void delete_in_one_walk(std::vector<StaleSlot>& stale, int32_t serial, List* new_keywords,
                        const KeywordSettings& settings, KeywordOutcome& outcome) {
  size_t left = 0;
  for (const StaleSlot& s : stale) left += s.done ? 0 : 1;
  for (int16_t e = first_file_keyword(&reader, serial); e == 0 && left > 0; e = next_file_keyword(&reader, serial)) {
    const char* keyword = read_current_keyword(&reader);
    if (!keyword) continue;
    for (StaleSlot& s : stale) {
      if (s.done || !record_matches_slot(keyword, s.slot, new_keywords)) continue;
      s.done = true;
      left--;
      delete_current(keyword, settings, outcome);
      break;
    }
  }
}

// True when existing holds a slot with the keyword of slot.
bool holds_slot(List* existing, const KeywordSlot* slot) {
  for (ListNode* n = existing->head; n; n = n->next)
    if (compare_keyword_slots(list_node_data(n), slot->bytes) == 0) return true;
  return false;
}

}  // namespace

void keyword_slot_from_record(KeywordSlot* slot, const unsigned char* file_record) {
  memset(slot->bytes, 0, sizeof slot->bytes);
  memcpy(slot->bytes + KR_SUBJECT, file_record + FR_SUBJECT, 2);
  memcpy(slot->bytes + KR_AREA, file_record + FR_AREA, 2);
  memcpy(slot->bytes + KR_SERIAL, file_record + FR_SERIAL, 4);
}

void keyword_lists_init(List* existing, List* new_keywords) {
  list_init(existing, KEYWORD_ENTRY);
  list_set_compare(existing, compare_keyword_slots);
  list_init_strings(new_keywords, &list_string_ops);
  list_set_compare(new_keywords, compare_keyword_prefix);
}

int compare_keyword_slots(const void* a, const void* b) {
  return strncmp(slot_keyword(static_cast<const unsigned char*>(a)),
                 slot_keyword(static_cast<const unsigned char*>(b)), KR_SLOT - KR_KEYWORD);
}

void load_file_keywords(List* existing, int32_t serial, PreloadedKeywords* preloaded) {
  if (preloaded) {
    // From the last record read to the first, as the pre-load chains them.
    visit_preloaded_keywords(
        *preloaded, serial,
        [](const unsigned char* slot, void* list) { append_slot(static_cast<List*>(list), slot, 0); }, existing);
    return;
  }
  for (int16_t e = first_file_keyword(&reader, serial); e == 0; e = next_file_keyword(&reader, serial))
    if (read_current_keyword(&reader)) append_slot(existing, reader.slot, reader.position);
}

KeywordOutcome update_file_keywords(List* new_keywords, List* existing, const KeywordSlot* tmpl,
                                    const KeywordSettings& settings) {
  KeywordOutcome outcome;
  int32_t serial = get_i32(tmpl->bytes + KR_SERIAL);

  // Deletion pass: every stored keyword that is no longer wanted goes. A
  // slot loaded from the filebase knows its record's position, so its
  // record is deleted where it lies; the others (pre-loaded, or a record
  // that is no longer where it was) share one walk over the file's records.
  list_set_compare(new_keywords, compare_keyword_exact);
  list_set_compare(existing, compare_keyword_slots);
  std::vector<StaleSlot> stale;
  unsigned position = 1;
  for (ListNode* n = existing->head; n; n = n->next, ++position) {
    const unsigned char* slot = static_cast<const unsigned char*>(list_node_data(n));
    if (slot_keyword_is_long(slot) || !list_find(new_keywords, slot_keyword(slot)))
      stale.push_back(StaleSlot{position, slot, false});
  }
  for (StaleSlot& s : stale) {
    uint32_t at = entry_position(s.slot);
    if (at == 0) continue;
    const char* keyword = read_record_at(serial, at);
    if (!keyword || !record_matches_slot(keyword, s.slot, new_keywords)) continue;
    s.done = true;
    delete_current(keyword, settings, outcome);
  }
  delete_in_one_walk(stale, serial, new_keywords, settings, outcome);
  for (auto s = stale.rbegin(); s != stale.rend(); ++s)
    if (s->done) {
      list_goto(existing, s->position);
      list_remove_current(existing, nullptr);
    }

  // Addition pass: every word not stored yet is added.
  for (ListNode* n = new_keywords->head; n; n = n->next) {
    const char* word = static_cast<const char*>(list_node_data(n));
    size_t length = strlen(word);
    if (length > static_cast<size_t>(KEYWORD_MAX)) continue;  // no room in a record of this program
    memcpy(add_slot.bytes, tmpl->bytes, KR_FIXED);
    memset(add_slot.bytes + KR_KEYWORD, 0, KR_SLOT - KR_KEYWORD);
    memcpy(add_slot.bytes + KR_KEYWORD, word, length);
    if (holds_slot(existing, &add_slot)) continue;
    outcome.changed = true;
    if (settings.safe_mode) continue;
    int16_t code = isam_add_var(filekey_datno, add_slot.bytes, static_cast<uint16_t>(KR_FIXED + length + 1));
    if (code != 0) {
      console_printf("\nError adding new keyword.  Skipping...");
      outcome.write_failed = true;
      log_printf("\n     Error adding new keyword (%s).  Error code = %i.\n", word, code);
    }
  }
  return outcome;
}

KeywordOutcome delete_file_keywords(int32_t serial, const KeywordSettings& settings) {
  KeywordOutcome outcome;
  if (settings.safe_mode) return outcome;
  for (int16_t e = first_file_keyword(&reader, serial); e == 0; e = next_file_keyword(&reader, serial))
    if (const char* keyword = read_current_keyword(&reader)) {
      int16_t code = isam_delete_var(filekey_datno);
      if (code != 0) {
        // The record's update is failed and undone as a whole; the engine
        // stands where it stood before it, so the walk stops here.
        log_printf("\n     Error deleting keyword (%s).  Error code = %i.\n", keyword, code);
        outcome.write_failed = true;
        break;
      }
    }
  return outcome;
}
