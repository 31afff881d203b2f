/*
 * Turns the areas asked for into walk plans, taking subject counts from area 0's setting or from
 * fixed-size FORUM.DAT records, and ends the run when an area to be walked whole has no record.
 */
#include "run/area_plan.h"

#include <cstdlib>

#include "run/exit_codes.h"
#include "store/filebase_record.h"
#include "support/console.h"

// Area n's record sits at offset (n-1)*FORUM_RECORD, so area 3 reads the third record; areas past
// forum_count give -1.
int area_subject_count(int area, const HostAreas& host) {
  int count;
  if (area == 0)
    count = host.area0_subjects;
  else if (area < 0 || area > host.forum_count || !host.forum_data)
    return -1;
  else
    count = get_i16(host.forum_data + static_cast<size_t>(area - 1) * FORUM_RECORD + FORUM_SUBJECT_COUNT);
  return count < 0 ? 0 : count;  // a negative count has no subjects
}

std::vector<int16_t> defined_areas(const HostAreas& host) {
  std::vector<int16_t> areas;
  // The 32767 bound keeps each area within int16_t when forum_count is larger.
  for (int area = 0; area <= host.forum_count && area <= 32767; area++)
    if (area_subject_count(area, host) > 0) areas.push_back(static_cast<int16_t>(area));
  return areas;
}

std::vector<AreaPlan> plan_areas(const std::vector<int16_t>& areas, const std::vector<int16_t>& subjects,
                                 const HostAreas& host) {
  std::vector<AreaPlan> plan;
  for (int16_t area : areas) {
    AreaPlan p{area, {}, 0};
    if (areas.size() == 1 && !subjects.empty()) {
      p.subjects = subjects;  // named subjects are walked as given, in any area
    } else {
      p.subject_count = area_subject_count(area, host);
      if (p.subject_count < 0) {
        console_error("\n\nArea %i does not exist.\n", area);
        std::exit(EXIT_BAD_SETUP);
      }
    }
    plan.push_back(p);
  }
  return plan;
}
