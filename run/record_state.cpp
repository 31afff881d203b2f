/*
 * Derives what is wanted of each record from the run settings and its exclusion flags, and resets
 * a RecordState between records.
 */
#include "run/record_state.h"

#include <cstring>

#include "location/exclude_file.h"

RecordWants record_wants(const RunSettings& s, uint8_t flags) {
  RecordWants w;
  // Each want needs its switch on and its exclusion bit off. For example, word_wrap set with
  // EXCL_WRAP in flags gives wrap false.
  w.wrap = s.word_wrap && !(flags & EXCL_WRAP);
  w.diz = s.extract_diz && !(flags & EXCL_DIZ);
  w.keywords = s.reindex_keywords && !(flags & EXCL_KEYWORDS);
  w.date = s.update_date && !(flags & EXCL_DATE);
  w.size = s.update_size && !(flags & EXCL_SIZE);
  // One excluded with L is never OFFLINE or deleted: it stays.
  w.purge = s.purge_offline && !(flags & EXCL_LOST);
  return w;
}

void record_state_clear(RecordState& rs) {
  rs.excl_flags = 0;
  rs.wants = RecordWants();
  rs.line_count = 0;
  rs.zip_summary[0] = 0;
  rs.line_head[0] = 0;
  rs.outcome = RecordOutcome();
  std::memset(rs.working_copy, 0, FR_BUFFER);
  // Only the bytes after FR_FIXED are zeroed, so the fixed part that the read delivered survives.
  std::memset(rs.read_buffer + FR_FIXED, 0, FR_BUFFER - FR_FIXED);
}
