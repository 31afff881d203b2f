// The verification driver: the walk over the file records of one area,
// subject by subject, with one console line per record and one log line per
// record that needed attention.
#pragma once
#include <cstdint>
#include <vector>

#include "location/directory_list.h"
#include "run/area_plan.h"
#include "run/record_state.h"
#include "run/record_warnings.h"
#include "run/run_settings.h"

// The walk's state, passed to every step: the run's settings, the record
// at work, the run's exclusions, the run's
// directory list (rebuilt at most once when it may have missed a file), and
// the drives already warned about as unavailable (one warning per drive).
struct Walk {
  const RunSettings& settings;
  RecordState record;
  DirectoryListState& list;
  ExcludeTable& exclude;  // the exclude file's entries, and the file lines are added to
  bool drive_warned[26];
  WalkWarnings warnings;  // what was warned about once, and the directories that held records back
};

// Walks the subjects of area in their order; returns after the last one.
void verify_area(int16_t area, const std::vector<int16_t>& subjects, Walk& walk);

// Walks every area of the plan in its order, each with its subjects and its
// own counts in the summary, by the run's settings, then warns about the
// directories that held records back and commits the filebase.
void verify_areas(const std::vector<AreaPlan>& plan, const RunSettings& settings, DirectoryListState& list,
                  ExcludeTable& exclude);

// The steps for the record that the set read has just delivered into
// walk.record.read_buffer; its outcome tells what was decided and done.
void verify_record(Walk& walk);
