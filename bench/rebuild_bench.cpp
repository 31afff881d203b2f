// Benchmark of zanfb rebuild and salvage on large file sets.
//
// Writes, in a temporary directory, a FILES data file of N file records
// (default 100,000) and a FILEKEY data file of K keyword records (default
// 500,000) piece by piece, with index files that hold only their headers
// (an index file lost), then times the real zanfb (next to this program):
//   1. rebuild of FILES and of FILEKEY from their data files;
//   2. the same rebuilds again, now of sound sets;
//   3. salvage of both sets after a bad piece marker in the middle;
// and checks each result with zanfb check (its time is shown too). Times
// are wall seconds of the whole process, with its processor time.
//
// usage: rebuild_bench [--files N] [--keywords K] [--keep]   (in $TMPDIR, default /tmp)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "store/filebase_record.h"
#include "store/filebase_schema.h"
#include "store/isam_create.h"
#include "store/isam_format.h"

namespace fs = std::filesystem;

namespace {

long files = 100000;
long keywords = 500000;
std::string root, bin_dir;

[[noreturn]] void die(const std::string& why) {
  fprintf(stderr, "rebuild_bench: %s\n", why.c_str());
  exit(1);
}

// Writes a data file of the given records and an index file of headers only.
void write_set(const FileSetDef& def, const std::vector<std::string>& records) {
  IsamCreateOptions o;
  FileHeader dh;
  std::vector<FileHeader> members;
  if (isam_set_headers(def, o, dh, members) != 0) die("no headers");
  std::vector<uint8_t> dat(dh.node_size, 0);
  uint32_t serial = 0;
  for (const std::string& r : records) {
    size_t at = dat.size() + VAR_HEADER_SIZE;
    dat.resize(at + r.size());
    VarHeader v{PIECE_ACTIVE, (uint16_t)r.size(), (uint16_t)r.size()};
    var_header_encode(v, &dat[at - VAR_HEADER_SIZE]);
    memcpy(&dat[at], r.data(), r.size());
    serial++;
  }
  dh.logical_end = dh.physical_end = (uint32_t)dat.size() - 1;
  dh.serial_number = serial;
  header_encode(dh, dat.data());
  std::vector<uint8_t> idx(ISAM_HEADER_SIZE * members.size(), 0);
  for (size_t m = 0; m < members.size(); m++) header_encode(members[m], &idx[ISAM_HEADER_SIZE * m]);
  std::ofstream(def.base_name + ".DAT", std::ios::binary).write((const char*)dat.data(), (std::streamsize)dat.size());
  std::ofstream(def.base_name + ".IDX", std::ios::binary).write((const char*)idx.data(), (std::streamsize)idx.size());
}

std::string file_record(long i) {
  std::string r(FR_FIXED, '\0');
  std::string name = "F" + std::to_string(i) + ".ZIP";
  memcpy(&r[FR_NAME], name.data(), name.size());
  int16_t subject = (int16_t)(1 + i % 100), area = (int16_t)(1 + i % 7);
  memcpy(&r[FR_SUBJECT], &subject, 2);
  memcpy(&r[FR_AREA], &area, 2);
  uint32_t jd = 0x00254BD0u + (uint32_t)(i % 9000);
  for (int b = 0; b < 4; b++) r[FR_UPLOAD_DATE + b] = (char)(jd >> (24 - 8 * b));
  uint32_t serial = (uint32_t)i + 1;
  memcpy(&r[FR_SERIAL], &serial, 4);
  memcpy(&r[FR_LOCATION], "C:\\FILES\\AREA", 13);
  std::string sd = "Short description of file " + std::to_string(i);
  memcpy(&r[FR_SHORT_DESCRIPTION], sd.data(), sd.size());
  r += "A longer description\n\rof " + std::to_string(i % 1000) + " words" + std::string((size_t)(i % 200), '.');
  r += '\0';
  return r;
}

std::string keyword_record(long i) {
  std::string r(KR_FIXED, '\0');
  long file = i / 5;
  int16_t subject = (int16_t)(1 + file % 100), area = (int16_t)(1 + file % 7);
  uint32_t serial = (uint32_t)file + 1;
  memcpy(&r[KR_SUBJECT], &subject, 2);
  memcpy(&r[KR_AREA], &area, 2);
  memcpy(&r[KR_SERIAL], &serial, 4);
  r += "WORD" + std::to_string((i * 7919) % 5000);
  r += '\0';
  return r;
}

// Runs a program with output to a file; returns its exit status and prints
// its wall and processor seconds.
int timed(const std::string& what, const std::vector<std::string>& argv) {
  fflush(stdout);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    FILE* out = freopen((root + "/out.txt").c_str(), "a", stdout);
    (void)out;
    std::vector<char*> a;
    for (const std::string& s : argv) a.push_back((char*)s.c_str());
    a.push_back(nullptr);
    execv(a[0], a.data());
    _exit(127);
  }
  int status = 0;
  struct rusage ru;
  wait4(pid, &status, 0, &ru);
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double cpu = (double)ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + (double)ru.ru_stime.tv_sec +
               ru.ru_stime.tv_usec / 1e6;
  int rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  printf("  %-44s %7.2f s wall  %7.2f s cpu  (exit %d)\n", what.c_str(), wall, cpu, rc);
  fflush(stdout);
  return rc;
}

