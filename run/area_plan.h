// The areas a run verifies, in walk order, each with the subjects to walk:
// one area (/A or the dialogue), an /A list, or every area (--all-areas).
#pragma once
#include <cstdint>
#include <vector>

struct AreaPlan {
  int16_t area;
  std::vector<int16_t> subjects;  // the subjects named, in walk order; none: all of the area's
  int subject_count = 0;          // with none named: the area has subjects 1 to subject_count
};

// What ZANBBS.CNF and FORUM.DAT say about the areas.
struct HostAreas {
  int16_t area0_subjects = 0;
  uint16_t forum_count = 0;
  const unsigned char* forum_data = nullptr;  // forum_count FORUM.DAT records
};

// The subject count of an area: area0_subjects for area 0, else that of its
// FORUM.DAT record (0 for a negative count); -1 for an area without a record.
int area_subject_count(int area, const HostAreas& host);

// Every area that has subjects, in number order: area 0 when ZANBBS.CNF
// gives it subjects, then each FORUM.DAT area with a subject count above 0.
std::vector<int16_t> defined_areas(const HostAreas& host);

// The plan of a run. areas are the areas asked for (one or more, already
// resolved from --all-areas); subjects the subjects named (/S or the
// dialogue), which only a one-area run may have. An area walked with all
// its subjects gets their count (the walk looks only at those that hold
// records) and must exist: otherwise "Area %i does not exist." ends the run
// with code 2, before anything is written.
std::vector<AreaPlan> plan_areas(const std::vector<int16_t>& areas, const std::vector<int16_t>& subjects,
                                 const HostAreas& host);
