#include "run/startup.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "descriptions/keyword_preload.h"
#include "descriptions/keyword_split.h"
#include "location/directory_list.h"
#include "location/directory_picture.h"
#include "location/exclude_file.h"
#include "location/lost_files.h"
#include "os/ascii.h"
#include "os/dir_identity.h"
#include "os/dos_find.h"
#include "os/dos_path.h"
#include "os/file_lock.h"
#include "os/own_file.h"
#include "os/config_access.h"
#include "os/path_failure.h"
#include "os/process.h"
#include "os/text_file.h"
#include "run/area_plan.h"
#include "run/command_line.h"
#include "run/ask_parameters.h"
#include "run/driver.h"
#include "run/exit_codes.h"
#include "run/filebase_guard.h"
#include "run/help_request.h"
#include "run/import_run.h"
#include "run/path_cause.h"
#include "run/program_paths.h"
#include "run/run_log.h"
#include "run/run_options.h"
#include "run/run_report.h"
#include "run/run_settings.h"
#include "run/run_summary.h"
#include "run/settings_sources.h"
#include "run/walk_interrupt.h"
#include "store/filebase_record.h"
#include "store/filebase_schema.h"
#include "store/isam.h"
#include "store/journal.h"
#include "support/console.h"
#include "support/vm_store.h"

