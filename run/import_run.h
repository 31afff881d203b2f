// The import run (--import DIR): a record, with its keyword records, for
// every file of one DOS directory that no record of the area has, in one
// subject. The bytes of a record whose meaning is not known are copied
// from a record the BBS made itself (--template SERIAL).
#pragma once
#include <cstdint>

#include "run/run_settings.h"

// True when the run is an import (--import given).
bool import_requested();

// Before anything of the filebase is read: an import needs /F or /f, one
// area (/An, no list, no --all-areas), one subject (/Sn) that the area has
// (subject_count: its subjects, -1 for an area that does not exist) and
// --template. Otherwise says why and ends the run with exit code 2.
void check_import_request(int subject_count);

// With the filebase open: reads the template record (a serial that is no
// file record ends the run with exit code 2, nothing written), then adds
// the directory's new files one by one, each as one update (its record and
// all its keywords, or nothing). Each file gets a console and log line
// ("ADDED" or "NOT ADDED - <why>") and a report object; safe mode decides
// and shows everything and writes nothing. Commits at the end. settings:
// the run's, built once (its safe mode, keyword and own-file settings).
void import_uploads(const RunSettings& settings);
