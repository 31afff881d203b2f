// The verification driver: the walk over the file records of one area,
// subject by subject, with one console line per record and one log line per
// record that needed attention.
#pragma once
#include <cstdint>
#include <vector>

#include "location/directory_list.h"
#include "run/area_plan.h"

// Walks subject_list for area; returns after the last subject. list is the
// run's directory list, rebuilt at most once when it may have missed a file.
void verify_area(int16_t area, DirectoryListState& list);

// Walks every area of the plan in its order, each with its subjects (put
// into subject_list) and its own counts in the summary, then warns about the
// directories that held records back and commits the filebase.
void verify_areas(const std::vector<AreaPlan>& plan, DirectoryListState& list);

// The steps for the record that the set read has just delivered into
// record_state.read_buffer.
void verify_record(DirectoryListState& list);
