/*
 * Test fixture helpers: a Bbs describes a filebase as JSON, `create` turns that into real files in
 * a temporary tree with the zanfb binary, and `run` or `start_run` starts zanchk on it with a
 * fixed environment. Tests are expected to call add_file, add_keyword, disk_file and param_lines
 * first, then create, then a run, and then read the outcome back through files, keywords,
 * filebase_bytes and check. Free functions build the exact console text the runs print, replay
 * terminal control characters, strip run summaries, and supervise child processes. SmallFileSystem
 * mounts a 256 KiB tmpfs so a run can be made to face a full disk.
 */
#include "tests/e2e/bbs.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <thread>

// timegm reads the fields as UTC, so the result does not depend on the host time zone; run_env
// sets TZ=UTC0 so the program sees the same dates.
long long utc(int year, int month, int day, int hour, int minute, int second) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return (long long)timegm(&t);
}

// Each byte becomes the code point of the same value, written as UTF-8: 0x00–0x7F pass through,
// any higher byte becomes two bytes, e.g. 0xE9 gives 0xC3 (0xC0|3) then 0xA9 (0x80|0x29).
std::string cp437_to_json(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += (char)c;
    } else {
      out += (char)(0xC0 | (c >> 6));
      out += (char)(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Inverse of cp437_to_json for two-byte sequences: 0xC3 0xA9 gives (0x03<<6)|0x29 = 0xE9; a lead
// byte at the very end is copied as is.
std::string json_to_cp437(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); i++) {
    unsigned char c = (unsigned char)utf8[i];
    if (c >= 0xC0 && i + 1 < utf8.size()) {
      out += (char)(((c & 0x1F) << 6) | ((unsigned char)utf8[i + 1] & 0x3F));
      i++;
    } else {
      out += (char)c;
    }
  }
  return out;
}

// Name left-justified in 12 columns, size right-justified in 9, two-space gaps, and a trailing two
// spaces so a verdict such as "CHANGED" can be appended directly.
std::string line_head(const std::string& name, long size, const std::string& mmddyy) {
  char buf[80];
  snprintf(buf, sizeof buf, "%-12s  %9li  %s  ", name.c_str(), size, mmddyy.c_str());
  return buf;
}

// Every column keeps its width: an empty date gives 8 blanks, a negative size 10 blanks, and each
// false flag as many blanks as its tag.
std::string changed_text(const std::string& date, long size, bool loc, bool keys, bool diz, bool desc) {
  char size_col[24] = "          ";
  if (size >= 0) snprintf(size_col, sizeof size_col, "%10li", size);
  return "CHANGED " + (date.empty() ? std::string(8, ' ') : date) + " " + size_col + " " + (loc ? "LOC" : "   ") +
         " " + (keys ? "KEYS" : "    ") + " " + (diz ? "DIZ" : "   ") + " " + (desc ? "DESC" : "    ");
}

// Replays output the way a terminal shows it: '\r' returns to column 0 so later characters
// overwrite, '\b' steps back, '\n' ends a line with trailing spaces trimmed; "abc\rX\n" gives
// "Xbc". A last unterminated line is kept only if non-empty.
std::vector<std::string> screen_lines(const std::string& console) {
  std::vector<std::string> lines;
  std::string cur;
  size_t col = 0;
  auto flush = [&] {
    while (!cur.empty() && cur.back() == ' ') cur.pop_back();
    lines.push_back(cur);
    cur.clear();
    col = 0;
  };
  for (char c : console) {
    if (c == '\r') {
      col = 0;
    } else if (c == '\b') {
      if (col > 0) col--;
    } else if (c == '\n') {
      flush();
    } else {
      if (col < cur.size())
        cur[col] = c;
      else
        cur.push_back(c);
      col++;
    }
  }
  if (!cur.empty()) flush();
  return lines;
}

