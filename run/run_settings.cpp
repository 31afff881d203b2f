#include "run/run_settings.h"

#include <algorithm>
#include <cstring>

#include "os/file_lock.h"
#include "os/process.h"
#include "run/ask_parameters.h"
#include "run/program_paths.h"
#include "run/record_state.h"
#include "run/run_options.h"
#include "run/run_summary.h"
#include "store/journal.h"

KeywordSettings keyword_settings() {
  KeywordSettings s;
  s.safe_mode = run_options.safe_mode != 0;
  s.preloaded = run_options.preload_keywords != 0;
  return s;
}

void count_keyword_outcome(const KeywordOutcome& outcome) {
  if (outcome.changed) keywords_changed = 1;
  if (outcome.write_failed) summary_write_failed();
}

DirectoryListSettings directory_list_settings() {
  DirectoryListSettings s;
  s.param_file = run_options.param_file;
  s.list_file = own_file(".DIR");
  s.scan_drives.assign(run_options.scan_drives,
                       strnlen(run_options.scan_drives, static_cast<size_t>(run_options.scan_drive_count)));
  s.rebuild = run_options.rebuild_dir_list;
  s.ask_rebuild = ask_rebuild_directory_list;
  return s;
}

void keep_scan_drives(const std::string& drives) {
  size_t n = std::min(drives.size(), sizeof run_options.scan_drives - 1);
  std::memcpy(run_options.scan_drives, drives.data(), n);
  run_options.scan_drives[n] = '\0';
  run_options.scan_drive_count = static_cast<int16_t>(n);
}

LookupSettings lookup_settings() {
  LookupSettings s;
  s.preloaded = run_options.preload_dirs != 0;
  s.nice_delay_ms = run_options.nice_delay > 0 ? static_cast<unsigned>(run_options.nice_delay) : 0;
  return s;
}

std::string exclude_file_path() { return own_file(".XCL"); }

ExcludeSettings exclude_settings() {
  ExcludeSettings s;
  s.make = run_options.make_exclude_file != 0;
  s.safe_mode = run_options.safe_mode == 1;
  s.excluded_volumes = run_options.excluded_volumes;
  if (s.make) s.file = exclude_file_path();
  return s;
}

LostListSettings lost_list_settings() {
  LostListSettings s;
  s.file = own_file(".LST");
  s.append = run_options.lost_append != 0;
  // zanchk's own files and the filebase's are never lost files.
  std::string log;
  if (!os_getenv("V_LOG", log)) log = own_file(".LOG");
  s.own_files = {own_file(".DIR"), own_file(".LST"), own_file(".XCL"), log,
                 program_paths.program_dir + "KEYWORDS.XCL"};
  if (run_options.param_file[0]) s.own_files.push_back(run_options.param_file);
  if (!run_options.report_file.empty()) {
    s.own_files.push_back(run_options.report_file);
    s.own_files.push_back(run_options.report_file + ".tmp");
  }
  const std::string config_dir = run_options.default_path[0] ? run_options.default_path : program_paths.program_dir;
  const std::string& main = program_paths.main_path;
  s.own_files.push_back(config_dir + "ZANBBS.CNF");
  for (const char* name : {"FORUM.DAT", OS_LOCK_FILE_NAME, JOURNAL_FILE_NAME}) s.own_files.push_back(main + name);
  // ZANCHK.* beside the program: its batch file and swap file too.
  s.own_patterns = {main + "FILES.*", main + "FILEKEY.*", own_file(".*")};
  return s;
}
