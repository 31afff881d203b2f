// The driver's per-record state, shared by the verification driver and its
// description and keyword steps.
#pragma once
#include <cstdint>
#include "run/record_outcome.h"
#include "store/filebase_record.h"

struct RecordState {
  unsigned char read_buffer[FR_BUFFER];   // the record exactly as read; the store's current image
  unsigned char working_copy[FR_BUFFER];  // the record being prepared; rewrites write this
  bool moved_flag;        // file found in another directory ("LOC")
  bool diz_applied;       // description and keywords taken from FILE_ID.DIZ ("DIZ")
  uint8_t excl_flags;     // exclusion flags of the record
  int line_count;         // lines of the last reformatting
  char zip_summary[80];   // "Files: ..." summary line, empty when none
  RecordOutcome outcome;  // the verdict and what changes, made once per record
};

extern RecordState record_state;

// Set when the record's keyword records changed (or would have, in safe mode).
extern int keywords_changed;