std::string without_summaries(const std::string& text) {
  std::string out;
  // The marked lines that begin (and, for an early end, close) each run's part.
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    if (text.compare(at, 5, "==== ") != 0) out.append(text, at, end - at);
    at = end;
  }
  // Each pass removes one block running from "\nSummary" through the end of its "  Elapsed time"
  // line; a summary with no such line stops the loop and stays.
  for (;;) {
    size_t start = out.find("\nSummary");
    if (start == std::string::npos) return out;
    size_t elapsed = out.find("  Elapsed time", start);
    if (elapsed == std::string::npos) return out;
    size_t end = out.find('\n', elapsed);
    out.erase(start, end == std::string::npos ? std::string::npos : end + 1 - start);
  }
}

// Defaults: two forums of 3 and 2 subjects and a DIRS.TXT listing two directories on C; tests
// override either before create.
Bbs::Bbs(const std::string& base) : tmp(base) {
  make_dirs(main_dir());
  make_dirs(home());
  make_dirs(tmp / "work");
  desc["config"] = {{"main_path", "C:\\ZAN\\MAIN\\"},
                    {"area0_subjects", 1},
                    {"forums", json::array({{{"subject_count", 3}}, {{"subject_count", 2}}})}};
  desc["files"] = json::array();
  desc["keywords"] = json::array();
  param_lines({"C:\\FILES\\A", "C:\\FILES\\B"});
}

// A serial of 0 leaves the field out. The returned reference lets a caller add fields; a later
// add_file may reallocate the array and invalidate it.
json& Bbs::add_file(const std::string& name, int area, int subject, const std::string& date,
                    const std::string& location, long size, long serial) {
  json f = {{"name", name}, {"subject", subject}, {"area", area}, {"upload_date", date},
            {"location", location}, {"size", size}};
  if (serial) f["serial"] = serial;
  desc["files"].push_back(f);
  return desc["files"].back();
}

void Bbs::add_keyword(int area, int subject, long serial, const std::string& keyword) {
  desc["keywords"].push_back({{"subject", subject}, {"area", area}, {"serial", serial}, {"keyword", keyword}});
}

// The file is `size` bytes of 'x' under drive C, with its modification time set afterwards so the
// write does not disturb it.
void Bbs::disk_file(const std::string& rel, long size, long long mtime) {
  write_file(on_c(rel), std::string((size_t)size, 'x'));
  set_mtime(on_c(rel), mtime);
}

// One directory per line, each ending in a newline; an empty list writes an empty file.
void Bbs::param_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  write_file(home() + "/DIRS.TXT", text);
}

