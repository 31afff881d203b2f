// Whether a directory list read back from its file may lack a directory.
#include <ctime>

#include "location/list_freshness.h"
#include "location_fixture.h"

namespace {

class ListFreshnessTest : public LocationTest {};

TEST_F(ListFreshnessTest, StaleWhenWhatItListsChangedSinceItWasSaved) {
  make_dirs(on_c("FILES"));  // changed now
  write_file(tmp / "DIRS.TXT", "C\n");
  char* slot = static_cast<char*>(vm_array_add(&directory_path_array, DIR_PATH_SIZE, nullptr, nullptr));
  std::strcpy(slot, "C:\\FILES\\");
  const long long now_ns = (long long)std::time(nullptr) * 1000000000LL;
  struct Case {
    const char* what;
    bool reused;
    long long saved_ns;
    bool param_file;
    const char* drives;
    const char* reason;
  } cases[] = {
      {"built in this run", false, 0, true, "C", ""},
      {"saved after every change", true, now_ns + 3600000000000LL, true, "C", ""},
      {"parameter file changed", true, now_ns - 60000000000LL, true, "C", "the parameter file "},
      {"walked drive's root changed", true, now_ns - 60000000000LL, false, "C", "directory C:\\ changed"},
      {"listed directory changed", true, now_ns - 60000000000LL, false, "", "directory C:\\FILES\\ changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DirectoryListState state;
    state.reused = c.reused;
    state.saved_ns = c.saved_ns;
    state.drives = c.drives;
    if (c.param_file) state.settings.param_file = tmp / "DIRS.TXT";
    std::string reason = directory_list_stale_reason(state);
    EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
    EXPECT_EQ(reason.empty(), *c.reason == '\0') << reason;
  }
}

}  // namespace
