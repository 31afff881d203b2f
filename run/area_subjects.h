// The subjects of an area that hold file records, found through the FILES
// index "sub_idx", so that an area of many empty subjects costs no more
// than its records do.
#pragma once
#include <cstdint>
#include <vector>

// The subjects from 1 to subject_count that have at least one record of
// area, in ascending order. buffer (the walk's record buffer, at least the
// fixed part long) receives the records the search meets. The search steps
// from one subject present in the index to the next, so it costs a few
// index searches per subject that has records (of any area), however large
// subject_count is.
std::vector<int16_t> subjects_with_records(int16_t area, int subject_count, unsigned char* buffer);
