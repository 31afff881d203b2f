// Help and version asked for on the command line: answered before anything
// is read, so that they work anywhere (no ZANBBS.CNF, no log file).
#pragma once
#include <string>

enum class HelpRequest {
  none,
  usage,    // /? or -?: the usage on the console (standard error)
  help,     // --help, or -h as the only argument: the usage on standard output
  version,  // --version: the version on standard output
};

// What the command line asks for. Its words are read as the switch parser
// reads them: after the optional ZAN default path, split at blanks, up to
// the first word that is not a switch; the first request found wins. -h
// anywhere but alone is the switch it always was (no high-ASCII filter).
HelpRequest help_request(int argc, char** argv);

// The program's name as invoked: the last part of argv0's path, as typed
// ("zanchk"); "zanchk" when there is none. Messages that end a run name it.
std::string invoked_name(const char* argv0);

// "zanchk <version>", the text --version prints (without newline).
const char* version_text();

// Answers a help or version request and ends the process with code 0;
// returns when there is none. /? shows the banner first, as it always did.
void answer_help_request(int argc, char** argv, const char* banner);
