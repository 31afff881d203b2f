// The configuration file through the real program: what each key sets and
// where it came from (--show-settings), the order of the sources, every
// kind of bad line refused with its line number before anything is
// written, a nightly run from the configuration alone, and the default
// temporary directory.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "tests/e2e/bbs.h"

namespace fs = std::filesystem;

namespace {

struct Shown {
  std::string value;
  std::string from;
};

// --show-settings's lines "key = value   # from", by key.
std::map<std::string, Shown> shown_settings(const std::string& out) {
  std::map<std::string, Shown> settings;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    size_t eq = line.find(" = ");
    size_t hash = line.rfind("  # ");
    if (eq == std::string::npos || hash == std::string::npos) continue;
    std::string value = line.substr(eq + 3, hash - eq - 3);
    while (!value.empty() && value.back() == ' ') value.pop_back();
    settings[line.substr(0, eq)] = {value, line.substr(hash + 4)};
  }
  return settings;
}

// A BBS whose filebase agrees with the disk, and a configuration that
// settles every question of the dialogue for it.
struct ConfiguredBbs {
  Bbs bbs;
  std::string conf;

  explicit ConfiguredBbs(const std::string& name = "mybbs") : conf(bbs.tmp / ("etc/" + name + ".conf")) {
    bbs.add_file("GAME.ZIP", 1, 1, "1995-06-01", "C:\\FILES\\A", 100, 1);
    bbs.disk_file("FILES/A/GAME.ZIP", 100, utc(1995, 6, 1));
    bbs.create();
    bbs.param_lines({"C:\\FILES\\A"});
    make_dirs(bbs.tmp / "etc");
    make_dirs(bbs.tmp / "work");
  }

  // Every question settled; extra lines appended.
  std::string settled(const std::string& extra = "") const {
    return "# the test BBS\n"
           "drives = C=" + bbs.drive_c() + "\n"
           "home = " + bbs.home() + "\n"
           "zan = C:\\ZAN\\MAIN\n"
           "parameter-file = " + bbs.home() + "/DIRS.TXT\n"
           "areas = 1\n"
           "exclude-volumes =\n"
           "rebuild-dir-list = yes\n"
           "update-dates = yes\n"
           "update-sizes = yes\n"
           "missing = offline\n"
           "word-wrap = no\n"
           "filter-high-ascii = no\n"
           "reindex-keywords = no\n"
           "extract-diz = no\n"
           "make-exclude-file = no\n"
           "find-lost = no\n"
           "dry-run = no\n" + extra;
  }

  RunResult run(const std::string& text, const std::vector<std::string>& args,
                const std::vector<std::pair<std::string, std::string>>& env = {}) const {
    write_file(conf, text);
    chmod(conf.c_str(), 0644);
    std::vector<std::string> argv = {zanchk_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::pair<std::string, std::string>> all = {{"V_DRIVES", ""}, {"V_HOME", ""},  {"V_LOG", ""},
                                                            {"V_DIR", ""},    {"V_PARMS", ""}, {"V_HOSTNAMES", ""},
                                                            {"ZANCHK_CONFIG", ""}, {"TZ", "UTC0"}};
    all.insert(all.end(), env.begin(), env.end());
    return run_program(argv, all, bbs.tmp / "work");
  }
};

}  // namespace

