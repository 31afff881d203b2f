#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/run_options.h"
#include "run/startup.h"
#include "store/filebase_record.h"

namespace {

std::vector<int> subjects() {
  std::vector<int> out;
  int16_t s;
  list_goto(&subject_list, 0);
  while (list_next(&subject_list, &s)) out.push_back(s);
  return out;
}

// FORUM.DAT records with the given subject counts.
std::vector<unsigned char> forums(const std::vector<int>& counts) {
  std::vector<unsigned char> data(counts.size() * FORUM_RECORD, 0xEE);
  for (size_t i = 0; i < counts.size(); i++)
    put_i16(&data[i * FORUM_RECORD + FORUM_SUBJECT_COUNT], static_cast<int16_t>(counts[i]));
  return data;
}

TEST(SubjectList, CompletedFromTheAreaWhenNoneWereNamed) {
  std::vector<unsigned char> data = forums({2, 5, 0});
  struct Case {
    int area;
    int16_t area0;
    std::vector<int> named;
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
    run_options_reset();
    for (int n : c.named) {
      int16_t s = static_cast<int16_t>(n);
      list_append(&subject_list, &s);
    }
    complete_subject_list(c.area, c.area0, 3, data.data());
    EXPECT_EQ(subjects(), c.want) << "area " << c.area;
  }
}

TEST(SubjectList, AreaWithoutARecordEndsTheRun) {
  std::vector<unsigned char> data = forums({2, 5});
  for (int area : {3, -1}) {
    run_options_reset();
    EXPECT_EXIT(complete_subject_list(area, 1, 2, data.data()), testing::ExitedWithCode(2),
                "\n\nArea " + std::to_string(area) + " does not exist.\n");
  }
  run_options_reset();
  EXPECT_EXIT(complete_subject_list(1, 1, 0, nullptr), testing::ExitedWithCode(2), "Area 1 does not exist");
}

}  // namespace
