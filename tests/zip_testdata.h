// Where the shared ZIP samples of the legacy methods are.
#pragma once
#include <string>

#include "tests/test_support.h"

// The directory of the shared ZIP samples (shared/testdata/zip beside the
// repository, looked for from the source tree upwards); "" when not found.
inline std::string zip_testdata_dir() {
  std::string dir = ZAN_SOURCE_DIR;
  for (int up = 0; up < 6 && !dir.empty(); up++) {
    if (path_exists(dir + "/shared/testdata/zip/orig_FILE_ID.DIZ")) return dir + "/shared/testdata/zip";
    size_t slash = dir.find_last_of('/');
    if (slash == std::string::npos) break;
    dir = dir.substr(0, slash);
  }
  return "";
}
