// Whether a directory list read back from its file may lack a directory.
#include <ctime>

#include "location/list_freshness.h"
#include "location_fixture.h"

namespace {

// Each case lists its own directories into the path array and asks directory_list_stale_reason for
// a reason, which is empty when the list is fresh.
class ListFreshnessTest : public LocationTest {
 protected:
  // Re-initialising first empties the path array, so each case sees only its own paths and none
  // from the case before it.
  static void list(const std::vector<std::string>& paths) {
    directory_paths_init();
    for (const std::string& p : paths) {
      char* slot = static_cast<char*>(vm_array_add(&directory_path_array, DIR_PATH_SIZE, nullptr, nullptr));
      std::strcpy(slot, p.c_str());
    }
  }
};

TEST_F(ListFreshnessTest, StaleWhenARebuildWouldListMore) {
  make_dirs(on_c("FILES/NEW"));  // made (and C:\FILES\ changed) now
  write_file(tmp / "DIRS.TXT", "C\n");
  const long long now_ns = (long long)std::time(nullptr) * 1000000000LL;
  // `before` is one minute ago (60e9 ns) and `after` is one hour ahead (3600e9 ns). A list saved
  // at `before` predates the change and DIRS.TXT, and one saved at `after` does not.
  const long long before = now_ns - 60000000000LL, after = now_ns + 3600000000000LL;
  struct Case {
    const char* what;
    bool reused;
    long long saved_ns;
    bool param_file;
    std::vector<std::string> paths;
    // The expected start of the reason. An empty string means the list must be judged fresh.
    const char* reason;
  } cases[] = {
      {"built in this run", false, 0, true, {"C:\\", "C:\\FILES\\"}, ""},
      {"parameter file changed", true, before, true, {"C:\\", "C:\\FILES\\", "C:\\FILES\\NEW\\"},
       "the parameter file "},
      {"new directory in a walked tree", true, before, false, {"C:\\", "C:\\FILES\\"}, "C:\\FILES\\NEW\\ is not in it"},
      {"changed, but every subdirectory listed", true, before, false, {"C:\\", "C:\\FILES\\", "C:\\FILES\\NEW\\"}, ""},
      {"saved after every change", true, after, false, {"C:\\", "C:\\FILES\\"}, ""},
      {"a drive's root is always read", true, after, false, {"C:\\"}, "C:\\FILES\\ is not in it"},
      {"listed, not walked: a rebuild adds nothing", true, before, false, {"C:\\FILES\\"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    list(c.paths);
    DirectoryListState state;
    state.reused = c.reused;
    state.saved_ns = c.saved_ns;
    // The parameter file counts only in the cases that set it. DIRS.TXT was written just now, so
    // it is newer than a list saved at `before`.
    if (c.param_file) state.settings.param_file = tmp / "DIRS.TXT";
    std::string reason = directory_list_stale_reason(state);
    // rfind with position 0 tests for a prefix. An empty prefix matches any reason, so the next
    // check is what keeps the fresh cases honest.
    EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
    EXPECT_EQ(reason.empty(), *c.reason == '\0') << reason;
  }
}

}  // namespace
