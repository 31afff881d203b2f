#include "tools/tool_args.h"

bool tool_args_parse(const std::vector<std::string>& args, const option* longopts, ToolArgs& out) {
  out = ToolArgs();
  std::vector<std::string> copies;
  copies.reserve(args.size() + 1);
  copies.push_back("zanfb");
  copies.insert(copies.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : copies) argv.push_back(s.data());
  argv.push_back(nullptr);
  opterr = 0;
  optind = 0;  // a fresh scan (glibc)
  int index = -1;
  // "-": operands come back in place as option 1, so their order is kept;
  // ":": a missing value is told apart from an unknown option.
  for (int c; (c = getopt_long((int)copies.size(), argv.data(), "-:", longopts, &index)) != -1; index = -1) {
    if (c == 1) {
      out.operands.push_back(optarg);
      continue;
    }
    if (c == '?' || c == ':' || index < 0) {
      out.bad = optind > 0 && optind <= (int)copies.size() ? copies[optind - 1] : "";
      out.missing_value = c == ':';
      return false;
    }
    out.options.emplace_back(longopts[index].name, optarg ? optarg : "");
  }
  for (int i = optind; i < (int)copies.size(); i++) out.operands.push_back(copies[i]);  // after "--"
  return true;
}
