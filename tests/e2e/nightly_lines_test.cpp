// Every nightly or cron line that the README, the pages under docs/, the
// manual pages and --help show runs as written where cron runs it: an
// environment of HOME, PATH and the documented variables only, standard
// input closed, output piped. The lines are read out of the documents
// themselves, so that an example can no longer drift from the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>

#include "tests/e2e/bbs.h"

namespace fs = std::filesystem;

namespace {

// A documented run: where it was read, the crontab's environment lines
// that stand before it, and the command as the shell gets it.
struct DocLine {
  std::string where;
  std::vector<std::string> env;
  std::string command;
  bool import = false;  // an import run (--import)
};

// The runs of a BBS: zanchk with the ZAN default path and the parameter
// file, named by its letter or its long name, or with a documented
// configuration file (also the lines that only show its settings).
bool is_run(const std::string& line) {
  if (line.find("zanchk --config /etc/zanchk/") != std::string::npos) return true;
  return line.find("zanchk ") != std::string::npos &&
         (line.find("'/PC:\\ZAN\\DIRS.TXT'") != std::string::npos ||
          line.find("'--parameter-file=C:\\ZAN\\DIRS.TXT'") != std::string::npos);
}

// The imports of new uploads: zanchk with --import.
bool is_import_run(const std::string& line) {
  return line.find("zanchk ") != std::string::npos && line.find(" --import ") != std::string::npos;
}

// The Markdown documents, as paths below the source directory: the README
// and every page under docs/, in name order.
std::vector<std::string> markdown_documents() {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(std::string(ZAN_SOURCE_DIR) + "/docs"))
    if (entry.path().extension() == ".md") out.push_back("docs/" + entry.path().filename().string());
  std::sort(out.begin(), out.end());
  out.insert(out.begin(), "README.md");
  return out;
}

// A configuration file the documents show: a code block whose first line is
// "# /etc/zanchk/NAME.conf".
struct DocConfig {
  std::string path;
  std::string text;
};

std::vector<DocConfig> document_configs() {
  std::vector<DocConfig> out;
  for (const std::string& doc : markdown_documents()) {
    std::istringstream in(read_file(std::string(ZAN_SOURCE_DIR) + "/" + doc));
    bool code = false, first = false, config = false;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("```", 0) == 0) {
        code = !code;
        first = code;
        config = false;
        continue;
      }
      if (code && first && line.rfind("# /etc/zanchk/", 0) == 0) {
        out.push_back({line.substr(2), ""});
        config = true;
      } else if (config) {
        out.back().text += line + "\n";
      }
      first = false;
    }
  }
  return out;
}

// The command of a crontab line (its five time fields dropped), of a
// "$ " prompt line, or the line itself.
std::string command_of(std::string line) {
  static const std::regex cron("^\\s*([0-9*/,-]+\\s+){5}(.*)$");
  std::smatch m;
  if (std::regex_match(line, m, cron)) return m[2];
  while (!line.empty() && line[0] == ' ') line.erase(0, 1);
  if (line.rfind("$ ", 0) == 0) line.erase(0, 2);
  return line;
}

// Code lines of a document: each is a crontab environment line (NAME=value)
// or a run; environment lines hold for the runs after them.
void take(std::vector<DocLine>& out, std::vector<std::string>& env, const std::string& where,
          const std::string& line) {
  static const std::regex assignment("^[A-Z_]+=[^ ]+$");
  if (std::regex_match(line, assignment)) env.push_back(line);
  if (is_run(line) || is_import_run(line)) out.push_back({where, env, command_of(line), is_import_run(line)});
}

// The runs of one Markdown document; its crontab lines hold within it.
std::vector<DocLine> markdown_runs(const std::string& doc) {
  std::vector<DocLine> out;
  std::vector<std::string> env;
  std::istringstream in(read_file(std::string(ZAN_SOURCE_DIR) + "/" + doc));
  bool code = false;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (line.rfind("```", 0) == 0) {
      code = !code;
      continue;
    }
    if (code) take(out, env, doc + ":" + std::to_string(number), line);
  }
  return out;
}

std::vector<DocLine> man_runs(const std::string& page) {
  std::vector<DocLine> out;
  std::vector<std::string> env;
  std::istringstream in(read_file(std::string(ZAN_SOURCE_DIR) + "/man/" + page));
  bool code = false;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (line == ".nf" || line == ".fi") {
      code = line == ".nf";
      continue;
    }
    if (!code) continue;
    // The roff escapes of these lines: \e a backslash, \- a minus.
    std::string text;
    for (size_t i = 0; i < line.size(); i++) {
      if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == 'e' || line[i + 1] == '-')) {
        text += line[i + 1] == 'e' ? '\\' : '-';
        i++;
      } else {
        text += line[i];
      }
    }
    take(out, env, "man/" + page + ":" + std::to_string(number), text);
  }
  return out;
}

