// Walking and reading FILEKEY records of any keyword length. The reader's
// buffers are the engine's current image between calls, so a reader must
// outlive the walk it serves (the users keep theirs static).
#pragma once
#include <cstdint>

#include "store/filebase_record.h"

struct KeywordReader {
  unsigned char slot[KR_SLOT + 1];  // fixed part and first 15 keyword bytes; always terminated
  unsigned char* record;            // a whole over-long record, grown as needed
  unsigned record_size;             // bytes allocated at record
  uint32_t position;                // FILEKEY position of the record reached last
};

// Positions on the first keyword record of serial (seq_idx); 0 when found.
int16_t first_file_keyword(KeywordReader* reader, int32_t serial);

// Steps to the next keyword record of serial (seq_idx); 0 when found. A
// file's records lie in seq_idx by ascending position, so a step that does
// not land further on (a damaged index, or an engine set back after a failed
// update) ends the walk as its end would.
int16_t next_file_keyword(KeywordReader* reader, int32_t serial);

// Reads the current FILEKEY record in full: reader->slot gets its first 23
// bytes; returns its NUL-terminated keyword, or null when it cannot be read.
// Ends the run when memory for an over-long record runs out.
const char* read_current_keyword(KeywordReader* reader);

// True when a slot holds an over-long keyword (no NUL in its keyword bytes).
bool slot_keyword_is_long(const unsigned char* slot);
