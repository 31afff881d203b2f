// Benchmark of whole zanchk runs on a large generated BBS.
//
// Builds, in a temporary directory, a filebase of N file records (default
// 100,000) spread over D directories (default 1,000) of one area, 100
// subjects, five keywords per file, and the matching files on disk; then
// times the real zanchk binary (next to this program) on it:
//   1. a verify that changes nothing;
//   2. a verify after every file got a new date, so every record is rewritten;
//   3. a keyword re-index (/Y) where each file has one stale keyword of five;
//   4. the same re-index again, now with nothing to change;
//   5. the re-index of step 3 with the keyword file pre-loaded (/YP10).
// After each writing run (2, 3 and 5) `zanfb rebuild` of the set it changed
// (FILES after 2, FILEKEY after 3 and 5) is timed on the result, and the
// run's processor time is set beside the rebuild's: an incremental update
// should cost no more than building the indexes anew. At the end `zanfb
// check`, `rebuild` and `salvage` run on each set alone, with their peak
// resident sizes.
// Each run is timed as a whole process (start-up, directory scans, console
// output to /dev/null, log) and reported in records per second of wall
// time, with the processor time the run used (user + system), which other
// load on the machine disturbs less, the syncs it made and its peak
// resident size. The shipped zanchk says nothing of its syncs: when the
// test copy zanchk_t is built beside it (the same code with the fault gate
// linked in, idle unless a test arms it), the runs use that copy, which
// writes its sync count at exit; otherwise the syncs show as -1.
//
// The verify that changes nothing is then set beside what no verify can do
// with less: `cat FILES.DAT FILES.IDX` and `find <file dirs> -printf '%s
// %T@\n'` run as processes on the same data. The two are run in pairs
// (verify, then cat + find) for several rounds, and the median of the
// per-round ratios is printed for processor and wall time, with every run's
// peak resident size.
//
// The directory is made under TMPDIR: a memory file system (/dev/shm)
// shows the program's own cost, the machine's disk (/tmp here) what the
// syncs cost; the first line says which it is.
//
// usage: verify_bench [--records N] [--dirs D] [--rounds R] [--keep]
#include <fcntl.h>
#include <dirent.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "store/filebase_record.h"
#include "store/filebase_schema.h"
#include "store/isam.h"
#include "store/isam_create.h"
#include "store/isam_txn.h"
#include "support/byte_order.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSubjects = 100;
constexpr int kWordsPerFile = 5;
constexpr int kVocabulary = 5000;

long records = 100000;
long directories = 1000;
int rounds = 5;

std::string root;      // the temporary directory
std::string bin_dir;   // where zanchk and zanfb are

[[noreturn]] void die(const std::string& why) {
  fprintf(stderr, "verify_bench: %s\n", why.c_str());
  exit(1);
}

std::string main_dir() { return root + "/c/ZAN/MAIN"; }
std::string dir_name(long d) {
  char buf[32];
  snprintf(buf, sizeof buf, "D%04ld", d);
  return buf;
}
std::string file_name(long f) {
  char buf[32];
  snprintf(buf, sizeof buf, "F%07ld.ZIP", f);
  return buf;
}
long dir_of(long f) { return f * directories / records; }
int subject_of(long f) { return (int)(dir_of(f) * kSubjects / directories) + 1; }

// A six-letter word; words of one length are never prefixes of each other.
std::string word(long id) {
  std::string w(6, 'A');
  for (int i = 5; i >= 0; i--, id /= 26) w[(size_t)i] = (char)('A' + id % 26);
  return w;
}
long word_id(long f, int j) { return (f * 7 + j * 1013) % kVocabulary; }

void put_julian(unsigned char* p, uint32_t julian) {
  put_be32(p, julian);
}

// Julian day number of a date (2444240 = 1980-01-01).
uint32_t julian(int y, int m, int d) {
  int a = (14 - m) / 12, yy = y + 4800 - a, mm = m + 12 * a - 3;
  return (uint32_t)(d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045);
}

