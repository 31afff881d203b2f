// The one place that turns the run's choices (run_options) and the
// program's own paths into the settings the lower layers take.
#pragma once
#include <string>

#include "descriptions/keyword_update.h"
#include "location/directory_list.h"
#include "location/directory_picture.h"
#include "location/exclude_file.h"
#include "location/lost_files.h"

// Keyword records: safe mode and the pre-loaded copy.
KeywordSettings keyword_settings();

// Counts a keyword update or delete into the run: a change marks the record
// for the KEYS column, a refused write marks it as failed.
void count_keyword_outcome(const KeywordOutcome& outcome);

// The directory list: parameter file, saved list beside the program, drives
// to walk, /R or /r, and the dialogue's question when neither was given.
DirectoryListSettings directory_list_settings();

// Keeps the drives the directory list walked (those given and those the
// parameter file named) as the run's scan drives.
void keep_scan_drives(const std::string& drives);

// File lookup: /L (directories pre-loaded) and /N (the nice delay).
LookupSettings lookup_settings();

// The exclude file beside the program.
std::string exclude_file_path();

// Exclusions: /X, safe mode and the excluded volumes.
ExcludeSettings exclude_settings();

// The lost-file list beside the program, appended to or made anew.
LostListSettings lost_list_settings();
