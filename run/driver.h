// The verification driver: the walk over the file records of one area,
// subject by subject, with one console line per record and one log line per
// record that needed attention.
#pragma once

// Walks subject_list for run_options.area; returns after the last subject.
void verify_area();

// The steps for the record that the set read has just delivered into
// record_state.read_buffer.
void verify_record();
