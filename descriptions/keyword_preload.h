// Keyword pre-load: the whole keyword file copied into the virtual-memory
// store at start-up, with an index from file serial number to the file's
// keyword records, so that re-indexing needs no filebase search per file.
//
// Stored compactly, so that a million files with five keywords each fit in
// some 35 MB: a keyword record is 4 bytes (the number of its keyword text in
// a table of distinct texts), kept in the order read; the records that
// follow each other with one serial, subject and area form a run of 13
// bytes. A file whose records were added together (the usual case) is one
// run; a file whose records lie apart in FILEKEY.DAT has one run per piece.
// After the load the runs are sorted by serial, then by their place in the
// file, and a file's records are found by a binary search.
#pragma once
#include <cstdint>
#include <vector>

#include "descriptions/keyword_reader.h"

#include "support/vm_store.h"

// One run of keyword records: the file serial, the subject and area its
// records share, the number of its first record in KeywordArray and how
// many records follow from there.
#pragma pack(push, 1)
struct FileKeywordEntry {
  int32_t serial;
  int16_t subject;
  int16_t area;
  uint32_t first;
  uint8_t count;
};
#pragma pack(pop)
static_assert(sizeof(FileKeywordEntry) == 13, "run is 13 bytes");

// The pre-loaded keyword file, owned by the run and handed to the keyword
// steps (KeywordSettings::preloaded). It must not move once configured: the
// arrays use its buffers, and the store keeps its reader's buffer.
struct PreloadedKeywords {
  VmArray keywords;  // the keyword records: one 4-byte text number each, in the order read
  VmArray texts;     // the distinct keyword texts: the 15 keyword bytes of a 23-byte slot
  VmArray runs;      // the runs (FileKeywordEntry), sorted by serial and place after the load
  unsigned char keyword_buffer[2048];  // caller buffers handed to the store
  unsigned char entry_buffer[2048];
  KeywordReader reader = {};          // the load's reader; its buffer stays the store's current image
  unsigned keyword_limit = 0;         // the records one file may have
  uint32_t file_count = 0;            // distinct serials among the runs, counted after the load
  std::vector<uint32_t> text_hash;    // open addressing over texts: text numbers, 0 = empty; only while loading
  int32_t row_serial = 0;             // the serial of the last record read
  unsigned row_count = 0;             //   and how many of its records came in a row

  PreloadedKeywords() = default;
  PreloadedKeywords(const PreloadedKeywords&) = delete;
  PreloadedKeywords& operator=(const PreloadedKeywords&) = delete;
  // Releases the arrays and the reader's buffer for long records.
  ~PreloadedKeywords();
};

// Configures the arrays empty (start-up, after the filebase opens); a file
// may have up to max_keywords keyword records.
void keyword_arrays_init(PreloadedKeywords& preload, int max_keywords);

// Order of runs by serial: the sign of entry serial minus key serial.
int compare_file_serials(const void* entry, const void* key);

// Loads every FILEKEY record into the arrays and reports the largest
// keyword count of a file. False, with the message shown, when a file has
// more than the max_keywords given to keyword_arrays_init: at the record
// that goes over when the file's records lie together, after the load
// otherwise; the run then ends.
bool preload_keyword_file(PreloadedKeywords& preload);

// Number of files (distinct serials) pre-loaded.
uint32_t preloaded_file_count(const PreloadedKeywords& preload);

// Calls visit with the 23-byte slot of each pre-loaded keyword record of
// serial, from the last read to the first; returns how many there were.
unsigned visit_preloaded_keywords(PreloadedKeywords& preload, int32_t serial,
                                  void (*visit)(const unsigned char* slot, void* context), void* context);
