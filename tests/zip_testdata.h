// Where the ZIP samples of the legacy methods are.
#pragma once
#include <string>

#include "tests/test_support.h"

// The directory of the ZIP samples kept in the repository: one archive per
// method (stored, shrunk, reduced, imploded, deflated), with and without data
// descriptors, each holding DOCS/FILE_ID.DIZ with the text of
// orig_FILE_ID.DIZ.
inline std::string zip_testdata_dir() { return std::string(ZAN_SOURCE_DIR) + "/tests/data/zip"; }
