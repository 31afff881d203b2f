// Running an outside program without a shell: its output through a pipe,
// bounded in size and time, arguments passed as they are.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "os/spawn.h"

namespace {

// Each case runs argv directly, so "$(x);`y`" comes back as written, and cat, given no input, ends
// at once. Output exactly at the byte limit is not truncated, but one byte more is cut. The exit
// code then reads -1, as it also does for a timeout or a program that never started.
TEST(Spawn, OutputLimitTimeAndArguments) {
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    size_t limit;
    bool started, truncated, timed_out;
    int exit_code;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"plain output", {"printf", "%s|%s", "a b", "$(x);`y`"}, 100, true, false, false, 0, "a b|$(x);`y`"},
      {"exactly the limit", {"printf", "12345"}, 5, true, false, false, 0, "12345"},
      {"one byte over the limit", {"printf", "123456"}, 5, true, true, false, -1, "12345"},
      {"endless output is cut", {"yes"}, 10, true, true, false, -1, "y\ny\ny\ny\ny\n"},
      {"exit code", {"sh", "-c", "exit 3"}, 10, true, false, false, 3, ""},
      {"no standard input", {"cat"}, 10, true, false, false, 0, ""},
      {"too slow", {"sleep", "5"}, 10, true, false, true, -1, ""},
      {"no such program", {"zan-no-such-program"}, 10, false, false, false, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    // The slow case gets 300 ms and the rest get 5000 ms; the empty list removes no variables.
    SpawnResult r = os_spawn_capture(c.argv, c.limit, c.timed_out ? 300 : 5000, {}, out);
    EXPECT_EQ(r.started, c.started);
    EXPECT_EQ(r.truncated, c.truncated);
    EXPECT_EQ(r.timed_out, c.timed_out);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(out, c.out);
  }
}

TEST(Spawn, NamedVariablesAreRemoved) {
  setenv("ZAN_SPAWN_A", "one", 1);
  setenv("ZAN_SPAWN_AB", "two", 1);
  std::string out;
  // Only the exactly named variable is removed, so ZAN_SPAWN_AB survives although its name starts
  // with ZAN_SPAWN_A. ${VAR-unset} prints "unset" only when the variable is absent.
  SpawnResult r = os_spawn_capture({"sh", "-c", "echo \"${ZAN_SPAWN_A-unset} ${ZAN_SPAWN_AB-unset}\""}, 100, 5000,
                                   {"ZAN_SPAWN_A"}, out);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(out, "unset two\n");
  unsetenv("ZAN_SPAWN_A");
  unsetenv("ZAN_SPAWN_AB");
}

}  // namespace