void clear_backups() {
  for (const char* n : {"FILES.DA~", "FILES.ID~", "FILEKEY.DA~", "FILEKEY.ID~"}) fs::remove(root + "/" + n);
}

void break_marker(const std::string& path) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  uint8_t h[64];
  f.read((char*)h, 64);
  uint32_t at = le16(h + 2), half = le32(h + 28) / 2;
  while (true) {  // walk to the piece header nearest the middle
    uint8_t v[6];
    f.seekg(at);
    f.read((char*)v, 6);
    if (at >= half) break;
    at += 6 + le16(v + 2);
  }
  f.seekp(at);
  f.write("\x34\x12", 2);
}

}  // namespace

int main(int argc, char** argv) {
  bool keep = false;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--files") && i + 1 < argc)
      files = atol(argv[++i]);
    else if (!strcmp(argv[i], "--keywords") && i + 1 < argc)
      keywords = atol(argv[++i]);
    else if (!strcmp(argv[i], "--keep"))
      keep = true;
    else
      die("usage: rebuild_bench [--files N] [--keywords K] [--keep]");
  }
  bin_dir = fs::canonical("/proc/self/exe").parent_path().string();
  if (!fs::exists(bin_dir + "/zanfb")) die("zanfb is not built next to this program");
  const char* tmp = getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/rebuild_bench.XXXXXX";
  if (!mkdtemp(tmpl.data())) die("no temporary directory");
  root = tmpl;
  printf("rebuild_bench: %ld file records, %ld keyword records in %s\n", files, keywords, root.c_str());
  FileSetDef fdef, kdef;
  files_set_def(fdef, root + "/", false);
  filekey_set_def(kdef, root + "/", false);
  {
    std::vector<std::string> recs;
    for (long i = 0; i < files; i++) recs.push_back(file_record(i));
    write_set(fdef, recs);
    recs.clear();
    for (long i = 0; i < keywords; i++) recs.push_back(keyword_record(i));
    write_set(kdef, recs);
  }
  const std::string zanfb = bin_dir + "/zanfb", fset = root + "/FILES", kset = root + "/FILEKEY";
  int bad = 0;
  printf("1. rebuild from the data files (index files empty)\n");
  bad |= timed("rebuild FILES", {zanfb, "rebuild", fset});
  bad |= timed("rebuild FILEKEY", {zanfb, "rebuild", kset});
  bad |= timed("check FILES and FILEKEY", {zanfb, "check", fset, kset});
  clear_backups();
  printf("2. rebuild of the sound sets\n");
  bad |= timed("rebuild FILES", {zanfb, "rebuild", fset});
  bad |= timed("rebuild FILEKEY", {zanfb, "rebuild", kset});
  bad |= timed("check FILES and FILEKEY", {zanfb, "check", fset, kset});
  clear_backups();
  printf("3. salvage after a bad piece marker in the middle\n");
  break_marker(fset + ".DAT");
  break_marker(kset + ".DAT");
  int s1 = timed("salvage FILES", {zanfb, "salvage", fset});
  int s2 = timed("salvage FILEKEY", {zanfb, "salvage", kset});
  bad |= timed("check FILES and FILEKEY", {zanfb, "check", fset, kset});
  if (s1 != 1 || s2 != 1) bad = 1;  // one record lost each
  if (!keep) fs::remove_all(root);
  if (bad) die("a run did not end as expected (see " + root + "/out.txt with --keep)");
  return 0;
}