// Where cron would run the lines: the program installed in a bin
// directory (so its own files go to the current directory unless V_HOME
// says otherwise), a home directory to start in, and the host places the
// documents name.
struct CronSite {
  Bbs bbs;
  std::string bin = bbs.tmp / "bin";
  std::string home = bbs.tmp / "cronhome";
  std::string zanchk_home = bbs.tmp / "zanchk";  // /srv/bbs/zanchk
  std::string cdrom = bbs.tmp / "cdrom";         // /mnt/cdrom
  std::string etc = bbs.tmp / "etc/zanchk";      // /etc/zanchk
  std::string state = bbs.tmp / "varlib";        // /var/lib/zanchk, as the package's units make it
  std::string logs = bbs.tmp / "varlog";         // /var/log/zanchk, likewise

  CronSite() {
    for (const std::string& d : {bin, home, zanchk_home, cdrom, etc, state, logs}) make_dirs(d);
    fs::copy_file(zanchk_binary(), bin + "/zanchk");
    // The documents' configurations, where they belong, each with its own-files directory.
    for (const DocConfig& c : document_configs()) {
      write_file(placed(c.path), placed(c.text));
      fs::permissions(placed(c.path), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                          fs::perms::others_read);
      std::string name = fs::path(c.path).stem();
      make_dirs(state + "/" + name);
    }
  }

  std::string placed(std::string text) const {
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"/srv/bbs/zanchk", zanchk_home},
                                   {"/srv/bbs/c", bbs.drive_c()},
                                   {"/mnt/cdrom", cdrom},
                                   {"/etc/zanchk", etc},
                                   {"/var/lib/zanchk", state},
                                   {"/var/log/zanchk", logs}}) {
      for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    }
    return text;
  }

  // env -i with HOME, PATH, the drive map every installation sets, and the
  // crontab's lines; standard input closed.
  RunResult run(const std::vector<std::string>& env, const std::string& command) const {
    std::vector<std::string> argv = {"/usr/bin/env", "-i", "HOME=" + home, "PATH=" + bin + ":/usr/bin:/bin",
                                     "V_DRIVES=C=" + bbs.drive_c()};
    for (const std::string& e : env) argv.push_back(placed(e));
    argv.insert(argv.end(), {"/bin/sh", "-c", placed(command)});
    return run_program_closed_stdin(argv, {}, home);
  }
};

// A BBS whose filebase agrees with the disk (a quiet night), or has a file
// re-dated and one gone (a busy night): records in areas 1 and 2, the
// ZAN default directory C:\ZAN with ZANBBS.CNF and DIRS.TXT.
void fixture(Bbs& bbs, bool busy) {
  bbs.add_file("GAME.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\A", 100, 1);
  bbs.disk_file("FILES/A/GAME.ZIP", 100, utc(1995, 6, 1));
  bbs.add_file("DEMO.ZIP", 2, 1, "1996-02-03", "C:\\FILES\\B", 50, 2);
  bbs.disk_file("FILES/B/DEMO.ZIP", 50, utc(1996, 2, 3));
  if (busy) {
    bbs.add_file("REDATE.ZIP", 1, 2, "1990-01-01", "C:\\FILES\\A", 70, 3);
    bbs.disk_file("FILES/A/REDATE.ZIP", 70, utc(1995, 7, 4));
    bbs.add_file("GONE.ZIP", 1, 2, "1994-02-03", "C:\\FILES\\A", 10, 4);
  }
  bbs.create();
  fs::copy_file(bbs.main_dir() + "/ZANBBS.CNF", bbs.drive_c() + "/ZAN/ZANBBS.CNF");
  write_file(bbs.drive_c() + "/ZAN/DIRS.TXT", "C:\\FILES\\A\nC:\\FILES\\B\n");
}

