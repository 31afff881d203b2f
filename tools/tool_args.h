// Command-line options of zanfb's commands, read with getopt_long: which
// options a command takes and which of them take a value.
#pragma once
#include <getopt.h>

#include <string>
#include <utility>
#include <vector>

struct ToolArgs {
  std::vector<std::pair<std::string, std::string>> options;  // long name and value ("" when it takes none), in order
  std::vector<std::string> operands;                         // everything else, in order
  std::string bad;             // after a failure: the argument that failed
  bool missing_value = false;  // after a failure: bad is an option whose value is missing
};

// Splits a command's arguments (without the program and command names) by
// the command's long options (a table ending in a zero entry). False on an
// option the command does not take or a value that is missing (bad and
// missing_value say which); prints nothing.
bool tool_args_parse(const std::vector<std::string>& args, const option* longopts, ToolArgs& out);