// Each kind of key, and the order of the sources: configuration, V_*,
// V_PARMS, command line.
TEST(E2eConfig, ShowSettingsNamesEachValueAndItsSource) {
  ConfiguredBbs c;
  const std::string text = c.settled(
      "quiet = yes\nnice-delay = 25\nsubjects = 3,1\nreport = /srv/x.jsonl\nhostnames = utf8\n"
      "switches = /K /YP12\n");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    const char* key;
    std::string value;
    std::string from;  // "conf:N" for the configuration's line N
  };
  const Case cases[] = {
      {"yes/no key", {}, {}, "update-dates", "yes", "conf:9"},
      {"word key", {}, {}, "missing", "offline", "conf:11"},
      {"number key", {}, {}, "nice-delay", "25", "conf:20"},
      {"list key", {}, {}, "subjects", "3,1", "conf:21"},
      {"text key", {}, {}, "report", "/srv/x.jsonl", "conf:22"},
      {"flag from yes", {}, {}, "quiet", "yes", "conf:19"},
      {"empty value", {}, {}, "exclude-volumes", "", "conf:7"},
      {"switches line", {}, {}, "keep-info", "yes", "conf:24"},
      {"switches line with a value", {}, {}, "preload-keywords", "12", "conf:24"},
      {"environment key", {}, {}, "hostnames", "utf8", "conf:23"},
      {"zan", {}, {}, "zan", "C:\\ZAN\\MAIN", "conf:4"},
      {"not given", {}, {}, "report-all", "no", "default"},
      {"V_* over the file", {}, {{"V_HOSTNAMES", "cp437"}}, "hostnames", "cp437", "V_HOSTNAMES"},
      {"V_HOME over the file", {}, {{"V_HOME", "/srv/elsewhere"}}, "home", "/srv/elsewhere", "V_HOME"},
      {"V_PARMS over the file", {}, {{"V_PARMS", "/d /N7"}}, "update-dates", "no", "V_PARMS"},
      {"V_PARMS number", {}, {{"V_PARMS", "/d /N7"}}, "nice-delay", "7", "V_PARMS"},
      {"command line over V_PARMS", {"/D"}, {{"V_PARMS", "/d"}}, "update-dates", "yes", "command line"},
      {"long name on the command line", {"--missing=delete"}, {}, "missing", "delete", "command line"},
      {"ZAN path on the command line", {"C:\\OTHER"}, {}, "zan", "C:\\OTHER", "command line"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<std::string> args;
    bool path_first = !k.args.empty() && k.args[0][0] != '/' && k.args[0][0] != '-';
    if (path_first) args.push_back(k.args[0]);
    args.insert(args.end(), {"--config", c.conf, "--show-settings"});
    if (!path_first) args.insert(args.end(), k.args.begin(), k.args.end());
    RunResult r = c.run(text, args, k.env);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    auto settings = shown_settings(r.out);
    ASSERT_TRUE(settings.count(k.key)) << r.out;
    EXPECT_EQ(settings[k.key].value, k.value) << r.out;
    std::string from = k.from.rfind("conf:", 0) == 0 ? c.conf + ":" + k.from.substr(5) : k.from;
    EXPECT_EQ(settings[k.key].from, from) << r.out;
  }
  // Nothing was read or written: no log, no directory list.
  EXPECT_FALSE(path_exists(c.bbs.home() + "/ZANCHK.LOG"));
  EXPECT_FALSE(path_exists(c.bbs.home() + "/ZANCHK.DIR"));
}

// ZANCHK_CONFIG names the file when --config does not; without home and
// log the run's own files go under /var/lib/zanchk and /var/log/zanchk,
// which showing the settings does not make.
TEST(E2eConfig, ConfigFromTheEnvironmentAndDefaultPlaces) {
  ConfiguredBbs c;
  const std::string name = "zanchk-test-" + std::to_string(getpid());
  const std::string conf = c.bbs.tmp / ("etc/" + name + ".conf");
  write_file(conf, "drives = C=" + c.bbs.drive_c() + "\n");
  RunResult r = run_program({zanchk_binary(), "--show-settings"},
                            {{"ZANCHK_CONFIG", conf}, {"V_HOME", ""}, {"V_LOG", ""}, {"V_DIR", ""}, {"V_PARMS", ""}},
                            c.bbs.tmp / "work");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto settings = shown_settings(r.out);
  EXPECT_EQ(settings["config"].value, conf);
  EXPECT_EQ(settings["config"].from, "ZANCHK_CONFIG");
  EXPECT_EQ(settings["home"].value, "/var/lib/zanchk/" + name + "/");
  EXPECT_EQ(settings["log"].value, "/var/log/zanchk/" + name + ".log");
  EXPECT_EQ(settings["home"].from, "default for the configuration " + name);
  EXPECT_EQ(settings["temp"].from, "default");
  EXPECT_FALSE(path_exists("/var/lib/zanchk/" + name));
  // --config on the command line wins over ZANCHK_CONFIG.
  r = run_program({zanchk_binary(), "--config=" + c.conf, "--show-settings"},
                  {{"ZANCHK_CONFIG", conf}, {"V_HOME", ""}, {"V_PARMS", ""}}, c.bbs.tmp / "work");
  write_file(c.conf, "");
  r = run_program({zanchk_binary(), "--config=" + c.conf, "--show-settings"},
                  {{"ZANCHK_CONFIG", conf}, {"V_HOME", ""}, {"V_PARMS", ""}}, c.bbs.tmp / "work");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  settings = shown_settings(r.out);
  EXPECT_EQ(settings["config"].value, c.conf);
  EXPECT_EQ(settings["config"].from, "command line");
  EXPECT_EQ(settings["home"].value, "/var/lib/zanchk/mybbs/");
}

