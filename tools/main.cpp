// zanfb: the filebase tool. Checks the integrity of a FILES or FILEKEY file
// set, creates a filebase from a JSON description and dumps one as JSON.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/check_set.h"

namespace {

const char* kUsage =
    "usage: zanfb check [--max N] DIR/FILES|DIR/FILEKEY...\n"
    "       zanfb --help\n";

const char* kHelp =
    "zanfb - the ZAN filebase tool\n"
    "\n"
    "zanfb check [--max N] DIR/FILES|DIR/FILEKEY...\n"
    "  Reads NAME.DAT and NAME.IDX (either case) without changing them and\n"
    "  verifies them: headers, every index tree (key order, links, high keys,\n"
    "  compressed entries), the record pieces, the free-space index, the\n"
    "  free-node chains, every record's keys in every index, and unique\n"
    "  serial numbers. Prints one line per problem (at most N, default 200)\n"
    "  and a summary per set. Exit status: 0 sound, 1 damaged, 2 usage or\n"
    "  unreadable files.\n";

int usage() {
  fputs(kUsage, stderr);
  return 2;
}

int cmd_check(const std::vector<std::string>& args) {
  size_t max_lines = 200;
  std::vector<std::string> sets;
  for (size_t i = 0; i < args.size(); i++) {
    if (args[i] == "--max" && i + 1 < args.size()) {
      char* end = nullptr;
      long v = strtol(args[++i].c_str(), &end, 10);
      if (!end || *end || v < 0) return usage();
      max_lines = (size_t)v;
    } else if (!args[i].empty() && args[i][0] == '-') {
      return usage();
    } else {
      sets.push_back(args[i]);
    }
  }
  if (sets.empty()) return usage();
  int rc = 0;
  for (const std::string& s : sets) {
    int r = check_file_set(s, stdout, stderr, max_lines);
    if (r > rc) rc = r;
  }
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string cmd = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    fputs(kHelp, stdout);
    return 0;
  }
  if (cmd == "check") return cmd_check(args);
  return usage();
}
