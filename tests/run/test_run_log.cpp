// The lines that begin and, for an early end, close a run's part of the log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "run/run_log.h"

namespace {

// 1995-06-01 12:34:56 UTC, shown in UTC.
std::time_t noon_in_utc() {
  // Setting TZ and calling tzset makes local time equal to UTC, so the header shows the same time
  // on any host.
  setenv("TZ", "UTC0", 1);
  tzset();
  return 802010096;
}

}  // namespace

TEST(RunLog, HeaderNamesTimeVersionCommandLineAndVParms) {
  std::time_t when = noon_in_utc();
  // Words with a backslash, a blank or a quote are shell-quoted in the header; an embedded quote
  // becomes '\'', while /A1 and the program path stay bare.
  std::vector<std::string> words = {"/usr/bin/zanchk", "C:\\ZAN\\MAIN", "/A1", "two words", "it's"};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  const std::string head = "==== 1995-06-01 12:34:56  zanchk " ZAN_VERSION "  /usr/bin/zanchk 'C:\\ZAN\\MAIN' /A1 "
                           "'two words' 'it'\\''s'";
  EXPECT_EQ(run_log_header_text(when, (int)argv.size(), argv.data(), nullptr), head);
  // A null V_PARMS leaves the header unchanged; a set value, even an empty one, is appended as
  // V_PARMS='...'.
  EXPECT_EQ(run_log_header_text(when, (int)argv.size(), argv.data(), "/f /x"), head + "  V_PARMS='/f /x'");
  EXPECT_EQ(run_log_header_text(when, (int)argv.size(), argv.data(), ""), head + "  V_PARMS=''");  // set, but empty
}

TEST(RunLog, EarlyEndGivesTheMessageThenTheExitCode) {
  std::time_t when = noon_in_utc();
  // The message gets a newline before the end line; an empty message gives only the end line.
  EXPECT_EQ(run_log_end_text(when, 2, "Can't open FORUM.DAT.  Aborting...\n/srv/c/ZAN/FORUM.DAT: No such file or directory"),
            "Can't open FORUM.DAT.  Aborting...\n/srv/c/ZAN/FORUM.DAT: No such file or directory\n"
            "==== 1995-06-01 12:34:56  ended early with exit code 2\n");
  EXPECT_EQ(run_log_end_text(when, 99, ""), "==== 1995-06-01 12:34:56  ended early with exit code 99\n");
}
