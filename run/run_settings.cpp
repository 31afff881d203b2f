/*
 * Turns the RunOptions read at start-up into the RunSettings the walk reads. The 16-bit yes/no
 * fields become bools, and the nested settings for keywords, directory list, lookup, exclusion and
 * lost list are assembled. build_run_settings is the entry point; the two helpers build the
 * directory-list part and the lost-list part. Paths come from own_file and program_paths.
 */
#include "run/run_settings.h"

#include <cstring>

#include "os/file_lock.h"
#include "os/process.h"
#include "run/ask_parameters.h"
#include "run/program_paths.h"
#include "store/journal.h"

namespace {

DirectoryListSettings directory_list_settings(const RunOptions& o) {
  DirectoryListSettings s;
  s.param_file = o.param_file;
  s.list_file = own_file(".DIR");
  // At most scan_drive_count letters are copied, and fewer if a NUL comes first. For example,
  // "CDE" with a count of 2 gives "CD".
  s.scan_drives.assign(o.scan_drives, strnlen(o.scan_drives, static_cast<size_t>(o.scan_drive_count)));
  s.rebuild = o.rebuild_dir_list;
  s.ask_rebuild = ask_rebuild_directory_list;
  return s;
}

LostListSettings lost_list_settings(const RunOptions& o) {
  LostListSettings s;
  s.file = own_file(".LST");
  // lost_append defaults to 1, so the list is appended to unless it is set to 0.
  s.append = o.lost_append != 0;
  // zanchk's own files and the filebase's are never lost files.
  std::string log;
  // When V_LOG is set, it replaces the default log path in the own-file list.
  if (!os_getenv("V_LOG", log)) log = own_file(".LOG");
  s.own_files = {own_file(".DIR"), own_file(".LST"), own_file(".XCL"), log,
                 program_paths.program_dir + "KEYWORDS.XCL"};
  if (o.param_file[0]) s.own_files.push_back(o.param_file);
  if (!o.report_file.empty()) {
    s.own_files.push_back(o.report_file);
    s.own_files.push_back(o.report_file + ".tmp");
  }
  // default_path already ends in a backslash when set, so the file name can be appended directly.
  const std::string config_dir = o.default_path[0] ? o.default_path : program_paths.program_dir;
  const std::string& main = program_paths.main_path;
  s.own_files.push_back(config_dir + "ZANBBS.CNF");
  for (const char* name : {"FORUM.DAT", OS_LOCK_FILE_NAME, JOURNAL_FILE_NAME}) s.own_files.push_back(main + name);
  // ZANCHK.* beside the program: its batch file and swap file too.
  s.own_patterns = {main + "FILES.*", main + "FILEKEY.*", own_file(".*")};
  return s;
}

}  // namespace

RunSettings build_run_settings(const RunOptions& o, PreloadedKeywords* keyword_preload, List* keyword_exclusions) {
  RunSettings s;
  // Yes/no choices are 16-bit: nonzero (a -1 never answered included) is yes.
  s.safe_mode = o.safe_mode != 0;
  s.update_date = o.update_date != 0;
  s.update_size = o.update_size != 0;
  s.offline_missing = o.offline_missing != 0;
  s.word_wrap = o.word_wrap != 0;
  s.filter_high_ascii = o.filter_high_ascii != 0;
  s.extract_diz = o.extract_diz != 0;
  s.reindex_keywords = o.reindex_keywords != 0;
  s.remove_missing_dirs = o.remove_missing_dirs != 0;
  s.reattach = o.reattach != 0;
  // Only an explicit 1 turns purging on. Here -1 gives false.
  s.purge_offline = o.purge_offline == 1;
  s.find_lost = o.find_lost != 0;
  // The lost-file search needs every subject's directories, whatever /k said.
  s.keep_directories = o.keep_info != 0 || o.preload_dirs != 0 || s.find_lost;
  s.preload_keywords = o.preload_keywords != 0;
  s.max_keywords = o.max_keywords;
  s.preload_dirs = o.preload_dirs != 0;
  s.report_file = o.report_file;
  s.report_all = o.report_all != 0;
  s.exclude_file = own_file(".XCL");

  s.keywords.safe_mode = s.safe_mode;
  // The preloaded keywords are passed on only when preloading was chosen. Otherwise this stays
  // null.
  s.keywords.preloaded = s.preload_keywords ? keyword_preload : nullptr;
  s.keywords.exclusions = keyword_exclusions;
  s.directory_list = directory_list_settings(o);
  s.lookup.preloaded = s.preload_dirs;
  // A delay of zero or less becomes 0.
  s.lookup.nice_delay_ms = o.nice_delay > 0 ? static_cast<unsigned>(o.nice_delay) : 0;
  s.exclude.make = o.make_exclude_file != 0;
  // Only an explicit 1 counts here, unlike s.safe_mode above, where -1 also means yes.
  s.exclude.safe_mode = o.safe_mode == 1;
  s.exclude.excluded_volumes = o.excluded_volumes;
  // The exclusion file is named only when one is to be made.
  if (s.exclude.make) s.exclude.file = s.exclude_file;
  s.lost_list = lost_list_settings(o);
  return s;
}
