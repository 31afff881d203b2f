#include "run/help_request.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "os/dos_path.h"
#include "run/run_options.h"
#include "os/ascii.h"

#ifndef ZAN_VERSION
#define ZAN_VERSION "2.0"
#endif

namespace {

// The request a switch word makes; none for any other switch.
HelpRequest request_of(const std::string& word) {
  if (word.size() >= 2 && (word[0] == '/' || word[0] == '-') && word[1] == '?') return HelpRequest::usage;
  if (word == "--help") return HelpRequest::help;
  if (word == "--version") return HelpRequest::version;
  return HelpRequest::none;
}

bool is_switch(const std::string& word) { return !word.empty() && (word[0] == '/' || word[0] == '-'); }

// The program's base name as invoked, in the case it was typed (zanchk).
std::string base_name(const char* argv0) {
  std::string drive, dir, name, ext;
  os_split_path(argv0 ? argv0 : "ZANCHK", drive, dir, name, ext);
  return name;
}

}  // namespace

HelpRequest help_request(int argc, char** argv) {
  // -h is also the switch "no high-ASCII filter"; alone it asks for help.
  if (argc == 2 && argv[1] && std::strcmp(argv[1], "-h") == 0) return HelpRequest::help;
  int first = 1;
  // A first word that is no switch is the ZAN default path.
  if (argc > 1 && argv[1] && !is_switch(argv[1])) first = 2;
  for (int i = first; i < argc; i++) {
    const char* p = argv[i];
    while (*p) {
      while (*p == ' ') p++;
      const char* end = std::strchr(p, ' ');
      std::string word(p, end ? static_cast<size_t>(end - p) : std::strlen(p));
      p += word.size();
      if (word.empty()) continue;
      if (!is_switch(word)) return HelpRequest::none;
      HelpRequest r = request_of(word);
      if (r != HelpRequest::none) return r;
    }
  }
  return HelpRequest::none;
}

std::string invoked_name(const char* argv0) {
  std::string path = argv0 ? argv0 : "";
  size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return name.empty() ? "zanchk" : name;
}

const char* version_text() { return "zanchk " ZAN_VERSION; }

void answer_help_request(int argc, char** argv, const char* banner) {
  HelpRequest r = help_request(argc, argv);
  if (r == HelpRequest::none) return;
  std::string name = base_name(argc > 0 ? argv[0] : nullptr);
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
    // The switches of this version beyond the usage above.
    std::printf("\n"
                "--quiet, -q           only changes, warnings, errors and the summary\n"
                "--remove-missing-dirs records of a missing directory go OFFLINE or are deleted\n"
                "--report FILE         also write a JSON Lines report to FILE (--report=FILE)\n"
                "--report-all          the report also has the records NOT CHANGED\n"
                "--reattach            OFFLINE records whose file is back get its location\n"
                "--purge-offline       OFFLINE records are deleted with their keywords\n"
                "--import DIR          records for the files of DIR that the area has none of,\n"
                "                      in /An, /Sn, with /F or /f (/E /W /H off unless given)\n"
                "--template SERIAL     the record whose unknown bytes (54-95, after the short\n"
                "                      description) the imported records copy; needed by --import\n"
                "\n"
                "A nightly run over every area with a report, and reading it with jq:\n"
                "  %s 'C:\\ZAN' '/PC:\\ZAN\\DIRS.TXT' --all-areas --quiet --report report.jsonl /V /r /D /Z /O /W /H /y /e /x /t /f\n"
                "  jq -c 'select(.verdict == \"changed\") | {area, name, location, upload_date, size}' report.jsonl\n"
                "  jq -r 'select(.verdict == \"offline\" or .verdict == \"deleted\") | \"\\(.name) \\(.verdict)\"' report.jsonl\n"
                "  jq -c 'select(.type == \"summary\") | {verified, changed, offline, deleted}' report.jsonl\n",
                name.c_str());
    // import and purge
    std::printf("\nNew uploads into area 1, subject 3, tried in safe mode, then written:\n"
                "  %s 'C:\\ZAN' --import 'C:\\FILES\\UPLOADS' /A1 /S3 --template 1234 /E /W /F\n"
                "  %s 'C:\\ZAN' --import 'C:\\FILES\\UPLOADS' /A1 /S3 --template 1234 /E /W /f\n",
                name.c_str(), name.c_str());
    std::printf("\nSee zanchk(1) for the environment, the files and the exit codes.\n");
  }
  if (r == HelpRequest::version) std::printf("%s\n", version_text());
  std::fflush(nullptr);
  std::exit(0);
}
