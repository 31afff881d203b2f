// One record of the walk: its buffers, what is wanted of it, and what was
// decided. The walk owns one and passes it to every step of the record.
#pragma once
#include <cstdint>

#include "run/record_outcome.h"
#include "run/run_settings.h"
#include "store/filebase_record.h"

// What the run wants of a record once its exclusions are known: decided
// once per record, before any step, and read by every step that acts on it.
struct RecordWants {
  bool wrap = false;      // reformat the description (/W, not EXCL_WRAP)
  bool diz = false;       // take FILE_ID.DIZ (/E, not EXCL_DIZ)
  bool keywords = false;  // rebuild the keywords (/Y, not EXCL_KEYWORDS)
  bool date = false;      // the upload date follows the file's (/D, not EXCL_DATE)
  bool size = false;      // the size follows the file's (/Z, not EXCL_SIZE)
  bool purge = false;     // an OFFLINE record is deleted (--purge-offline, not EXCL_LOST)
};

struct RecordState {
  unsigned char read_buffer[FR_BUFFER];   // the record exactly as read; the store's current image
  unsigned char working_copy[FR_BUFFER];  // the record being prepared; rewrites write this
  uint8_t excl_flags = 0;                 // exclusion flags of the record
  RecordWants wants;                      // what the run wants of it, after exclusions
  int line_count = 0;                     // lines of the last reformatting
  char zip_summary[80] = {};              // "Files: ..." summary line, empty when none
  char line_head[96] = {};                // its line head once formatted; empty before
  RecordOutcome outcome;                  // the verdict and what changes, filled as decided
};

// What the run's settings want of a record with these exclusion flags.
RecordWants record_wants(const RunSettings& settings, uint8_t excl_flags);

// Starts the next record: its outcome, wants, flags and texts cleared, all
// of working_copy and the variable part of read_buffer zeroed (the fixed
// part holds the record the set read delivered).
void record_state_clear(RecordState& rs);
