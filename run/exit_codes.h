// Every exit code of zanchk, in one place. The layers below run/ never end
// the process: they return what failed with its message already shown, and
// run/ ends the run with the code named here. The console's own two exits
// (memory, a reader gone before the walk) and the filebase's "in use",
// which zanfb shares, are defined with their mechanism and checked here.
#pragma once
#include "store/filebase_access.h"
#include "support/console.h"

constexpr int EXIT_NORMAL = 0;  // normal end (also without ZANBBS.CNF or FORUM.DAT)

// 1: a file or resource the run needs failed.
static_assert(EXIT_OUT_OF_MEMORY == 1);             // "Insufficient memory.  Aborting..."
constexpr int EXIT_EXCLUDE_FILE_FAILED = 1;         // the exclude file cannot be opened or a line added
constexpr int EXIT_TEMP_DIR_FAILED = 1;             // the temporary directory cannot be made
constexpr int EXIT_FILEBASE_OPEN_FAILED = 1;        // FILES or FILEKEY cannot be opened, or are refused
constexpr int EXIT_FILEBASE_WRITE_FAILED = 1;       // a commit of the filebase failed
constexpr int EXIT_KEYWORD_EXCLUSIONS_FAILED = 1;   // KEYWORDS.XCL is no regular file
constexpr int EXIT_TOO_MANY_KEYWORDS = 1;           // keyword pre-load: a file has too many keywords
constexpr int EXIT_LOST_LIST_FAILED = 1;            // the lost-file list cannot be opened or written
constexpr int EXIT_REPORT_FAILED = 1;               // the --report file cannot be opened or written
constexpr int EXIT_FLOATING_POINT_FAULT = 1;        // a floating-point fault

constexpr int EXIT_BAD_SETUP = 2;               // switches, ZANBBS.CNF, FORUM.DAT, areas, --report's name
constexpr int EXIT_STORE_INIT_FAILED = 3;       // the filebase engine cannot start
constexpr int EXIT_PARAMETER_FILE_FAILED = 3;   // the parameter file (/P) cannot be opened
constexpr int EXIT_DIRECTORY_LIST_FAILED = 4;   // the directory-list file cannot be opened or written
constexpr int EXIT_WRITES_FAILED = 5;           // the run ended, but not every record could be written
static_assert(EXIT_FILEBASE_IN_USE == 6);       // another writer holds the filebase
constexpr int EXIT_INTERRUPTED = 99;            // user interrupt; the log cannot be written
static_assert(EXIT_CONSOLE_CLOSED == 99);       // the console's reader went away
