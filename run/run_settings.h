// The run's settings, built once after the dialogue from the run's choices
// (run_options) and the program's own paths, and passed down: the walk
// decides by its fields, and the lower layers take theirs.
#pragma once
#include <string>

#include "descriptions/keyword_update.h"
#include "location/directory_list.h"
#include "location/directory_picture.h"
#include "location/exclude_file.h"
#include "location/lost_files.h"
#include "run/run_options.h"

struct RunSettings {
  // What the walk does with a record.
  bool safe_mode = false;            // /F: decide everything, write nothing to the filebase
  bool update_date = false;          // /D: the upload date follows the file's
  bool update_size = false;          // /Z: the size follows the file's
  bool offline_missing = false;      // /O: a missing file's record goes OFFLINE, else it is deleted
  bool word_wrap = false;            // /W: descriptions are reformatted
  bool filter_high_ascii = false;    // /H: reformatting drops high-ASCII characters
  bool extract_diz = false;          // /E: FILE_ID.DIZ replaces the description
  bool reindex_keywords = false;     // /Y: keywords are rebuilt from the short description
  bool remove_missing_dirs = false;  // --remove-missing-dirs: a missing own directory does not hold records back
  bool reattach = false;             // --reattach: an OFFLINE record whose file is back gets its location
  bool purge_offline = false;        // --purge-offline: an OFFLINE record is deleted with its keywords
  bool keep_directories = false;     // /K, /L or /T: the loaded directories stay for the next subject
  // What the run does around the walk.
  bool find_lost = false;         // /T: the lost-file list is written
  bool preload_keywords = false;  // /YP: FILEKEY is pre-loaded
  int max_keywords = 0;           //   with this many keywords a file at most
  bool preload_dirs = false;      // /L: every listed directory is loaded before the walk
  std::string report_file;        // --report: the JSON Lines report; empty for none
  bool report_all = false;        // --report-all: it names the records NOT CHANGED too
  std::string exclude_file;       // the exclude file beside the program
  // The lower layers' settings.
  KeywordSettings keywords;
  DirectoryListSettings directory_list;
  LookupSettings lookup;
  ExcludeSettings exclude;
  LostListSettings lost_list;
};

// The settings of the run whose choices are options (after the dialogue),
// with the program's own paths; keyword_preload is where /YP pre-loads the
// keyword file, keyword_exclusions the words of KEYWORDS.XCL (the run owns
// both).
RunSettings build_run_settings(const RunOptions& options, PreloadedKeywords* keyword_preload,
                               List* keyword_exclusions);
