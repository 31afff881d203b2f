// Keyword pre-load: the whole keyword file copied into the virtual-memory
// store at start-up, with an index from file serial number to the file's
// keyword records, so that re-indexing needs no filebase search per file.
//
// Stored compactly, so that a million files with five keywords each fit in
// some 70 MB: a keyword record is 8 bytes (the number of its text in a table
// of distinct texts, and the element id of the file's record read before
// it), and a file's entry holds its newest record and the subject and area
// its records share; only a record whose subject or area differ from its
// file's first record keeps its own in the text table.
#pragma once
#include <cstdint>

#include "support/vm_store.h"

// One entry per file serial number: the tree links, the serial, the number
// of keyword records loaded, the subject and area of the file's first
// record, and the element id of its last record read (its records are
// chained from the last to the first).
#pragma pack(push, 1)
struct FileKeywordEntry {
  TreeLinks links;
  int32_t serial;
  uint8_t count;
  int16_t subject;
  int16_t area;
  VmId last;
};

// One keyword record in KeywordArray: its text and the file's record before it.
struct PreloadedKeyword {
  uint32_t text;      // number in the text table; OWN_FIXED_PART set: the text holds its subject and area
  VmId previous;      // the file's record read before this one, VM_NONE for its first
};
#pragma pack(pop)
static_assert(sizeof(FileKeywordEntry) == 23, "entry is 23 bytes");
static_assert(sizeof(PreloadedKeyword) == 8, "keyword record is 8 bytes");

// Set in PreloadedKeyword::text when the record's subject and area are not
// its file's.
const uint32_t OWN_FIXED_PART = 0x80000000u;

// The keyword records (PreloadedKeyword), in the order read.
extern VmArray KeywordArray;
// The distinct texts: subject and area (zero unless OWN_FIXED_PART), then
// the 15 keyword bytes of a 23-byte slot.
extern VmArray KeywordTextArray;
// The per-file entries, indexed by serial number.
extern VmArray FileKeywordArray;
extern VmIndex FileKeywordIndex;
extern VmId FileKeywordRoot;

// Configures the arrays empty and the index with an empty root (start-up,
// after the filebase opens); a file may have fewer than max_keywords keyword
// records.
void keyword_arrays_init(int max_keywords);

// Index order of entries: the sign of entry serial minus key serial.
int compare_file_serials(const void* entry, const void* key);

// Loads every FILEKEY record into the arrays and reports the largest
// keyword count of a file; ends the run (exit status 1) when a file has more
// than the max_keywords given to keyword_arrays_init.
void preload_keyword_file();

// Calls visit with the 23-byte slot of each pre-loaded keyword record of
// serial, from the last read to the first; returns how many there were.
unsigned visit_preloaded_keywords(int32_t serial, void (*visit)(const unsigned char* slot, void* context),
                                  void* context);