// A copy is converted so desc keeps the raw CP437 bytes that files() decodes back to. A failed
// ASSERT only leaves this function; the calling test continues with the failure recorded.
void Bbs::create() {
  // Descriptions are given as CP437 bytes; zanfb takes one code point per byte.
  json d = desc;
  for (auto& f : d["files"]) {
    for (const char* field : {"name", "short_description", "description"})
      if (f.contains(field)) f[field] = cp437_to_json(f[field].get<std::string>());
  }
  write_file(tmp / "filebase.json", d.dump(1));
  RunResult r = run_program({zanfb_binary(), "create", tmp / "filebase.json", main_dir()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
}

// Drive D is not mapped here; tests that need it append their own V_DRIVES.
std::vector<std::pair<std::string, std::string>> Bbs::run_env() const {
  return {{"V_DRIVES", "C=" + drive_c()}, {"V_HOME", home()}, {"TZ", "UTC0"},
          {"V_PARMS", ""},                {"V_LOG", ""},      {"V_DIR", ""}};
}

// Fixed leading arguments: the main path in drive form, /P naming DIRS.TXT, and /R; switches
// follow in the given order.
std::vector<std::string> Bbs::run_argv(const std::vector<std::string>& switches) const {
  std::vector<std::string> argv = {zanchk_binary(), "C:\\ZAN\\MAIN", "/P" + home() + "/DIRS.TXT", "/R"};
  argv.insert(argv.end(), switches.begin(), switches.end());
  return argv;
}

// The parent closes its copy of the stderr file after spawning; the caller must reap the returned
// pid, for instance with wait_or_kill.
pid_t Bbs::start_run(const std::vector<std::string>& argv,
                     const std::vector<std::pair<std::string, std::string>>& env, const std::string& err_path) const {
  Spawn spawn;
  spawn.argv = argv;
  spawn.env = env;
  spawn.cwd = tmp / "work";
  spawn.out = -2;  // the test's own
  spawn.err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = spawn_program(spawn);
  close(spawn.err);
  return pid;
}

// The read end is close-on-exec so the child does not keep it open; closing the write end in the
// parent lets read reach end of file when the child exits. Output is drained before waiting so a
// full pipe cannot block the child. Stdout and stderr both land in r.err.
RunResult run_with_file_limit(const Bbs& bbs, const std::vector<std::string>& switches, unsigned long limit,
                              const std::vector<std::pair<std::string, std::string>>& extra_env) {
  RunResult r;
  std::vector<std::string> argv = bbs.run_argv(switches);
  auto env = bbs.run_env();
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  int fds[2];
  if (pipe(fds) != 0) return r;
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  Spawn spawn;
  spawn.argv = argv;
  spawn.env = env;
  spawn.cwd = bbs.tmp / "work";
  spawn.out = spawn.err = fds[1];
  spawn.file_limit = limit;
  pid_t pid = spawn_program(spawn);
  close(fds[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) r.err.append(buf, (size_t)n);
  close(fds[0]);
  r.exit_code = wait_program(pid);
  return r;
}

// Maps each relative path to its contents, "dir", or "link <target>"; FILLER, made by
// SmallFileSystem::fill, is skipped.
std::map<std::string, std::string> files_below(const std::string& dir) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string rel = fs::relative(e.path(), dir).string();
    if (rel == "FILLER") continue;
    if (e.is_symlink())
      out[rel] = "link " + fs::read_symlink(e.path()).string();
    else if (e.is_directory())
      out[rel] = "dir";
    else
      out[rel] = read_file(e.path());
  }
  return out;
}

// Mounting needs privileges; on failure `mounted` stays false and `why` carries the errno text.
SmallFileSystem::SmallFileSystem(const std::string& at) : dir(at) {
  make_dirs(dir);
  if (mount("zanchk-test", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0755") == 0)
    mounted = true;
  else
    why = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
}

// A lazy detach succeeds even if something still has a file open there.
SmallFileSystem::~SmallFileSystem() {
  if (mounted) umount2(dir.c_str(), MNT_DETACH);
}

// Unbuffered writes make each fwrite reach the filesystem, so failure shows exactly when it is
// full: 4 KiB blocks first, then single bytes for the remainder. FILLER is then shortened by
// `leave` bytes, or to zero if it is no larger.
void SmallFileSystem::fill(size_t leave) {
  std::FILE* f = std::fopen((dir + "/FILLER").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::setvbuf(f, nullptr, _IONBF, 0);
  std::string block(4096, 'f');
  while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
  }
  while (std::fwrite("f", 1, 1, f) == 1) {
  }
  long size = std::ftell(f);
  std::fclose(f);
  if (leave) std::filesystem::resize_file(dir + "/FILLER", (uintmax_t)(size > (long)leave ? size - (long)leave : 0));
}

// Polls every 20 ms; past the deadline the child is killed and reaped so no zombie remains, and
// false is returned.
bool wait_or_kill(pid_t pid, std::chrono::steady_clock::time_point deadline, int& status) {
  using namespace std::chrono;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(milliseconds(20));
  }
  return true;
}

// Caller entries come after the defaults in the environment list.
RunResult Bbs::run(const std::vector<std::string>& switches,
                   const std::vector<std::pair<std::string, std::string>>& env) {
  auto e = run_env();
  e.insert(e.end(), env.begin(), env.end());
  return run_program(run_argv(switches), e, tmp / "work");
}

RunResult Bbs::run_on_terminal(const std::vector<std::string>& switches,
                               const std::vector<std::pair<std::string, std::string>>& env) {
  auto e = run_env();
  e.insert(e.end(), env.begin(), env.end());
  return run_program_on_terminal(run_argv(switches), e, tmp / "work");
}

namespace {

// Each non-empty output line is one JSON record; a failing exit is recorded but any lines are
// still parsed.
std::vector<json> dump_lines(const std::string& set) {
  RunResult r = run_program({zanfb_binary(), "dump", set});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<json> out;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) out.push_back(json::parse(line));
  return out;
}

}  // namespace

// Keyed "area/name"; text fields are decoded back to CP437 so they compare with what add_file was
// given. A duplicate key keeps the later record.
std::map<std::string, json> Bbs::files() const {
  std::map<std::string, json> out;
  for (json& f : dump_lines(main_dir() + "/FILES")) {
    f["description"] = json_to_cp437(f["description"].get<std::string>());
    f["short_description"] = json_to_cp437(f["short_description"].get<std::string>());
    f["name"] = json_to_cp437(f["name"].get<std::string>());
    out[std::to_string(f["area"].get<int>()) + "/" + f["name"].get<std::string>()] = f;
  }
  return out;
}

std::vector<json> Bbs::keywords() const { return dump_lines(main_dir() + "/FILEKEY"); }

// Sorted so comparisons do not depend on the order the keyword file yields.
std::vector<std::string> Bbs::keywords_of(long serial) const {
  std::vector<std::string> out;
  for (const json& k : keywords())
    if (k["serial"].get<long>() == serial) out.push_back(k["keyword"].get<std::string>());
  std::sort(out.begin(), out.end());
  return out;
}

// Empty on success, so tests can compare against "".
std::string Bbs::check() const {
  RunResult r = run_program({zanfb_binary(), "check", main_dir() + "/FILES", main_dir() + "/FILEKEY"});
  return r.exit_code == 0 ? "" : "zanfb check exit " + std::to_string(r.exit_code) + "\n" + r.out + r.err;
}

// Each file is prefixed by its name, so any byte change in any of the four shows up when comparing
// a before and after copy.
std::string Bbs::filebase_bytes() const {
  std::string all;
  for (const char* n : {"FILES.DAT", "FILES.IDX", "FILEKEY.DAT", "FILEKEY.IDX"})
    all += std::string(n) + ":" + read_file(main_dir() + "/" + n);
  return all;
}

std::vector<std::string> with(std::vector<std::string> base, const std::vector<std::string>& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

namespace three_records {

const std::vector<std::string> kRun = {"/A1", "/S1", "/D", "/Z", "/o", "/w", "/h", "/Y", "/e", "/x", "/t"};

// DATED's disk file is newer than its upload date, WORDS matches its record, and GONE has no disk
// file; WORDS and GONE each have one keyword.
void small_area(Bbs& bbs) {
  bbs.add_file("DATED.ZIP", 1, 1, "1990-01-01", "C:\\FILES\\A", 100, 1);
  bbs.disk_file("FILES/A/DATED.ZIP", 100, utc(1995, 7, 4));
  bbs.add_file("WORDS.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\A", 70, 2)["short_description"] = "Space game";
  bbs.add_keyword(1, 1, 2, "OLDWORD");
  bbs.disk_file("FILES/A/WORDS.ZIP", 70, utc(1995, 6, 1));
  bbs.add_file("GONE.ZIP", 1, 1, "1994-02-03", "C:\\FILES\\A", 50, 3);
  bbs.add_keyword(1, 1, 3, "GONE");
  bbs.create();
}

}  // namespace three_records

// OLD's disk file differs in both size (120 against 100) and date; GONE has no disk file.
void changing_area(Bbs& bbs) {
  bbs.add_file("OLD.ZIP", 1, 1, "1990-01-01", "C:\\FILES\\A", 100, 1);
  bbs.disk_file("FILES/A/OLD.ZIP", 120, utc(1995, 7, 4));
  bbs.add_file("GONE.ZIP", 1, 1, "1994-02-03", "C:\\FILES\\A", 50, 2);
  bbs.add_keyword(1, 1, 2, "GONE");
  bbs.create();
}
