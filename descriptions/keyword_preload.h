// Keyword pre-load: the whole keyword file copied into the virtual-memory
// store at start-up, with an index from file serial number to the file's
// keyword records, so that re-indexing needs no filebase search per file.
#pragma once
#include <cstdint>

#include "support/vm_store.h"

// One entry per file serial number: the tree links, the serial, the number
// of keyword records loaded, then max_keywords element ids of KeywordArray
// (4 bytes each, unaligned).
#pragma pack(push, 1)
struct FileKeywordEntry {
  TreeLinks links;
  int32_t serial;
  uint8_t count;
  // keyword_elements follow
};
#pragma pack(pop)
const unsigned FILE_KEYWORD_ENTRY_HEAD = 15;
static_assert(sizeof(FileKeywordEntry) == FILE_KEYWORD_ENTRY_HEAD, "entry head is 15 bytes");

// Copies of the keyword records (23 bytes each), in the order read.
extern VmArray KeywordArray;
// The per-file entries, indexed by serial number.
extern VmArray FileKeywordArray;
extern VmIndex FileKeywordIndex;
extern VmId FileKeywordRoot;

// Configures both arrays empty and the index with an empty root; an entry
// holds max_keywords ids (none when not positive). Start-up, after the
// filebase opens.
void keyword_arrays_init(int max_keywords);

// Index order of entries: the sign of entry serial minus key serial.
int compare_file_serials(const void* entry, const void* key);

// Loads every FILEKEY record into the arrays and reports the largest
// keyword count of a file; ends the run (exit status 1) when a file has more
// records than an entry holds.
void preload_keyword_file();

// The element ids (unaligned, 4 bytes each) of serial's pre-loaded keyword
// records and their number in *count; null with *count 0 when it has none.
const unsigned char* preloaded_file_keywords(int32_t serial, unsigned* count);