// Every kind of bad file: exit 2, the file and line and why, and nothing
// read or written.
TEST(E2eConfig, BadFilesAreRefusedWithTheLine) {
  const std::string name = "zanchk-test-" + std::to_string(getpid());
  ConfiguredBbs c(name);
  struct Case {
    const char* what;
    std::string text;
    int line;  // 0: the file as a whole
    std::string why;
  };
  const Case cases[] = {
      {"unknown key", "update-dates = yes\nupdate-date = yes\n", 2, "unknown key \"update-date\""},
      {"a switch about the run itself", "config = x.conf\n", 1, "unknown key \"config\""},
      {"bad yes/no", "\n# c\nword-wrap = Y\n", 3, "bad value \"Y\" for word-wrap: it is yes or no"},
      {"bad word", "missing = gone\n", 1, "it is offline or delete"},
      {"flag said no", "all-areas = no\n", 1, "it is yes"},
      {"bad number", "nice-delay = 99999\n", 1, "the delay is a number of milliseconds from 0 to 32767"},
      {"bad list", "areas = 1,1\n", 1, "area 1 is named twice"},
      {"empty file name", "report =\n", 1, "the report file's name follows"},
      {"duplicate key", "quiet = yes\nareas = 1\nquiet = no\n", 3, "duplicate key \"quiet\" (first on line 1)"},
      {"no equals sign", "quiet\n", 1, "expected key = value"},
      {"no key", " = yes\n", 1, "no key before \"=\""},
      {"bad switch", "switches = /A1 /Q\n", 1, "unknown switch \"/Q\""},
      {"stray word", "switches = /A1 junk\n", 1, "unexpected word \"junk\""},
      {"help in switches", "switches = /?\n", 1, "belongs on the command line"},
      {"bad host names", "hostnames = latin1\n", 1, "host names are read as cp437, utf8 or both"},
      {"bad drives", "drives = C:/srv\n", 1, "does not read as L=/host/dir"},
      {"empty home", "home =\n", 1, "the home setting needs a value"},
      {"areas and all areas", "areas = 1\nall-areas = yes\n", 0, "together in " + c.conf},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    RunResult r = c.run(k.text, {"--config", c.conf});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    if (k.line > 0) {
      EXPECT_NE(r.err.find(c.conf + ":" + std::to_string(k.line) + ": "), std::string::npos) << r.err;
    }
    EXPECT_NE(r.err.find(k.why), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // Not a regular file, and missing.
  RunResult r = run_program({zanchk_binary(), "--config", c.bbs.tmp / "etc"}, {{"V_HOME", c.bbs.home()}});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find(c.bbs.tmp / "etc" + ": not a regular file"), std::string::npos) << r.err;
  r = run_program({zanchk_binary(), "--config", c.bbs.tmp / "etc/none.conf"}, {{"V_HOME", c.bbs.home()}});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("none.conf: No such file or directory"), std::string::npos) << r.err;
  // Writable by others while running as root.
  if (geteuid() == 0) {
    write_file(c.conf, c.settled());
    chmod(c.conf.c_str(), 0666);
    r = run_program({zanchk_binary(), "--config", c.conf}, {{"V_HOME", ""}});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find(c.conf + ": group or others may write it"), std::string::npos) << r.err;
  }
  // Neither the BBS's own files nor the default places of the configuration.
  EXPECT_FALSE(path_exists(c.bbs.home() + "/ZANCHK.LOG"));
  EXPECT_FALSE(path_exists("/var/lib/zanchk/" + name));
  EXPECT_FALSE(path_exists("/var/log/zanchk/" + name + ".log"));
}

