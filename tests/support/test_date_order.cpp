// Date order: the most significant field that differs decides, each field
// taken as a 16-bit unsigned number.
#include <gtest/gtest.h>

#include "support/date_order.h"

namespace {

TEST(DateOrder, TheFirstFieldThatDiffersDecides) {
  struct Case {
    DateKey a, b;
    bool after;
  } cases[] = {
      {{94, 1, 1}, {93, 12, 31}, true},    // a later year outweighs month and day
      {{93, 12, 31}, {94, 1, 1}, false},
      {{93, 7, 1}, {93, 6, 30}, true},     // same year: the month decides
      {{93, 6, 2}, {93, 6, 1}, true},      // same month: the day decides
      {{93, 6, 1}, {93, 6, 1}, false},     // equal dates: neither is after
      {{0x1B21, 0x6000}, {0x1B21, 0x5FFF}, true},  // DOS date then time: same day, later time
      {{0x1B22, 0x0000}, {0x1B21, 0xBF7D}, true},  // a later day outweighs any time
      {{0xFFFF, 0, 0}, {0x7FFF, 12, 31}, true},    // fields are unsigned: 0xFFFF is the largest
  };
  for (const Case& c : cases) {
    EXPECT_EQ(date_after(c.a, c.b), c.after) << c.a[0] << "/" << c.a[1] << "/" << c.a[2] << " vs " << c.b[0] << "/"
                                             << c.b[1] << "/" << c.b[2];
    if (c.a != c.b) {
      EXPECT_NE(date_after(c.a, c.b), date_after(c.b, c.a));
    }
  }
}

}  // namespace