time_t noon_utc(int y, int m, int d) {
  struct tm t = {};
  t.tm_year = y - 1900;
  t.tm_mon = m - 1;
  t.tm_mday = d;
  t.tm_hour = 12;
  return timegm(&t);
}

void write_bytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write((const char*)bytes.data(), (std::streamsize)bytes.size());
  if (!f) die("cannot write " + path);
}

void write_host_files() {
  std::vector<unsigned char> cnf(CNF_SIZE, 0);
  const char main_path[] = "C:\\ZAN\\MAIN\\";
  memcpy(cnf.data() + CNF_MAIN_PATH, main_path, sizeof main_path);
  cnf[CNF_FORUM_COUNT] = 1;
  write_bytes(main_dir() + "/ZANBBS.CNF", cnf);
  std::vector<unsigned char> forum(FORUM_RECORD, 0);
  put_i16(forum.data() + FORUM_SUBJECT_COUNT, kSubjects);
  write_bytes(main_dir() + "/FORUM.DAT", forum);
}

// FILES and FILEKEY through the engine: every file record in place with
// date 1995-06-01 and size 0; keywords: the first four words of its short
// description and one stale word.
void build_filebase() {
  FileSetDef fdef, kdef;
  files_set_def(fdef, main_dir() + "/", false);
  filekey_set_def(kdef, main_dir() + "/", false);
  IsamCreateOptions opts;
  if (isam_create_set(fdef, opts) != 0 || isam_create_set(kdef, opts) != 0) die("cannot create the file sets");
  if (isam_init(12, 26, 8) != 0) die("cannot start the engine");
  // in groups through the journal, as zanchk writes, not a sync per record
  if (isam_journal_begin(main_dir()) != 0) die("cannot journal " + main_dir());
  if (filebase_open(fdef, kdef) != 0) die("cannot open the new filebase");
  std::vector<unsigned char> rec(FR_BUFFER), key(64);
  const uint32_t date = julian(1995, 6, 1);
  for (long f = 0; f < records; f++) {
    isam_record_begin();
    std::fill(rec.begin(), rec.end(), 0);
    std::string name = file_name(f);
    memcpy(rec.data() + FR_NAME, name.c_str(), name.size());
    put_i16(rec.data() + FR_SUBJECT, (int16_t)subject_of(f));
    put_i16(rec.data() + FR_AREA, 1);
    put_julian(rec.data() + FR_UPLOAD_DATE, date);
    std::string location = "C:\\FILES\\" + dir_name(dir_of(f));
    memcpy(rec.data() + FR_LOCATION, location.c_str(), location.size());
    std::string words;
    for (int j = 0; j < kWordsPerFile; j++) words += (j ? " " : "") + word(word_id(f, j));
    memcpy(rec.data() + FR_SHORT_DESCRIPTION, words.c_str(), words.size());
    std::string description = "Generated file number " + std::to_string(f) + ".";
    memcpy(rec.data() + FR_FIXED, description.c_str(), description.size() + 1);
    if (isam_add_var(files_datno, rec.data(), (uint16_t)(FR_FIXED + description.size() + 1)) != 0)
      die("adding file record " + std::to_string(f) + " failed, error " + std::to_string(isam_error));
    int32_t serial = get_i32(rec.data() + FR_SERIAL);
    for (int j = 0; j < kWordsPerFile; j++) {
      std::string w = j + 1 < kWordsPerFile ? word(word_id(f, j)) : "STALE" + std::to_string(f % 10);
      std::fill(key.begin(), key.end(), 0);
      put_i16(key.data() + KR_SUBJECT, (int16_t)subject_of(f));
      put_i16(key.data() + KR_AREA, 1);
      put_i32(key.data() + KR_SERIAL, serial);
      memcpy(key.data() + KR_KEYWORD, w.c_str(), w.size());
      if (isam_add_var(filekey_datno, key.data(), (uint16_t)(KR_FIXED + w.size() + 1)) != 0)
        die("adding a keyword record failed, error " + std::to_string(isam_error));
    }
    if (isam_record_end() != 0) die("committing the filebase failed: " + isam_commit_error());
  }
  if (isam_close_all() != 0) die("closing the filebase failed");
}

