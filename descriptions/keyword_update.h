// The keyword records (FILEKEY) of one file: collecting them, bringing them
// into line with a new set of words, and removing them all.
#pragma once
#include <cstdint>

#include "descriptions/keyword_preload.h"
#include "store/filebase_record.h"
#include "support/list.h"

// One keyword record as read or to be written: the 8-byte fixed part
// (subject, area, serial), then 15 keyword bytes zero-filled behind the NUL.
// A record whose keyword is longer than 14 characters is held by its first
// 23 bytes: its keyword bytes then carry no NUL.
struct KeywordSlot {
  unsigned char bytes[KR_SLOT];
};
static_assert(sizeof(KeywordSlot) == KR_SLOT, "KeywordSlot is 23 bytes");

// An element of the list of a file's stored keywords: the record's 23-byte
// slot, then the position of the record in FILEKEY (4 bytes, 0 when not
// known), so that a stale one is deleted where it lies.
constexpr unsigned KEYWORD_ENTRY = KR_SLOT + 4;

// Zeroes slot and sets its fixed part from a FileRecord image's subject,
// area and serial.
void keyword_slot_from_record(KeywordSlot* slot, const unsigned char* file_record);

// Sets up existing (KEYWORD_ENTRY elements, compare_keyword_slots) and new_keywords
// (strings, compare_keyword_prefix) as empty lists for one file record.
void keyword_lists_init(List* existing, List* new_keywords);

// Byte-wise compare of the keyword parts of two slots (fixed parts ignored).
int compare_keyword_slots(const void* a, const void* b);

// How the run reads and writes keyword records.
struct KeywordSettings {
  bool safe_mode = false;  // decide, but write nothing
  PreloadedKeywords* preloaded = nullptr;  // a file's records come from this pre-loaded copy
  List* exclusions = nullptr;              // words that never become keywords (KEYWORDS.XCL)
};

// What a keyword update or delete did to one file's records.
struct KeywordOutcome {
  bool changed = false;       // records changed (or would have, in safe mode)
  bool write_failed = false;  // a delete or an add was refused
};

// Appends to existing a slot for every keyword record of serial, from the
// filebase or, when preloaded, from the pre-loaded copy. Ends the run when
// memory runs out.
void load_file_keywords(List* existing, int32_t serial, PreloadedKeywords* preloaded);

// Brings the file's keyword records into line with new_keywords: deletes the
// unwanted ones (removing their slots from existing), adds the missing
// words with the fixed part of tmpl. Writes nothing in safe mode. Failures
// go to the status field, console and log.
KeywordOutcome update_file_keywords(List* new_keywords, List* existing, const KeywordSlot* tmpl,
                                    const KeywordSettings& settings);

// Deletes every keyword record of serial; a refused delete is logged and
// ends the deletes (the record's update is failed as a whole). Writes
// nothing in safe mode.
KeywordOutcome delete_file_keywords(int32_t serial, const KeywordSettings& settings);
