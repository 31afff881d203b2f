/*
 * Finds out whether the command line asks for usage, help or version, and answers it before any
 * configuration or log is read. help_request scans the typed switch words and takes the first
 * request it finds. answer_help_request prints the matching text and ends the process with code 0.
 * invoked_name and version_text supply the program name and version string used in messages.
 */
#include "run/help_request.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "os/ascii.h"
#include "os/dos_path.h"
#include "run/exit_codes.h"
#include "run/run_options.h"

#ifndef ZAN_VERSION
// This default is used when the build gives no version; version_text joins it to "zanchk " at
// compile time.
#define ZAN_VERSION "2.0"
#endif

namespace {

// The program's base name as invoked, in the case it was typed (zanchk).
std::string base_name(const std::string& argv0) {
  std::string drive, dir, name, ext;
  // Only the name part of the split is kept. An empty argv0 gives ZANCHK.
  os_split_path(argv0.empty() ? "ZANCHK" : argv0, drive, dir, name, ext);
  return name;
}

}  // namespace

HelpRequest help_request(const CommandLine& line) {
  // -h is also the switch "no high-ASCII filter"; alone it asks for help.
  if (line.arguments.size() == 1 && line.arguments[0] == "-h") return HelpRequest::help;
  // Switch words from any source other than the command line are skipped, so only what was typed
  // can ask for help.
  for (const SwitchWord& word : line.switches) {
    if (word.source != WordSource::command_line) continue;
    SwitchUse use = find_switch(word.text);
    // A long switch given with a value, such as --help=x, is not taken as a request.
    if (use.def && use.def->request != HelpRequest::none && !(use.is_long && use.has_value))
      return use.def->request;
  }
  return HelpRequest::none;
}

HelpRequest help_request(int argc, char** argv) { return help_request(make_command_line(argc, argv, nullptr)); }

std::string invoked_name(const char* argv0) {
  // Both "/" and "\" count as separators, so "C:\ZAN\zanchk.exe" gives "zanchk.exe" with its
  // extension, unlike base_name. A path ending in a slash gives "", which becomes "zanchk".
  std::string path = argv0 ? argv0 : "";
  size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return name.empty() ? "zanchk" : name;
}

const char* version_text() { return "zanchk " ZAN_VERSION; }

void answer_help_request(const CommandLine& line, const char* banner) {
  HelpRequest r = help_request(line);
  if (r == HelpRequest::none) return;
  std::string name = base_name(line.program);
  // Usage goes to stderr after the banner, while full help goes to stdout without it.
  if (r == HelpRequest::usage) {
    std::fputs(banner ? banner : "", stderr);
    write_usage(stderr, name.c_str());
  }
  if (r == HelpRequest::help) {
    write_usage(stdout, name.c_str());
    std::printf("\n/V alone excludes no volume, as /S alone verifies every subject.\n");
    std::printf("\nSeveral areas in one run (not with /S):\n"
                "        /An,n[,n...] verifies these areas, in this order\n"
                "        --all-areas verifies every area ZANBBS.CNF and FORUM.DAT give subjects\n");
    // Every switch, from the switch table.
    std::printf("\nEvery switch: its letters, its long name (a value after \"=\"; --no-NAME says no)\n"
                "and its meaning:\n%s",
                switch_help_text().c_str());
    // The program name fills both %s places, one in each example command.
    std::printf("\n"
                "A nightly run over every area with a report, and reading it with jq:\n"
                "  %s 'C:\\ZAN' '/PC:\\ZAN\\DIRS.TXT' --all-areas --quiet --report report.jsonl /V /r /D /Z /O /W /H /y /e /x /t /f\n"
                "  jq -c 'select(.verdict == \"changed\") | {area, name, location, upload_date, size}' report.jsonl\n"
                "  jq -r 'select(.verdict == \"offline\" or .verdict == \"deleted\") | \"\\(.name) \\(.verdict)\"' report.jsonl\n"
                "  jq -c 'select(.type == \"summary\") | {verified, changed, offline, deleted}' report.jsonl\n"
                "\n"
                "The same run with long names:\n"
                "  %s 'C:\\ZAN' '--parameter-file=C:\\ZAN\\DIRS.TXT' --areas=all --quiet --report=report.jsonl"
                " --exclude-volumes= --no-rebuild-dir-list --update-dates --update-sizes --missing=offline"
                " --word-wrap --filter-high-ascii --no-reindex-keywords --no-extract-diz --no-make-exclude-file"
                " --no-find-lost --no-dry-run\n",
                name.c_str(), name.c_str());
    std::printf("\nNew uploads into area 1, subject 3, tried in safe mode, then written:\n"
                "  %s 'C:\\ZAN' --import 'C:\\FILES\\UPLOADS' /A1 /S3 --template 1234 /E /W /F\n"
                "  %s 'C:\\ZAN' --import 'C:\\FILES\\UPLOADS' /A1 /S3 --template 1234 /E /W /f\n",
                name.c_str(), name.c_str());
    std::printf("\nSee zanchk(1) for the environment, the files and the exit codes.\n");
  }
  if (r == HelpRequest::version) std::printf("%s\n", version_text());
  std::fflush(nullptr);
  // Every request, usage included, ends with code 0.
  std::exit(EXIT_NORMAL);
}
