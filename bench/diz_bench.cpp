// Benchmark of the FILE_ID.DIZ step (/E).
//
// Writes N ZIP archives (default 5,000) into a temporary directory, each
// with a few members and a FILE_ID.DIZ of about 400 bytes; nine in ten
// deflated, one in ten stored. Then times, over all of them:
//   1. fetch_file_id_diz as the driver calls it for a record: member scan,
//      dates, and the FILE_ID.DIZ read in the program (libarchive);
//   2. the same texts got by running one Info-ZIP unzip process per archive
//      (unzip -p, output through a pipe), the one-process-per-archive way;
// and prints microseconds per archive for each and their ratio, with the
// member scan alone for comparison. The in-process runs are repeated
// --rounds times (default 3) and the best round is reported; the unzip way
// runs once over the first --processes archives (default 500), which is
// enough for a steady figure. The archives stay in the page cache, so the
// figures are processor costs.
//
// usage: diz_bench [--archives N] [--rounds R] [--processes P]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "descriptions/file_id_diz.h"
#include "descriptions/zip_scan.h"
#include "os/dos_path.h"
#include "os/spawn.h"
#include "store/filebase_record.h"
#include "tests/zip_builder.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Processor time (user + system) of this process, or of its ended children.
double cpu_seconds(int who) {
  struct rusage u;
  getrusage(who, &u);
  return (double)u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + (double)u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

void write_bytes(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    fprintf(stderr, "diz_bench: cannot write %s\n", path.c_str());
    exit(1);
  }
  fclose(f);
}

std::string archive_name(long i) {
  char name[32];
  snprintf(name, sizeof name, "D%07li.ZIP", i % 10000000);
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  long archives = 5000;
  int rounds = 3;
  long processes = 500;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--archives") && i + 1 < argc) {
      archives = atol(argv[++i]);
    } else if (!strcmp(argv[i], "--processes") && i + 1 < argc) {
      processes = atol(argv[++i]);
    } else if (!strcmp(argv[i], "--rounds") && i + 1 < argc) {
      rounds = atoi(argv[++i]);
    } else {
      fprintf(stderr, "usage: diz_bench [--archives N] [--rounds R] [--processes P]\n");
      return 2;
    }
  }
  const char* tmp = getenv("TMPDIR");
  std::string root = std::string(tmp && *tmp ? tmp : "/tmp") + "/diz_bench." + std::to_string(getpid());
  fs::create_directories(root + "/AREA");

  auto t = Clock::now();
  long deflated = 0;
  for (long i = 0; i < archives; i++) {
    std::string diz = "PRODUCT " + std::to_string(i) + " v1.0 - a shareware utility for DOS\r\n";
    while (diz.size() < 400) diz += "Features: fast, small, registered version available. Call the BBS!\r\n";
    int method = i % 10 == 9 ? 0 : 8;
    deflated += method == 8;
    std::vector<ZipMember> members = {
        {"PROGRAM.EXE", std::string(2000, (char)('A' + i % 26)), dos_date(1994, 1 + i % 12, 1 + i % 28), method},
        {"README.TXT", "Read me first. " + diz, dos_date(1993, 5, 17), method},
        {"FILE_ID.DIZ", diz, dos_date(1995, 7, 4), method},
        {"ORDER.FRM", "Name: ____  Address: ____", dos_date(1994, 2, 2), method},
    };
    write_bytes(root + "/AREA/" + archive_name(i), build_zip(members));
  }
  printf("wrote %li archives (%li deflated, %li stored) in %.1f s under %s\n", archives, deflated,
         archives - deflated, seconds_since(t), root.c_str());

  setenv("V_DRIVES", ("C=" + root).c_str(), 1);
  os_reload_drive_map();
  // show_status writes to the console: keep it quiet.
  if (!freopen("/dev/null", "w", stderr)) return 1;

  if (processes > archives) processes = archives;
  double best_in = 1e30, best_scan = 1e30, best_in_cpu = 1e30;
  size_t text_bytes = 0;
  std::vector<size_t> lengths(archives);
  unsigned char record[FR_BUFFER] = {};
  strcpy(reinterpret_cast<char*>(record + FR_LOCATION), "C:\\AREA");
  for (int r = 0; r < rounds; r++) {
    text_bytes = 0;
    double cpu0 = cpu_seconds(RUSAGE_SELF);
    t = Clock::now();
    for (long i = 0; i < archives; i++) {
      strcpy(reinterpret_cast<char*>(record + FR_NAME), archive_name(i).c_str());
      int count = 0;
      ZipDate oldest, newest;
      char* text = fetch_file_id_diz(record, &count, &oldest, &newest);
      if (!text || count != 4) {
        printf("no FILE_ID.DIZ from %s\n", archive_name(i).c_str());
        return 1;
      }
      lengths[i] = strlen(text);
      text_bytes += lengths[i];
      free(text);
    }
    double in = seconds_since(t);
    if (in < best_in) best_in = in;
    double in_cpu = cpu_seconds(RUSAGE_SELF) - cpu0;
    if (in_cpu < best_in_cpu) best_in_cpu = in_cpu;

    t = Clock::now();
    for (long i = 0; i < archives; i++) {
      List* list = scan_zip("C:\\AREA\\" + archive_name(i));
      if (!list || list->count != 4) return 1;
      list_destroy(&list);
    }
    double scan = seconds_since(t);
    if (scan < best_scan) best_scan = scan;
  }

  double self0 = cpu_seconds(RUSAGE_SELF), children0 = cpu_seconds(RUSAGE_CHILDREN);
  t = Clock::now();
  for (long i = 0; i < processes; i++) {
    std::string out;
    SpawnResult s = os_spawn_capture({"unzip", "-p", root + "/AREA/" + archive_name(i), "FILE_ID.DIZ"},
                                     DIZ_LIMIT - 1, 10000, {}, out);
    if (!s.started || s.exit_code != 0) {
      printf("unzip failed on %s (is unzip installed?)\n", archive_name(i).c_str());
      return 1;
    }
    if (out.size() != lengths[i]) {
      printf("the two ways read different texts from %s\n", archive_name(i).c_str());
      return 1;
    }
  }
  double proc = seconds_since(t);
  double proc_cpu = cpu_seconds(RUSAGE_SELF) - self0 + cpu_seconds(RUSAGE_CHILDREN) - children0;

  double in_us = best_in * 1e6 / archives;
  double proc_us = proc * 1e6 / (processes ? processes : 1);
  printf("%li archives, %zu bytes of FILE_ID.DIZ text; in-process: best of %i rounds\n", archives, text_bytes,
         rounds);
  printf("member scan alone:                     %8.1f us per archive\n", best_scan * 1e6 / archives);
  printf("in-process /E (scan + libarchive):     %8.1f us per archive  (%.2f s)\n", in_us, best_in);
  printf("one unzip process per archive (%4li):  %8.1f us per archive  (%.2f s)\n", processes, proc_us, proc);
  printf("ratio (process / in-process):          %8.1f x\n", proc_us / in_us);
  double in_cpu_us = best_in_cpu * 1e6 / archives;
  double proc_cpu_us = proc_cpu * 1e6 / (processes ? processes : 1);
  printf("processor time: in-process %.1f us, process %.1f us per archive, ratio %.1f x\n", in_cpu_us, proc_cpu_us,
         proc_cpu_us / in_cpu_us);
  fs::remove_all(root);
  return 0;
}