namespace {

const char kBanner[] = "\nZANCHK 2.0 - ZAN filebase verification\n";
const char kSwapFile[] = "ZANCHK.TMP";
const char kDefaultTempParent[] = "/tmp";

// What start-up keeps of ZANBBS.CNF and FORUM.DAT.

bool is_separator(char c) { return c == '\\' || c == '/'; }

void trim_trailing_blanks(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

std::string log_file_path() {
  std::string path;
  if (!os_getenv("V_LOG", path)) path = own_file(".LOG");
  return path;
}

void open_log_file() {
  OwnFile log;
  if (!own_file_open(log, log_file_path(), OwnFileMode::append)) {
    console_error("\n\nCan't open log file.  Aborting...\n");
    console_error("%s", own_file_cause(log).c_str());
    std::exit(EXIT_INTERRUPTED);
  }
  log_file = log.stream;
  program_paths.log_path = log.host;
}

// The directory ZANBBS.CNF is read from: the default path, else the
// program's own-files directory.
std::string config_dir() {
  return run_options.default_path[0] ? run_options.default_path : program_paths.program_dir;
}

// The ZAN main directory a ZANBBS.CNF image names, ending in a backslash. The
// path field holds at most 79 characters; a missing terminator cuts it there.
std::string config_main_path(const unsigned char* cnf) {
  const char* text = reinterpret_cast<const char*>(cnf + CNF_MAIN_PATH);
  std::string main_path(text, strnlen(text, 79));
  trim_trailing_blanks(main_path);
  if (main_path.empty() || main_path.back() != '\\') main_path += '\\';
  return main_path;
}

// Reads ZANBBS.CNF from the configuration directory: main_path, and into
// host the forum count and the subjects of area 0.
void read_host_config(HostAreas& host) {
  std::string path = config_dir() + "ZANBBS.CNF";
  bool not_regular = false;
  FILE* f = os_text_open(path, "rb", &not_regular);
  if (not_regular) not_regular_file_exit(path, EXIT_BAD_SETUP);
  if (!f) {
    console_error("\n\nCan't open ZANBBS.CNF.  \n%s must be run from the ZAN default directory.\n",
                  program_paths.base_name.c_str());
    console_error("%s", open_cause(path, "rb").c_str());
    std::exit(EXIT_BAD_SETUP);
  }
  unsigned char cnf[CNF_SIZE];
  size_t got = std::fread(cnf, 1, sizeof cnf, f);
  std::fclose(f);
  if (got < sizeof cnf) {
    console_error("\n\nZANBBS.CNF is too short (%u of %u bytes).  Aborting...\n", static_cast<unsigned>(got),
                   CNF_SIZE);
    std::exit(EXIT_BAD_SETUP);
  }
  program_paths.main_path = config_main_path(cnf);
  host.forum_count = get_u16(cnf + CNF_FORUM_COUNT);
  host.area0_subjects = get_i16(cnf + CNF_AREA0_SUBJECTS);
}

// The main directory ZANBBS.CNF at path names; false, without a word, when
// it cannot be read whole (start-up says why when it reads it).
bool peek_main_path(const std::string& path, std::string& main_path) {
  FILE* f = os_text_open(path, "rb");
  if (!f) return false;
  unsigned char cnf[CNF_SIZE];
  size_t got = std::fread(cnf, 1, sizeof cnf, f);
  std::fclose(f);
  if (got < sizeof cnf) return false;
  main_path = config_main_path(cnf);
  return true;
}

// Reads the forum records of FORUM.DAT from the main directory into
// records (malloc'ed, null without forums): host's forum data until the
// plan is made.
void read_forum_file(HostAreas& host, unsigned char*& records) {
  records = nullptr;
  host.forum_data = nullptr;
  if (host.forum_count == 0) return;
  size_t bytes = static_cast<size_t>(host.forum_count) * FORUM_RECORD;
  unsigned char* forum_records = static_cast<unsigned char*>(std::malloc(bytes));
  if (!forum_records) out_of_memory_exit();
  records = forum_records;
  host.forum_data = forum_records;
  std::string path = program_paths.main_path + "FORUM.DAT";
  bool not_regular = false;
  FILE* f = os_text_open(path, "rb", &not_regular);
  if (not_regular) not_regular_file_exit(path, EXIT_BAD_SETUP);
  if (!f) {
    console_error("\n\nCan't open FORUM.DAT.  Aborting...\n\n");
    console_error("%s", open_cause(path, "rb").c_str());
    std::exit(EXIT_BAD_SETUP);
  }
  size_t got = std::fread(forum_records, 1, bytes, f);
  std::fclose(f);
  if (got < bytes) {
    console_error("\n\nFORUM.DAT is too short (%u of %u forum records).  Aborting...\n\n",
                   static_cast<unsigned>(got / FORUM_RECORD), static_cast<unsigned>(host.forum_count));
    std::exit(EXIT_BAD_SETUP);
  }
}

// Why the filebase could not be opened: the first of its four files that
// does not open (as the engine opens it), with its host path and reason.
std::string filebase_cause(const std::string& main_path, bool read_only) {
  for (const char* name : {"FILES.DAT", "FILES.IDX", "FILEKEY.DAT", "FILEKEY.IDX"}) {
    std::string path = main_path + name;
    PathFailure failure = os_open_failure(path, read_only ? "rb" : "r+b");
    if (failure.host_path.empty() || failure.error != 0) return path_cause(path, failure);
  }
  return "";
}

// The program's name as invoked, in the case it was typed: what /? shows.
std::string invoked_name() {
  std::string drive, dir, name, ext;
  os_split_path(program_paths.invoked_as, drive, dir, name, ext);
  return name;
}

// A report is renamed over its name when complete: a name that is one of
// the run's own files (the filebase, ZAN's files, the parameter file, the
// log, the lock, the journal, zanchk's lists) would be replaced by it. Such
// a --report is refused with exit code 2 before the log is opened and
// anything else is read or written; the switches are read ahead for it.
void refuse_report_over_own_files(const CommandLine& line) {
  run_options_reset();
  take_default_path(line);
  read_switches(line, invoked_name().c_str());
  const std::string report = run_options.report_file;
  if (report.empty()) return;
  std::vector<std::string> own = {log_file_path(), own_file(".DIR"), own_file(".XCL"), own_file(".LST"),
                                  program_paths.program_dir + "KEYWORDS.XCL", config_dir() + "ZANBBS.CNF"};
  if (run_options.param_file[0]) own.push_back(run_options.param_file);
  std::string main_path;
  if (peek_main_path(config_dir() + "ZANBBS.CNF", main_path))
    for (const char* name : {"FILES.DAT", "FILES.IDX", "FILEKEY.DAT", "FILEKEY.IDX", "FORUM.DAT", OS_LOCK_FILE_NAME,
                             JOURNAL_FILE_NAME})
      own.push_back(main_path + name);
  for (const std::string& file : own) {
    if (!os_same_file_place(report, file)) continue;
    std::string host = file;
    os_resolve(file, host);
    std::string name = invoked_name();
    std::fprintf(stderr, "%s: the report \"%s\" would replace %s, one of the run's own files: name another file\n",
                 name.c_str(), report.c_str(), host.c_str());
    std::fflush(stderr);
    std::exit(EXIT_BAD_SETUP);
  }
}

void delete_leftover_swap_file() {
  if (os_exists(kSwapFile) && !os_is_directory(kSwapFile)) os_delete_file(kSwapFile);
}

// Starts the store while three blocks are held back, so that they are free
// for the program afterwards.
void start_store() {
  void* reserve[3];
  for (void*& block : reserve) {
    block = std::malloc(64000);
    if (!block) out_of_memory_exit();
  }
  vm_start(kSwapFile, 20, 0, 0);
  for (void* block : reserve) std::free(block);
}

void load_keyword_exclusion_list(List& keyword_exclusions) {
  keyword_exclusions_init(&keyword_exclusions);
  std::string path = program_paths.program_dir + "KEYWORDS.XCL";
  int rc = load_keyword_exclusions(path.c_str(), &keyword_exclusions);
  if (rc < 0) not_regular_file_exit(path, EXIT_KEYWORD_EXCLUSIONS_FAILED);
  if (rc != 0) out_of_memory_exit();
}

// The console's reader went away: the write that met it ends the run
// before the walk; during the walk the driver stops before its next record.
void on_broken_pipe() { console_note_closed(); }

void on_walk_broken_pipe() {
  console_note_closed();
  interrupt_requested = 1;
}

void on_startup_interrupt() {
  os_write_stderr("\nUser interrupt.\n");
  std::exit(EXIT_INTERRUPTED);
}

void on_walk_interrupt() { walk_interrupt(); }

void on_fpe() { std::exit(EXIT_FLOATING_POINT_FAULT); }

// Removes a temporary directory this run made; runs at every exit, also
// those before the exit handler is in place.
void remove_temp_dir() {
  if (!program_paths.temp_dir_created) return;
  os_remove_dir(program_paths.temp_dir);
  program_paths.temp_dir_created = false;
}

void register_temp_dir_removal() {
  static bool registered = false;
  if (!registered) registered = os_at_exit(remove_temp_dir);
}

}  // namespace

bool create_temp_dir() {
  std::string dir;
  if (!os_getenv("V_DIR", dir)) {
    // A directory of its own in $TMPDIR, else /tmp: any current directory will do.
    std::string parent;
    if (!os_getenv("TMPDIR", parent) || parent.empty()) parent = kDefaultTempParent;
    std::string made;
    if (!os_make_unique_dir(parent, "zanchk.", made)) {
      console_error("\n\nCan't create temporary directory %s. Aborting...\n", (parent + "/zanchk.XXXXXX").c_str());
      console_error("%s", path_cause(parent, os_make_dir_failure(parent + "/zanchk.XXXXXX")).c_str());
      console_error("V_DIR is not set: the temporary directory is made in %s (TMPDIR, else /tmp).\n", parent.c_str());
      std::exit(EXIT_TEMP_DIR_FAILED);
    }
    program_paths.temp_dir = made;
    program_paths.temp_dir_created = true;
    register_temp_dir_removal();
    return true;
  }
  if (dir.size() > 79) dir.resize(79);
  trim_trailing_blanks(dir);
  // Kept without its trailing separator (but "\" or "C:\" stay whole).
  while (dir.size() > 1 && is_separator(dir.back()) && dir[dir.size() - 2] != ':') dir.pop_back();
  program_paths.temp_dir = dir;
  program_paths.temp_dir_created = false;
  if (os_is_directory(dir)) return false;
  if (dir.empty() || !os_make_dir(dir)) {
    console_error("\n\nCan't create temporary directory %s. Aborting...\n", dir.c_str());
    if (!dir.empty()) console_error("%s", path_cause(dir, os_make_dir_failure(dir)).c_str());
    std::string v_dir;
    if (os_getenv("V_DIR", v_dir)) console_error("V_DIR=%s\n", v_dir.c_str());
    std::exit(EXIT_TEMP_DIR_FAILED);
  }
  program_paths.temp_dir_created = true;
  register_temp_dir_removal();
  return true;
}

// The areas and subjects of the run (step 17): the areas named or every
// area with subjects, each with the subjects named or all of its own.
static std::vector<AreaPlan> plan_run(const HostAreas& host) {
  std::vector<int16_t> areas;
  if (run_options.all_areas) {
    areas = defined_areas(host);
  } else if (area_list.count > 1) {
    for (ListNode* node = area_list.head; node; node = node->next)
      areas.push_back(*static_cast<const int16_t*>(list_node_data(node)));
  } else {
    areas.push_back(run_options.area);
  }
  std::vector<int16_t> subjects;
  for (ListNode* node = subject_list.head; node; node = node->next)
    subjects.push_back(*static_cast<const int16_t*>(list_node_data(node)));
  return plan_areas(areas, subjects, host);
}

// Starts the engine and opens FILES and FILEKEY; safe mode opens them
// read-only so that they stay byte for byte as they were.
static void open_filebase(bool safe_mode) {
  guard_filebase(program_paths.main_path, safe_mode);
  int16_t rc = isam_init(12, 26, 8);
  if (rc != 0) {
    console_error("\nCan't initialize ISAM.  Error code = %i.\n", rc);
    std::exit(EXIT_STORE_INIT_FAILED);
  }
  static FileSetDef files_def, filekey_def;
  bool read_only = safe_mode;
  files_set_def(files_def, program_paths.main_path, read_only);
  filekey_set_def(filekey_def, program_paths.main_path, read_only);
  rc = filebase_open(files_def, filekey_def);
  if (rc != 0) {
    console_error("\nCan't open filebase. Error code = %i.\n", rc);
    console_error("Path to ZAN MAIN = %s\n", files_def.base_name.c_str());
    console_error("%s", filebase_cause(program_paths.main_path, read_only).c_str());
    std::exit(EXIT_FILEBASE_OPEN_FAILED);
  }
}

void cleanup() {
  console_info("\n\nPerforming cleanup...\n");
  remove_temp_dir();  // the exclude file, open for appending, closes with the process
  // The open group is committed here, as closing would, so that a failure
  // is said and counted before the summary of an early end.
  commit_filebase_at_exit();
  isam_close_all();
}

void register_cleanup() {
  static bool registered = false;
  if (!registered) registered = os_at_exit(cleanup);
}

void install_startup_interrupt_handlers() {
  os_set_interrupt_handler(on_startup_interrupt);
  os_set_fpe_handler(on_fpe);
}

void end_on_list_failure(ListFailure failure) {
  if (failure == ListFailure::parameter_file) std::exit(EXIT_PARAMETER_FILE_FAILED);
  if (failure == ListFailure::list_file) std::exit(EXIT_DIRECTORY_LIST_FAILED);
}

void install_walk_interrupt_handler() {
  os_set_interrupt_handler(on_walk_interrupt);
  console_defer_close(true);
  os_set_broken_pipe_handler(on_walk_broken_pipe);
}

// The import run (--import), from step 17 on: its choices checked, the
// report made, the filebase opened, the files added, the summary.
static void import_run(int argc, char** argv, HostAreas& host, unsigned char*& forum_records,
                       List& keyword_exclusions) {
  check_import_request(area_subject_count(run_options.area, host));
  std::free(forum_records);
  host.forum_data = forum_records = nullptr;
  // An import pre-loads nothing: a new file's keywords go through the store.
  const RunSettings settings = build_run_settings(run_options, nullptr, &keyword_exclusions);
  if (!settings.report_file.empty()) report_open(settings.report_file, argc, argv);
  log_check_or_exit();
  open_filebase(settings.safe_mode);
  register_cleanup();
  if (settings.safe_mode)
    console_info("\n\nOperating in \"safe\" mode.  Changes will NOT be written to filebase.\n\n");
  log_check_or_exit();
  install_walk_interrupt_handler();
  run_log_walk_began(settings.safe_mode);
  import_uploads(settings);
  if (walk_aborted()) std::exit(EXIT_INTERRUPTED);
  report_finish(run_counts(), false, settings.safe_mode, SummaryRun::import);
  run_log_normal_end();
  summary_write(false, settings.safe_mode, SummaryRun::import);
  log_close_or_exit();
}

int run_zanchk(int argc, char** argv) {
  CommandLine line = read_command_line(argc, argv);  // the words, read once
  answer_help_request(line, kBanner);  // --help, /? and --version need no ZAN files
  // The configuration file's words go first; a bad file stops here.
  const RunConfiguration configuration = configure_run(line, invoked_name(argc > 0 ? argv[0] : nullptr));
  check_switches(line, invoked_name(argc > 0 ? argv[0] : nullptr));  // a bad word stops here
  show_settings_if_asked(line, configuration, argc > 0 ? argv[0] : nullptr);
  make_configured_dirs(configuration);
  os_ignore_file_size_signal();  // a write past ulimit -f fails as any refused write
  console_init();
  os_set_broken_pipe_handler(on_broken_pipe);
  summary_start();
  console_info("%s", kBanner);                                     // 1
  program_paths_init(argc > 0 ? argv[0] : "ZANCHK");               // 2
  refuse_report_over_own_files(line);
  open_log_file();                                                 // 3
  run_log_header(argc, argv);
  log_check_or_exit();  // a log that cannot be written stops the run before anything else
  run_log_watch_exit();
  run_options_reset();                                             // 4
  take_default_path(line);
  HostAreas host;                                                  // what ZANBBS.CNF and FORUM.DAT say
  unsigned char* forum_records = nullptr;
  read_host_config(host);                                          // 5, 6
  read_forum_file(host, forum_records);                            // 7
  delete_leftover_swap_file();                                     // 8
  start_store();                                                   // 9
  directory_paths_init();                                          // 10
  install_startup_interrupt_handlers();                            // 11
  create_temp_dir();                                               // 12
  List keyword_exclusions = {};                                    // words that never become keywords
  load_keyword_exclusion_list(keyword_exclusions);                 // 13
  directory_list_init();                                           // 14
  read_switches(line, invoked_name().c_str());                     // 15
  console_set_quiet(run_options.quiet != 0);
  std::string home;
  if (!os_getenv("V_HOME", home) || home.empty())  // said once, so that a sysop finds the log and lists
    console_info("\nOwn files (log, lists, exclude file) in %s: V_HOME is not set.\n",
                 program_paths.program_dir.c_str());
  console_info("\n");
  // An import asks nothing and walks nothing.
  if (import_requested()) {
    import_run(argc, argv, host, forum_records, keyword_exclusions);
    list_clear(&keyword_exclusions);
    return summary_exit_code();
  }
  ask_parameters();                                                // 16
  // The pre-loaded keyword file: configured and filled below when /YP asks.
  std::unique_ptr<PreloadedKeywords> keyword_preload(new PreloadedKeywords());
  const RunSettings settings = build_run_settings(run_options, keyword_preload.get(), &keyword_exclusions);  // nothing below reads run_options
  std::vector<AreaPlan> plan = plan_run(host);                     // 17
  std::free(forum_records);
  host.forum_data = forum_records = nullptr;
  // A report that cannot be made stops the run before the filebase is touched.
  if (!settings.report_file.empty()) report_open(settings.report_file, argc, argv);
  DirectoryListState list;
  end_on_list_failure(build_directory_list(settings.directory_list, list));  // 18
  if (settings.find_lost && !check_lost_list_place(settings.lost_list)) std::exit(EXIT_LOST_LIST_FAILED);
  log_check_or_exit();
  open_filebase(settings.safe_mode);                               // 19
  register_cleanup();                                              // 20
  file_entries_init();                                             // 21
  std::unique_ptr<ExcludeTable> exclude(new ExcludeTable());  // configured once, never moved
  exclude_array_init(*exclude);
  keyword_arrays_init(*keyword_preload, settings.max_keywords);
  if (!open_exclude_file(*exclude, settings.exclude_file, settings.exclude))  // 22
    std::exit(EXIT_EXCLUDE_FILE_FAILED);
  if (settings.preload_keywords && !preload_keyword_file(*keyword_preload))  // 23
    std::exit(EXIT_TOO_MANY_KEYWORDS);
  if (settings.preload_dirs)                                       // 24
    preload_directories(&directory_list, &directory_path_array, &file_entry_array, settings.lookup);
  if (settings.safe_mode)                                          // 25
    console_info("\n\nOperating in \"safe\" mode.  Changes will NOT be written to filebase.\n\n");
  log_check_or_exit();  // nothing of the walk is written unlogged
  install_walk_interrupt_handler();                                // 26
  run_log_walk_began(settings.safe_mode);
  verify_areas(plan, settings, list, *exclude);                              // 27
  if (walk_aborted()) std::exit(EXIT_INTERRUPTED);  // the engine was stopped: nothing more is done
  if (settings.find_lost) {                                        // 28
    unsigned long listed = 0;
    if (!list_lost_files(settings.lost_list, listed)) std::exit(EXIT_LOST_LIST_FAILED);
    summary_lost_files(listed);
  }
  if (!close_exclude_file(*exclude)) {
    int error = errno;
    const std::string& xcl = settings.exclude_file;
    console_error("\n\nCan't write exclude file (%s).  Aborting...\n", xcl.c_str());
    console_error("%s: %s\n", xcl.c_str(), os_error_text(error).c_str());
    std::exit(EXIT_EXCLUDE_FILE_FAILED);
  }
  report_finish(run_counts(), settings.find_lost, settings.safe_mode);
  run_log_normal_end();
  summary_write(settings.find_lost, settings.safe_mode);
  log_close_or_exit();                                             // 29
  list_clear(&keyword_exclusions);
  return summary_exit_code();
}