void touch_all(time_t when) {
  struct timespec ts[2] = {{when, 0}, {when, 0}};
  for (long f = 0; f < records; f++) {
    std::string path = root + "/c/FILES/" + dir_name(dir_of(f)) + "/" + file_name(f);
    if (utimensat(AT_FDCWD, path.c_str(), ts, 0) != 0) die("cannot set the date of " + path);
  }
}

void build_disk() {
  std::string params;
  for (long d = 0; d < directories; d++) {
    fs::create_directories(root + "/c/FILES/" + dir_name(d));
    params += "C:\\FILES\\" + dir_name(d) + "\n";
  }
  for (long f = 0; f < records; f++) {
    std::string path = root + "/c/FILES/" + dir_name(dir_of(f)) + "/" + file_name(f);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) die("cannot create " + path);
    close(fd);
  }
  touch_all(noon_utc(1995, 6, 1));
  std::ofstream(root + "/home/DIRS.TXT") << params;
}

const char* kSets[] = {"FILES.DAT", "FILES.IDX", "FILEKEY.DAT", "FILEKEY.IDX"};

void save_pristine() {
  for (const char* n : kSets) fs::copy_file(main_dir() + "/" + n, root + "/pristine." + n);
}
void restore_pristine() {
  for (const char* n : kSets)
    fs::copy_file(root + "/pristine." + n, main_dir() + "/" + n, fs::copy_options::overwrite_existing);
}

// Programs are started by a small launcher process forked before the
// filebase is generated: a child's peak resident size counts what it held
// before its exec, which for a fork of this process would be the engine's
// cache left from generating.
int launcher_request = -1, launcher_reply = -1;

// Starts a program with stdin and console to /dev/null (or stdout to a
// file) and waits for it; in the launcher.
void launch(const std::vector<std::string>& argv, const std::string& out_path, int& status, struct rusage& ru) {
  pid_t pid = fork();
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null = open("/dev/null", O_WRONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(null, 2);
    setenv("V_DRIVES", ("C=" + root + "/c").c_str(), 1);
    setenv("V_HOME", (root + "/home").c_str(), 1);
    setenv("TZ", "UTC0", 1);
    setenv("ZAN_TEST_FIGURES", (root + "/figures.txt").c_str(), 1);
    unsetenv("V_PARMS");
    unsetenv("V_LOG");
    unsetenv("V_DIR");
    if (chdir((root + "/work").c_str()) != 0) _exit(127);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // zanchk's test copy, when built, under zanchk's own name
    std::string program = argv[0];
    if (program.size() >= 7 && program.compare(program.size() - 7, 7, "/zanchk") == 0 &&
        access((program + "_t").c_str(), X_OK) == 0)
      program += "_t";
    execv(program.c_str(), args.data());
    _exit(127);
  }
  status = 0;
  ru = {};
  wait4(pid, &status, 0, &ru);
}

bool read_full(int fd, void* p, size_t n) {
  for (size_t got = 0; got < n;) {
    ssize_t r = read(fd, (char*)p + got, n - got);
    if (r <= 0) return false;
    got += (size_t)r;
  }
  return true;
}

// Requests: a length, then the output path and the arguments, each ended by
// a NUL; replies: the wait status and the child's resource usage.
void start_launcher() {
  int to[2], from[2];
  if (pipe(to) != 0 || pipe(from) != 0) die("cannot make pipes");
  pid_t pid = fork();
  if (pid < 0) die("cannot fork the launcher");
  if (pid == 0) {
    close(to[1]);
    close(from[0]);
    uint32_t len;
    while (read_full(to[0], &len, sizeof len)) {
      std::string blob(len, '\0');
      if (!read_full(to[0], blob.data(), len)) break;
      std::vector<std::string> parts;
      for (size_t at = 0; at < blob.size();) {
        size_t end = blob.find('\0', at);
        parts.push_back(blob.substr(at, end - at));
        at = end + 1;
      }
      std::string out = parts.front();
      parts.erase(parts.begin());
      int status;
      struct rusage ru;
      launch(parts, out, status, ru);
      if (write(from[1], &status, sizeof status) != sizeof status || write(from[1], &ru, sizeof ru) != sizeof ru)
        break;
    }
    _exit(0);
  }
  close(to[0]);
  close(from[1]);
  launcher_request = to[1];
  launcher_reply = from[0];
}

