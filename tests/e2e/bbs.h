// A small BBS in a temporary directory for running the real zanchk: drive C
// mapped to <tmp>/c, the ZAN main directory C:\ZAN\MAIN holding ZANBBS.CNF,
// FORUM.DAT and a filebase made by zanfb, file areas under C:\FILES, and the
// program's own files (log, exclude file, lists) in <tmp>/home (V_HOME).
#pragma once
#include <nlohmann/json.hpp>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/test_support.h"

using nlohmann::json;

// Seconds since the epoch of a UTC time; zanchk runs with TZ=UTC0, so this
// is also the local time its DOS date words are made from.
long long utc(int year, int month, int day, int hour = 12, int minute = 0, int second = 0);

// CP437 bytes as the JSON text zanfb reads (each byte one code point), and back.
std::string cp437_to_json(const std::string& bytes);
std::string json_to_cp437(const std::string& utf8);

// "%-12s  %9li  %s  ": the head of a record's console and log line.
std::string line_head(const std::string& name, long size, const std::string& mmddyy);

// "CHANGED %s %s %s %s %s %s" with blank fillers; date "" and size < 0 mean
// the column did not change. A LOC line goes on with " -> <directory>".
std::string changed_text(const std::string& date, long size, bool loc, bool keys, bool diz = false,
                         bool desc = false);

// The screen a terminal would show for the console output: carriage
// returns, backspaces and overwrites applied, one string per line, trailing
// blanks removed.
std::vector<std::string> screen_lines(const std::string& console);

// A log or console text without its end-of-run summaries and the marked
// lines ("==== ") that begin and close each run's part of the log.
std::string without_summaries(const std::string& text);

class Bbs {
 public:
  TempDir tmp;
  json desc;  // the filebase description handed to zanfb create

  // The BBS lives in a fresh directory under base.
  explicit Bbs(const std::string& base = "/tmp");

  std::string drive_c() const { return tmp / "c"; }
  std::string home() const { return tmp / "home"; }
  std::string main_dir() const { return tmp / "c/ZAN/MAIN"; }
  // Host path of a path below drive C ("FILES/A/GAME.ZIP").
  std::string on_c(const std::string& rel) const { return tmp / ("c/" + rel); }

  // Adds a file record; the description texts are CP437 bytes.
  json& add_file(const std::string& name, int area, int subject, const std::string& date,
                 const std::string& location, long size, long serial = 0);
  void add_keyword(int area, int subject, long serial, const std::string& keyword);

  // A file of `size` bytes below drive C with the given modification time.
  void disk_file(const std::string& rel, long size, long long mtime);

  // The parameter file (home/DIRS.TXT) with these lines.
  void param_lines(const std::vector<std::string>& lines);

  // Runs zanfb create; fails the test when it does not succeed.
  void create();

  // Runs zanchk with the ZAN default path C:\ZAN\MAIN, "/P<param file>",
  // "/R" and the given switches; extra environment variables override the
  // defaults (V_DRIVES, V_HOME, TZ; V_PARMS, V_LOG, V_DIR unset).
  RunResult run(const std::vector<std::string>& switches,
                const std::vector<std::pair<std::string, std::string>>& env = {});
  // The same run with the console on a pseudo-terminal.
  RunResult run_on_terminal(const std::vector<std::string>& switches,
                            const std::vector<std::pair<std::string, std::string>>& env = {});
  std::vector<std::pair<std::string, std::string>> run_env() const;
  std::vector<std::string> run_argv(const std::vector<std::string>& switches) const;
  // Starts argv in <tmp>/work with env (an empty value unsets the
  // variable), standard input from /dev/null and standard error into
  // err_path; returns the process id at once, without waiting.
  pid_t start_run(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
                  const std::string& err_path) const;

  // The log without the end-of-run summaries (the lines from "Summary" to
  // "Elapsed time" that end each run) and the marked header and end lines,
  // and the whole log.
  std::string log() const { return without_summaries(whole_log()); }
  std::string whole_log() const { return read_file(home() + "/ZANCHK.LOG"); }

  // zanfb dump of FILES (by "area/NAME") and of FILEKEY (all records).
  std::map<std::string, json> files() const;
  std::vector<json> keywords() const;
  // The keywords of one file serial, sorted.
  std::vector<std::string> keywords_of(long serial) const;

  // zanfb check of both sets; "" when sound, else its output.
  std::string check() const;

  // The bytes of FILES.DAT/.IDX and FILEKEY.DAT/.IDX, concatenated with
  // their names.
  std::string filebase_bytes() const;
};

// Runs zanchk as Bbs::run does (env added to its environment), but no file
// may grow beyond `limit` bytes (writes past it fail, as on a full disk).
// Console output goes through a pipe, which the limit does not touch.
RunResult run_with_file_limit(const Bbs& bbs, const std::vector<std::string>& switches, unsigned long limit,
                              const std::vector<std::pair<std::string, std::string>>& env = {});

// Everything below dir: each file's contents, each link's target ("link
// <target>"), each directory ("dir"), by relative path; a file FILLER
// (SmallFileSystem::fill) is left out.
std::map<std::string, std::string> files_below(const std::string& dir);

// A small tmpfs (256 KB) mounted at dir for the life of the object: root
// may mount one; elsewhere mounted stays false and why says why.
struct SmallFileSystem {
  std::string dir;
  std::string why;
  bool mounted = false;

  explicit SmallFileSystem(const std::string& at);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  // Takes all of its free space but leave bytes with a file FILLER.
  void fill(size_t leave = 0);
};

// The switches base with more after them: a run's usual switches and the
// few a test adds.
std::vector<std::string> with(std::vector<std::string> base, const std::vector<std::string>& more);

// Waits for a process started by Bbs::start_run; true with its wait status
// when it ended by the deadline, false when it had to be killed (a hang).
bool wait_or_kill(pid_t pid, std::chrono::steady_clock::time_point deadline, int& status);

// Area 1, subject 1: one file to re-date, one missing (deleted under /o)
// with its keyword; a real run changes the filebase. The filebase is created.
void changing_area(Bbs& bbs);

// Area 1, subject 1 with three records that a full run changes, for the
// tests of the filebase's guards.
namespace three_records {

// The switches of a run that settles every option and changes all three.
extern const std::vector<std::string> kRun;

// DATED.ZIP (a new date on disk), WORDS.ZIP (keyword OLDWORD, re-indexed)
// and GONE.ZIP (not on disk: deleted); the filebase is created.
void small_area(Bbs& bbs);

}  // namespace three_records
