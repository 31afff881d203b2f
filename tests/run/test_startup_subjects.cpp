#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/area_plan.h"
#include "store/filebase_record.h"

namespace {

// FORUM.DAT records with the given subject counts.
std::vector<unsigned char> forums(const std::vector<int>& counts) {
  std::vector<unsigned char> data(counts.size() * FORUM_RECORD, 0xEE);
  for (size_t i = 0; i < counts.size(); i++)
    put_i16(&data[i * FORUM_RECORD + FORUM_SUBJECT_COUNT], static_cast<int16_t>(counts[i]));
  return data;
}

HostAreas host_of(int16_t area0, const std::vector<unsigned char>& data) {
  HostAreas host;
  host.area0_subjects = area0;
  host.forum_count = static_cast<uint16_t>(data.size() / FORUM_RECORD);
  host.forum_data = data.empty() ? nullptr : data.data();
  return host;
}

std::vector<int> ints(const std::vector<int16_t>& v) { return std::vector<int>(v.begin(), v.end()); }

// The subjects a plan's area is walked with: those named, else 1 to its count.
std::vector<int> walked(const AreaPlan& p) {
  if (!p.subjects.empty()) return ints(p.subjects);
  std::vector<int> all;
  for (int s = 1; s <= p.subject_count; s++) all.push_back(s);
  return all;
}

}  // namespace

TEST(SubjectList, CompletedFromTheAreaWhenNoneWereNamed) {
  std::vector<unsigned char> data = forums({2, 5, 0});
  struct Case {
    int area;
    int16_t area0;
    std::vector<int16_t> named;
    std::vector<int> want;
  } cases[] = {
      {0, 3, {}, {1, 2, 3}},
      {0, -4, {}, {}},
      {1, 9, {}, {1, 2}},
      {2, 9, {}, {1, 2, 3, 4, 5}},
      {3, 9, {}, {}},
      {2, 9, {7, 1}, {7, 1}},  // named subjects are kept as they are
  };
  for (const Case& c : cases) {
    std::vector<AreaPlan> plan = plan_areas({static_cast<int16_t>(c.area)}, c.named, host_of(c.area0, data));
    ASSERT_EQ(plan.size(), 1u) << "area " << c.area;
    EXPECT_EQ(plan[0].area, c.area);
    EXPECT_EQ(walked(plan[0]), c.want) << "area " << c.area;
  }
}

TEST(SubjectList, AreaWithoutARecordEndsTheRun) {
  std::vector<unsigned char> data = forums({2, 5});
  for (int area : {3, -1}) {
    EXPECT_EXIT(plan_areas({static_cast<int16_t>(area)}, {}, host_of(1, data)), testing::ExitedWithCode(2),
                "\n\nArea " + std::to_string(area) + " does not exist.\n");
  }
  EXPECT_EXIT(plan_areas({1}, {}, host_of(1, {})), testing::ExitedWithCode(2), "Area 1 does not exist");
  // In a list every area is checked before the walk, the last one too.
  EXPECT_EXIT(plan_areas({2, 1, 7}, {}, host_of(1, data)), testing::ExitedWithCode(2), "Area 7 does not exist");
}

// Several areas: each in the order given, each with all its own subjects.
TEST(AreaPlan, EveryAreaOfAListWithItsOwnSubjects) {
  std::vector<unsigned char> data = forums({2, 0, 3});
  std::vector<AreaPlan> plan = plan_areas({3, 0, 1, 2}, {}, host_of(1, data));
  ASSERT_EQ(plan.size(), 4u);
  const int want_areas[] = {3, 0, 1, 2};
  const std::vector<int> want_subjects[] = {{1, 2, 3}, {1}, {1, 2}, {}};
  for (size_t i = 0; i < plan.size(); i++) {
    EXPECT_EQ(plan[i].area, want_areas[i]);
    EXPECT_EQ(walked(plan[i]), want_subjects[i]) << "area " << plan[i].area;
  }
}

// --all-areas: the areas that have subjects, area 0 first when it has any.
TEST(AreaPlan, DefinedAreasAreThoseWithSubjects) {
  struct Case {
    int16_t area0;
    std::vector<int> counts;
    std::vector<int> want;
  } cases[] = {
      {1, {3, 2}, {0, 1, 2}},
      {0, {3, 2}, {1, 2}},
      {-2, {0, 4, -1, 1}, {2, 4}},
      {2, {}, {0}},
      {0, {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> data = forums(c.counts);
    EXPECT_EQ(ints(defined_areas(host_of(c.area0, data))), c.want) << "area 0 has " << c.area0;
  }
}
