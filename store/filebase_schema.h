// The two file sets of the filebase: FILES (one record per file) and
// FILEKEY (one record per keyword of a file), as ZAN defines them.
#pragma once
#include <cstdint>
#include <string>

#include "store/isam.h"

// Data file numbers asked for; the indexes follow them.
enum : int16_t {
  FILES_WANTED_DATNO = 13,
  FILEKEY_WANTED_DATNO = 19,
};

// Data file numbers of the two sets after a successful open (-1 before).
extern int16_t files_datno;
extern int16_t filekey_datno;

// Fills def with the FILES set of main_path (which ends in a backslash or
// slash): base name main_path + "FILES", indexes name_idx, sub_idx,
// date_idx, date1_idx, sequence_idx. read_only adds mode bit 8.
void files_set_def(FileSetDef& def, const std::string& main_path, bool read_only);

// Fills def with the FILEKEY set of main_path: base name main_path +
// "FILEKEY", indexes key_idx, seq_idx. read_only adds mode bit 8.
void filekey_set_def(FileSetDef& def, const std::string& main_path, bool read_only);

// Opens FILES then FILEKEY and records their data file numbers; on failure
// returns isam_error (isam_file names the file) with nothing left open.
int16_t filebase_open(FileSetDef& files, FileSetDef& filekey);

// FILES index "sub_idx" (subject, area, name).
inline int16_t sub_idx() { return (int16_t)(files_datno + 2); }

// FILEKEY index "key_idx" (subject, area, keyword).
inline int16_t key_idx() { return (int16_t)(filekey_datno + 1); }

// FILEKEY index "seq_idx" (file serial number).
inline int16_t seq_idx() { return (int16_t)(filekey_datno + 2); }
