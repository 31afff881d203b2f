// Help and version asked for on the command line: answered before anything
// is read, so that they work anywhere (no ZANBBS.CNF, no log file).
#pragma once
#include <string>

#include "run/command_line.h"
#include "run/switch_table.h"

// What the command line asks for (V_PARMS asks for nothing here): the first
// request switch among its switch words wins. -h anywhere but alone is the
// switch it always was (no high-ASCII filter).
HelpRequest help_request(const CommandLine& line);

// help_request over argv alone, without V_PARMS.
HelpRequest help_request(int argc, char** argv);

// The program's name as invoked: the last part of argv0's path, as typed
// ("zanchk"); "zanchk" when there is none. Messages that end a run name it.
std::string invoked_name(const char* argv0);

// "zanchk <version>", the text --version prints (without newline).
const char* version_text();

// Answers a help or version request and ends the process with code 0;
// returns when there is none. /? shows the banner first, as it always did.
void answer_help_request(const CommandLine& line, const char* banner);
