// Where a run's settings come from, lowest first: the built-in defaults, a
// configuration file (--config FILE or ZANCHK_CONFIG), the V_* variables,
// V_PARMS, the command line. The configuration's switches go ahead of
// V_PARMS's in the CommandLine; its environment settings become the V_*
// variables the environment leaves unset.
#pragma once
#include <string>
#include <vector>

#include "run/command_line.h"
#include "run/config_file.h"

// A setting of the environment that a configuration file may hold.
struct EnvironmentKey {
  const char* key;       // "home"
  const char* variable;  // "V_HOME"
};

// drives, home, log, temp, hostnames (zan, the ZAN default path, has no variable).
const std::vector<EnvironmentKey>& environment_keys();

// One environment setting as the run takes it, and where it came from.
struct SettingOrigin {
  std::string key;
  std::string value;
  std::string from;  // "V_HOME", "/etc/zanchk/mybbs.conf:4", "default"
};

struct RunConfiguration {
  bool given = false;  // a configuration file was named
  ConfigFile file;
  std::vector<SettingOrigin> environment;  // drives, home, log, temp, hostnames, zan
  std::vector<std::string> dirs_to_make;    // the default home and log directory, made by make_configured_dirs
};

// Why one line of a configuration cannot be taken, or "" when it can: an
// unknown key, or a value its switch or variable would refuse.
std::string config_line_fault(const ConfigLine& line);

// The switch words a configuration's lines stand for, in file order, each
// with its line number: "update-dates = no" is --no-update-dates,
// "switches = /A1 /D" its words as V_PARMS would hold them.
std::vector<SwitchWord> config_switch_words(const ConfigFile& config);

// The configuration named by --config on the command line, else by
// ZANCHK_CONFIG, read and checked whole: on a fault it writes
// "<program>: <file>:<line>: <why>" to standard error and ends the process
// with code 2 before anything else is read or written. Its words go ahead
// of line's switches, its zan is the default path when the command line
// names none, and its environment settings are set where the environment
// has none; without a home or log anywhere, the own files go to
// /var/lib/zanchk/<name>/ and the log to /var/log/zanchk/<name>.log (not
// made here). Without a configuration only the origins are noted.
RunConfiguration configure_run(CommandLine& line, const std::string& program);

// True when the command line asks for --show-settings.
bool show_settings_asked(const CommandLine& line);

// --show-settings: writes every setting, its value and where it came from
// to standard output and ends the process with code 0; returns when the
// command line does not ask for it.
void show_settings_if_asked(const CommandLine& line, const RunConfiguration& config, const char* argv0);

// Makes the default directories of a configuration's own files and log
// when missing; a run calls it once its switches have passed their checks.
void make_configured_dirs(const RunConfiguration& run);