// The configuration alone runs the night: an empty environment, standard
// input closed, nothing asked; a quiet night prints nothing and the log
// says the run happened.
TEST(E2eConfig, NightlyRunFromTheConfigurationAlone) {
  ConfiguredBbs c;
  write_file(c.conf, c.settled("quiet = yes\nlog = " + c.bbs.tmp / "log/mybbs.log" + "\n"));
  make_dirs(c.bbs.tmp / "log");
  chmod(c.conf.c_str(), 0644);
  RunResult r = run_program_closed_stdin(
      {"/usr/bin/env", "-i", "PATH=/usr/bin:/bin", "TZ=UTC0", zanchk_binary(), "--config", c.conf}, {},
      c.bbs.tmp / "work");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  const std::string log = read_file(c.bbs.tmp / "log/mybbs.log");
  EXPECT_NE(log.find("Summary"), std::string::npos) << log;
  EXPECT_TRUE(path_exists(c.bbs.home() + "/ZANCHK.DIR"));  // rebuilt, as the file says
  // The record is still there, as it was.
  EXPECT_EQ(c.bbs.files().size(), 1u);
}

// With neither V_DIR nor temp the temporary directory is a new one in
// $TMPDIR, removed at the end: a run from / as a user who may not write
// there works.
TEST(E2eConfig, DefaultTemporaryDirectoryFromRootAsAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as nobody through setpriv";
  if (!path_exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is not installed";
  ConfiguredBbs c;
  const std::string tmpdir = c.bbs.tmp / "tmp";
  make_dirs(tmpdir);
  write_file(c.conf, c.settled("quiet = yes\nlog = " + c.bbs.home() + "/mybbs.log\n"));
  chmod(c.conf.c_str(), 0644);
  // The BBS belongs to nobody for this run.
  RunResult own = run_program({"/bin/chown", "-R", "nobody", c.bbs.tmp.path});
  ASSERT_EQ(own.exit_code, 0) << own.err;
  chmod(c.bbs.tmp.path.c_str(), 0755);
  chmod(c.conf.c_str(), 0644);
  RunResult r = run_program_closed_stdin({"/usr/bin/env", "-i", "PATH=/usr/bin:/bin", "TZ=UTC0", "TMPDIR=" + tmpdir,
                                          "/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                          zanchk_binary(), "--config", c.conf},
                                         {}, "/");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(fs::is_empty(tmpdir));  // made for the run and removed again
  EXPECT_NE(read_file(c.bbs.home() + "/mybbs.log").find("Summary"), std::string::npos);
}

// Without a configuration and without V_HOME the console says once where
// the own files are (an installed program keeps them in the current
// directory); --quiet keeps it quiet.
TEST(E2eConfig, RunWithoutHomeSaysWhereItsOwnFilesAre) {
  ConfiguredBbs c;
  make_dirs(c.bbs.tmp / "bin");
  fs::copy_file(zanchk_binary(), c.bbs.tmp / "bin/zanchk");
  std::vector<std::pair<std::string, std::string>> env = c.bbs.run_env();
  for (auto& [name, value] : env)
    if (name == "V_HOME") value = "";
  const std::string note = "Own files (log, lists, exclude file) in " + c.bbs.tmp / "work/" + ": V_HOME is not set.\n";
  for (bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "quiet" : "not quiet");
    std::vector<std::string> argv = c.bbs.run_argv({"/V", "/A1", "/D", "/Z", "/O", "/W", "/H", "/y", "/e", "/x", "/t", "/f"});
    argv[0] = c.bbs.tmp / "bin/zanchk";
    if (quiet) argv.push_back("--quiet");
    RunResult r = run_program(argv, env, c.bbs.tmp / "work");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    size_t at = r.err.find(note);
    if (quiet) {
      EXPECT_EQ(at, std::string::npos) << r.err;
    } else {
      ASSERT_NE(at, std::string::npos) << r.err;
      EXPECT_EQ(r.err.find(note, at + 1), std::string::npos) << "said twice";
    }
    EXPECT_TRUE(path_exists(c.bbs.tmp / "work/ZANCHK.LOG"));
  }
}
