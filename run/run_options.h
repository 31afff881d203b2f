// The run's choices: one process-wide record filled from V_PARMS and the
// command line, and the list of subjects to verify.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include "support/list.h"

// Yes/no fields: -1 not given, 0 no, 1 yes; read as nonzero = yes.
struct RunOptions {
  int16_t update_date = -1;
  int16_t update_size = -1;
  int16_t offline_missing = -1;
  int16_t rebuild_dir_list = -1;
  int16_t word_wrap = -1;
  int16_t filter_high_ascii = -1;
  int16_t extract_diz = -1;
  int16_t safe_mode = -1;
  int16_t area = -1;
  int16_t make_exclude_file = -1;
  int16_t find_lost = -1;
  int16_t reindex_keywords = -1;
  int16_t preload_keywords = 0;
  int16_t max_keywords = 0;
  int16_t lost_append = 1;
  int16_t keep_info = 0;
  int16_t preload_dirs = 0;
  int16_t volumes_given = 0;
  int16_t nice_delay = 0;
  // --remove-missing-dirs: records whose own directory is missing or holds
  // no file, and whose file is found nowhere else, are marked OFFLINE or
  // deleted (as /O or /o say) instead of left alone. For one run only.
  int16_t remove_missing_dirs = 0;
  char param_file[80] = {};        // at most 79 characters
  char default_path[78] = {};      // at most 77 characters, ends in a backslash
  char excluded_volumes[27] = {};  // up to 26 upper-case letters, always terminated
  char scan_drives[27] = {};       // up to 26 upper-case letters, always terminated
  int16_t scan_drive_count = 0;
  int16_t quiet = 0;  // --quiet, -q: the console shows changes, warnings, errors and the summary only
  // --all-areas: every area that has subjects, in number order (never with /A).
  int16_t all_areas = 0;
  // --report FILE, --report-all, --reattach: for one run only, never saved.
  std::string report_file;  // host path of the JSON Lines report; empty for none
  int16_t report_all = 0;   // the report also has the records NOT CHANGED
  int16_t reattach = 0;     // OFFLINE records whose file is back get its location
  // Import and purge (--import DIR, --template SERIAL, --purge-offline):
  // for one run only, never saved.
  std::string import_dir;       // DOS directory whose unrecorded files become records; empty: a verify run
  int64_t template_serial = -1;  // the record whose unknown bytes new records copy; -1 not given
  int16_t purge_offline = 0;    // OFFLINE records of the verified subjects are deleted
};

extern RunOptions run_options;
// Subject numbers to verify (2-byte elements), in the order given.
extern List subject_list;
// The areas of the last /A (2-byte elements), in the order given; area is
// the first of them. More than one only from a list (/A1,2,5).
extern List area_list;

// True when the run verifies more than one area: --all-areas or an /A list
// of two or more.
bool several_areas();

struct CommandLine;

// Restores the defaults and empties subject_list and area_list (making them
// when needed).
void run_options_reset();

// Reads one string of switches into run_options and subject_list, as
// V_PARMS would hold it. base_name is used by /? for the usage.
void parse_switches(char* text, const char* base_name);

// Writes the usage text for the given program base name to standard error.
void print_usage(const char* base_name);

// Writes the usage text for the given program base name to out.
void write_usage(FILE* out, const char* base_name);

// Takes the line's ZAN default path, when it has one, into
// run_options.default_path: trailing blanks removed, a backslash appended,
// cut to 77 characters with it.
void take_default_path(const CommandLine& line);

// Checks every switch word of the line before anything is read: on the
// first word of V_PARMS, then of the command line, that is not a valid
// switch (or a second positional argument, or a command line too long to
// read whole) it writes "<name>: <why>" and a hint to standard error and
// exits with code 2. name is the program's name as invoked.
void check_switches(const CommandLine& line, const std::string& name);

// Applies the line's switches, V_PARMS's first, to run_options,
// subject_list and area_list: command-line switches override V_PARMS. /?
// writes the usage for base_name and ends the run with code 0.
void read_switches(const CommandLine& line, const char* base_name);