std::vector<DocLine> documented_runs() {
  std::vector<DocLine> runs = markdown_runs("README.md");
  EXPECT_GE(runs.size(), 3u) << "README.md";
  EXPECT_GE(document_configs().size(), 1u) << "README.md shows no configuration file";
  EXPECT_TRUE(std::any_of(runs.begin(), runs.end(),
                          [](const DocLine& d) { return d.command.find("--config") != std::string::npos; }))
      << "README.md shows no run from a configuration file";
  for (const std::string& doc : markdown_documents()) {
    if (doc == "README.md") continue;
    std::vector<DocLine> more = markdown_runs(doc);
    // The switch reference shows the nightly lines of the classic switches.
    if (doc == "docs/options.md") {
      EXPECT_GE(more.size(), 3u) << doc;
    }
    runs.insert(runs.end(), more.begin(), more.end());
  }
  for (const char* page : {"zanchk.1", "zanfb.1"}) {
    std::vector<DocLine> more = man_runs(page);
    runs.insert(runs.end(), more.begin(), more.end());
  }
  EXPECT_GE(runs.size(), 7u) << "man/zanchk.1";
  CronSite site;
  RunResult help = site.run({}, "zanchk --help");
  EXPECT_EQ(help.exit_code, 0);
  std::istringstream in(help.out);
  int number = 0;
  size_t before = runs.size();
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (is_run(line) || is_import_run(line))
      runs.push_back({"--help:" + std::to_string(number), {}, command_of(line), is_import_run(line)});
  }
  EXPECT_GE(runs.size(), before + 1) << "--help";
  return runs;
}

}  // namespace

TEST(E2eNightlyLines, EveryDocumentedLineRunsUnattended) {
  for (const DocLine& doc : documented_runs()) {
    if (doc.import) continue;  // run below, on a directory of uploads
    for (bool busy : {false, true}) {
      SCOPED_TRACE(doc.where + (busy ? " busy night: " : " quiet night: ") + doc.command);
      CronSite site;
      fixture(site.bbs, busy);
      RunResult r = site.run(doc.env, doc.command);
      EXPECT_EQ(r.exit_code, 0) << r.err;
      if (doc.command.find("--show-settings") != std::string::npos) {
        // The settings, on standard output, with where each came from.
        EXPECT_NE(r.out.find("\nzan = C:\\ZAN"), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "");
        continue;
      }
      EXPECT_EQ(r.out, "");
      for (const char* asking : {"(Y/n)", "(y/N)", "ENTER alone", "no answer to"})
        EXPECT_EQ(r.err.find(asking), std::string::npos) << asking << "\n" << r.err;
      const bool quiet = doc.command.find("--quiet") != std::string::npos;
      if (!busy) {
        if (quiet) {
          EXPECT_EQ(r.err, "");
        }
        continue;
      }
      EXPECT_NE(r.err.find(line_head("REDATE.ZIP", 70, "01/01/90") + "CHANGED 07/04/95"), std::string::npos)
          << r.err;
      EXPECT_NE(r.err.find(line_head("GONE.ZIP", 10, "02/03/94") + "FILE OFFLINE"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("\nSummary"), std::string::npos) << r.err;
    }
  }
}

namespace {

// A BBS with the sysop's upload SYSOP.ZIP (serial 1234, area 1) and a new
// upload in C:\FILES\UPLOADS.
void import_fixture(Bbs& bbs) {
  bbs.add_file("SYSOP.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\A", 100, 1234);
  bbs.disk_file("FILES/A/SYSOP.ZIP", 100, utc(1995, 6, 1));
  bbs.disk_file("FILES/UPLOADS/NEWGAME.ZIP", 40, utc(1996, 3, 1));
  bbs.create();
  fs::copy_file(bbs.main_dir() + "/ZANBBS.CNF", bbs.drive_c() + "/ZAN/ZANBBS.CNF");
}

}  // namespace

TEST(E2eNightlyLines, EveryDocumentedImportRunsUnattended) {
  int imports = 0;
  for (const DocLine& doc : documented_runs()) {
    if (!doc.import) continue;
    ++imports;
    SCOPED_TRACE(doc.where + ": " + doc.command);
    CronSite site;
    import_fixture(site.bbs);
    RunResult r = site.run(doc.env, doc.command);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    for (const char* asking : {"(Y/n)", "(y/N)", "ENTER alone", "no answer to"})
      EXPECT_EQ(r.err.find(asking), std::string::npos) << asking << "\n" << r.err;
    EXPECT_NE(r.err.find(line_head("NEWGAME.ZIP", 40, "03/01/96") + "ADDED C:\\FILES\\UPLOADS"), std::string::npos)
        << r.err;
    const bool writes = doc.command.find(" /f") != std::string::npos;
    EXPECT_EQ(site.bbs.files().count("1/NEWGAME.ZIP"), writes ? 1u : 0u);
  }
  EXPECT_GE(imports, 5);  // README and man page: two each; --help: two
}