// Runs a program through the launcher; returns the exit status and adds the
// child's processor time (user + system) to *cpu_seconds when given.
long peak_rss_kb = 0;  // of the last run

int run(const std::vector<std::string>& argv, const std::string& out_path = "/dev/null",
        double* cpu_seconds = nullptr) {
  std::string blob = out_path + '\0';
  for (auto& a : argv) blob += a + '\0';
  uint32_t len = (uint32_t)blob.size();
  if (write(launcher_request, &len, sizeof len) != sizeof len ||
      write(launcher_request, blob.data(), blob.size()) != (ssize_t)blob.size())
    die("the launcher is gone");
  int status = 0;
  struct rusage ru = {};
  if (!read_full(launcher_reply, &status, sizeof status) || !read_full(launcher_reply, &ru, sizeof ru))
    die("the launcher is gone");
  peak_rss_kb = ru.ru_maxrss;
  if (cpu_seconds)
    *cpu_seconds += (double)ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + (double)ru.ru_stime.tv_sec +
                    ru.ru_stime.tv_usec / 1e6;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

std::string read_all(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Syncs of the last zanchk run, -1 when it did not say.
long run_syncs() {
  std::string t = read_all(root + "/figures.txt");
  fs::remove(root + "/figures.txt");
  return t.rfind("syncs ", 0) == 0 ? atol(t.c_str() + 6) : -1;
}

// Wall and processor time and peak resident size of a run of processes.
struct Figures {
  double wall = 0;
  double cpu = 0;
  long rss_kb = 0;
};

// Reading FILES.DAT and FILES.IDX once and listing every file directory
// with each entry's size and date, as `cat` and `find -printf` do it: what
// a verify cannot do with less. Both run as processes; the peak resident
// size is the larger of the two.
Figures baseline() {
  Figures f;
  auto t0 = std::chrono::steady_clock::now();
  int rc = run({"/bin/cat", main_dir() + "/FILES.DAT", main_dir() + "/FILES.IDX"}, "/dev/null", &f.cpu);
  long cat_rss = peak_rss_kb;
  std::string listing = root + "/listing.txt";
  if (rc == 0)
    rc = run({"/usr/bin/find", root + "/c/FILES", "-printf", "%s %T@\\n"}, listing, &f.cpu);
  f.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  f.rss_kb = std::max(cat_rss, peak_rss_kb);
  if (rc != 0) die("cat or find failed");
  std::string text = read_all(listing);
  fs::remove(listing);
  if ((long)count(text, "\n") < records + directories) die("the directories lost files");
  return f;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One timed zanchk run; prints its figures and what its log shows (quiet:
// prints nothing); returns its figures.
Figures timed_run(const char* what, const std::vector<std::string>& switches, bool quiet = false) {
  std::string log_path = root + "/home/ZANCHK.LOG";
  fs::remove(log_path);
  std::vector<std::string> argv = {bin_dir + "/zanchk", "C:\\ZAN\\MAIN", "/P" + root + "/home/DIRS.TXT"};
  argv.insert(argv.end(), switches.begin(), switches.end());
  auto t0 = std::chrono::steady_clock::now();
  double cpu = 0;
  int rc = run(argv, "/dev/null", &cpu);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::string log = read_all(log_path);
  Figures f{s, cpu, peak_rss_kb};
  long syncs = run_syncs();
  if (rc != 0) die(std::string(what) + ": zanchk ended with " + std::to_string(rc));
  if (quiet) return f;
  printf("%-44s %7.2f s %8.0f rec/s  (cpu %6.2f s)  %ld syncs, peak RSS %ld MB, exit %d, logged %zu CHANGED, %zu KEYS\n",
         what, s, (double)records / s, cpu, syncs, peak_rss_kb / 1024, rc, count(log, "CHANGED"),
         count(log, " KEYS "));
  fflush(stdout);
  return f;
}

// One timed zanfb command on the filebase (set is FILES or FILEKEY); prints
// its wall and processor time and peak resident size beside what, and the
// records per second that a writing run of the same set would need to
// match it. Ends the benchmark when it fails.
Figures timed_zanfb(const char* what, const std::string& command, const std::string& set) {
  auto t0 = std::chrono::steady_clock::now();
  double cpu = 0;
  std::string out = root + "/zanfb.txt";
  int rc = run({bin_dir + "/zanfb", command, main_dir() + "/" + set}, out, &cpu);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  Figures f{s, cpu, peak_rss_kb};
  if (rc != 0) die(std::string(what) + ": zanfb ended with " + std::to_string(rc) + ": " + read_all(out));
  // the backups a rebuild or salvage leaves (NAME.DA~, NAME.ID~) would stop the next one
  for (const char* ext : {".DA~", ".ID~"}) fs::remove(main_dir() + "/" + set + ext);
  printf("%-44s %7.2f s %8.0f rec/s  (cpu %6.2f s)  peak RSS %ld MB\n", what, s, (double)records / s, cpu,
         peak_rss_kb / 1024);
  fflush(stdout);
  return f;
}

// A writing run's processor time beside that of the zanfb rebuild of the
// set it changed, in the same state.
void beside(const char* what, const Figures& run, const Figures& rebuild) {
  printf("%-44s cpu %.2fx the rebuild (%.2f s / %.2f s)\n", what, run.cpu / std::max(rebuild.cpu, 1e-3), run.cpu,
         rebuild.cpu);
  fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  bool keep = false;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--records" && i + 1 < argc)
      records = atol(argv[++i]);
    else if (a == "--dirs" && i + 1 < argc)
      directories = atol(argv[++i]);
    else if (a == "--rounds" && i + 1 < argc)
      rounds = atoi(argv[++i]);
    else if (a == "--keep")
      keep = true;
    else
      die("usage: verify_bench [--records N] [--dirs D] [--rounds R] [--keep]");
  }
  if (rounds < 1) die("need at least one round");
  if (records < 1 || directories < 1 || directories > 9999 || records > 9999999 || directories > records)
    die("need 1 <= dirs <= 9999, dirs <= records <= 9999999");
  bin_dir = fs::canonical("/proc/self/exe").parent_path().string();
  if (!fs::exists(bin_dir + "/zanchk")) die("zanchk is not built next to this program (" + bin_dir + ")");

  const char* tmp = getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/zanbench.XXXXXX";
  if (!mkdtemp(tmpl.data())) die("cannot make a temporary directory");
  root = tmpl;
  fs::create_directories(main_dir());
  fs::create_directories(root + "/home");
  fs::create_directories(root + "/work");
  start_launcher();

  struct statfs sf;
  bool in_memory = statfs(root.c_str(), &sf) == 0 && sf.f_type == TMPFS_MAGIC;
  printf("zanchk benchmark: %ld records in %ld directories, %d subjects, %d keywords per file (%s, %s)\n", records,
         directories, kSubjects, kWordsPerFile, root.c_str(), in_memory ? "in memory (tmpfs)" : "on disk");
  fflush(stdout);
  auto t0 = std::chrono::steady_clock::now();
  write_host_files();
  build_filebase();
  build_disk();
  save_pristine();
  printf("%-44s %7.2f s\n", "generating filebase and disk files",
         std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());

  const std::vector<std::string> verify = {"/A1", "/D", "/Z", "/O", "/w", "/h", "/y", "/e", "/x", "/t", "/k", "/l", "/f"};
  const std::vector<std::string> reindex = {"/A1", "/d", "/z", "/O", "/w", "/h", "/e", "/x", "/t", "/k", "/l", "/f"};
  auto with = [](std::vector<std::string> v, std::vector<std::string> more) {
    v.insert(v.begin(), more.begin(), more.end());
    return v;
  };

  timed_run("verify, nothing to change", with(verify, {"/R"}));
  // Paired rounds: the verify, then cat + find on the same data right after.
  std::vector<double> cpu_ratio, wall_ratio;
  long verify_rss = 0, base_rss = 0;
  Figures v_sum, b_sum;
  for (int r = 0; r < rounds; r++) {
    Figures v = timed_run("verify, nothing to change", with(verify, {"/R"}), true);
    Figures b = baseline();
    cpu_ratio.push_back(v.cpu / std::max(b.cpu, 1e-3));
    wall_ratio.push_back(v.wall / std::max(b.wall, 1e-3));
    verify_rss = std::max(verify_rss, v.rss_kb);
    base_rss = std::max(base_rss, b.rss_kb);
    v_sum.wall += v.wall, v_sum.cpu += v.cpu, b_sum.wall += b.wall, b_sum.cpu += b.cpu;
  }
  printf("%-44s %7.2f s wall, cpu %6.2f s, peak RSS %ld MB (mean of %d rounds)\n", "  verify, nothing to change",
         v_sum.wall / rounds, v_sum.cpu / rounds, verify_rss / 1024, rounds);
  printf("%-44s %7.2f s wall, cpu %6.2f s, peak RSS %ld MB\n", "  cat FILES.DAT FILES.IDX + find -printf", b_sum.wall / rounds,
         b_sum.cpu / rounds, base_rss / 1024);
  printf("%-44s cpu %.2fx, wall %.2fx (median of %d paired rounds)\n", "  verify / (cat + find)", median(cpu_ratio),
         median(wall_ratio), rounds);
  fflush(stdout);
  touch_all(noon_utc(1996, 7, 2));
  Figures dates = timed_run("verify, every record's date rewritten", with(verify, {"/r"}));
  beside("  beside", dates, timed_zanfb("  zanfb rebuild FILES (the result)", "rebuild", "FILES"));
  restore_pristine();
  Figures y = timed_run("re-index /Y, one stale keyword per file", with(reindex, {"/r", "/Y"}));
  Figures y_rebuild = timed_zanfb("  zanfb rebuild FILEKEY (the result)", "rebuild", "FILEKEY");
  beside("  beside", y, y_rebuild);
  timed_run("re-index /Y again, nothing to change", with(reindex, {"/r", "/Y"}));
  restore_pristine();
  Figures yp = timed_run("re-index /YP10 (pre-loaded), one stale each", with(reindex, {"/r", "/YP10"}));
  beside("  beside", yp, timed_zanfb("  zanfb rebuild FILEKEY (the result)", "rebuild", "FILEKEY"));

  auto c0 = std::chrono::steady_clock::now();
  int rc = run({bin_dir + "/zanfb", "check", main_dir() + "/FILES", main_dir() + "/FILEKEY"}, root + "/check.txt");
  printf("%-44s %7.2f s  peak RSS %ld MB, exit %d: %s", "zanfb check of the result (both sets)",
         std::chrono::duration<double>(std::chrono::steady_clock::now() - c0).count(), peak_rss_kb / 1024, rc,
         read_all(root + "/check.txt").c_str());
  fflush(stdout);
  // The filebase tool's memory, set by set: each command's peak.
  for (const char* set : {"FILES", "FILEKEY"}) {
    timed_zanfb((std::string("zanfb check ") + set).c_str(), "check", set);
    timed_zanfb((std::string("zanfb rebuild ") + set).c_str(), "rebuild", set);
    timed_zanfb((std::string("zanfb salvage ") + set).c_str(), "salvage", set);
  }

  if (keep)
    printf("kept %s\n", root.c_str());
  else
    fs::remove_all(root);
  return rc == 0 ? 0 : 1;
}
