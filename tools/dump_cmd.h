// zanfb dump: every active record of FILES or FILEKEY as one JSON object per
// line, in the order of an index or in physical order.
#pragma once
#include <string>
#include <vector>

// Runs "zanfb dump [--index NAME | --physical] DIR/FILES|DIR/FILEKEY";
// returns the exit status (0 done, 1 read failure, 2 usage or open failure).
int dump_command(const std::vector<std::string>& args);
