/*
 * Builds the run's setup from an optional configuration file, named by --config on the command
 * line or else by ZANCHK_CONFIG. configure_run reads and checks that file line by line, refusing
 * the run with EXIT_BAD_SETUP at the first fault. It turns the file's settings into switch words
 * inserted ahead of the command line's own. It then resolves each V_* variable from the
 * environment, the file or a default, writing the chosen value back into the environment.
 * show_settings_if_asked, called with configure_run's result, prints every setting with its origin
 * and exits. make_configured_dirs then creates the directories that configuration defaults point
 * into.
 */
#include "run/settings_sources.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "os/config_access.h"
#include "os/dos_path.h"
#include "os/host_names.h"
#include "os/process.h"
#include "run/exit_codes.h"
#include "run/program_paths.h"
#include "run/run_options.h"
#include "run/switch_table.h"

namespace {

// A named configuration without its own home or log gets a directory and log file named after the
// configuration under these.
const char kStateDir[] = "/var/lib/zanchk/";
const char kLogDir[] = "/var/log/zanchk/";

std::string quoted(const std::string& word) { return "\"" + word + "\""; }

// Prints "program: where: why" to stderr and ends the process with EXIT_BAD_SETUP; it never
// returns.
[[noreturn]] void refuse(const std::string& program, const std::string& where, const std::string& why) {
  std::fprintf(stderr, "%s: %s: %s\n", program.c_str(), where.c_str(), why.c_str());
  std::fflush(stderr);
  std::exit(EXIT_BAD_SETUP);
}

// Switches that are about the run of zanchk itself, never a setting.
bool is_command_switch(const SwitchDef& def) {
  const std::string name = def.long_name;
  return def.kind == SwitchKind::request || name == "config" || name == "show-settings";
}

// Duplicate keys resolve to the first line carrying the key.
const ConfigLine* find_line(const ConfigFile& config, const std::string& key) {
  for (const ConfigLine& line : config.lines)
    if (line.key == key) return &line;
  return nullptr;
}

// drives: entries L=/host/dir between semicolons.
std::string drives_fault(const std::string& value) {
  // Entries are split on ';' and lose leading blanks. Empty entries pass, so a trailing ';' is
  // allowed. A non-empty entry needs a letter, '=' and at least one more character: "C=/srv/c;
  // d=/x;" passes, while "C=" and "CC=/x" fail.
  size_t at = 0;
  for (;;) {
    size_t end = value.find(';', at);
    std::string entry = value.substr(at, end == std::string::npos ? std::string::npos : end - at);
    while (!entry.empty() && (entry[0] == ' ' || entry[0] == '\t')) entry.erase(0, 1);
    const bool letter = !entry.empty() && ((entry[0] >= 'A' && entry[0] <= 'Z') || (entry[0] >= 'a' && entry[0] <= 'z'));
    if (!entry.empty() && !(letter && entry.size() > 2 && entry[1] == '='))
      return "the entry " + quoted(entry) + " does not read as L=/host/dir";
    if (end == std::string::npos) return "";
    at = end + 1;
  }
}

// The words of "switches = ...": switches only, each valid and none that
// is about zanchk itself.
std::string switches_fault(const std::string& value) {
  // Parsed exactly as a configuration's switch text will be later, so a value that passes here
  // also reads the same way in the run.
  CommandLine words;
  add_switch_text(words, value, WordSource::config_file);
  if (!words.strays.empty()) return "unexpected word " + quoted(words.strays[0].text) + " (only switches belong there)";
  for (const SwitchWord& w : words.switches) {
    if (w.value_word_missing) return w.text + " needs " + find_switch(w.text).def->value_what;
    std::string why = switch_fault(w.text);
    if (why.empty()) why = next_word_fault(w.text, w.value_word);
    if (!why.empty()) return why;
    SwitchUse use = find_switch(w.text);
    if (is_command_switch(*use.def)) return quoted(w.text) + " belongs on the command line";
  }
  return "";
}

// The word a switch's setting stands for: --name, --no-name, --name=value.
std::string switch_word(const SwitchDef& def, const std::string& value) {
  // For yes_no switches only the exact value "yes" yields --name; any other value, "no" or
  // otherwise, yields --no-name.
  const std::string name = std::string("--") + def.long_name;
  switch (def.kind) {
    case SwitchKind::yes_no:
      return value == "yes" ? name : "--no-" + std::string(def.long_name);
    case SwitchKind::flag:
      return name;
    default:
      return name + "=" + value;
  }
}

std::string from_line(const ConfigFile& config, const ConfigLine& line) {
  return config.path + ":" + std::to_string(line.line);
}

// The origin of one environment setting: the variable, the configuration
// (which sets the variable), else the default (which a configuration's home
// and log also set).
SettingOrigin environment_origin(const EnvironmentKey& k, RunConfiguration& run) {
  // The environment variable beats the configuration line, and that beats the default. A value
  // taken from the file is exported so later readers of the variable see it.
  SettingOrigin origin{k.key, "", "default"};
  if (os_getenv(k.variable, origin.value)) {
    origin.from = k.variable;
    return origin;
  }
  if (const ConfigLine* line = run.given ? find_line(run.file, k.key) : nullptr) {
    origin.value = line->value;
    origin.from = from_line(run.file, *line);
    os_setenv(k.variable, origin.value);
    return origin;
  }
  const std::string key = k.key;
  // For a configuration named x, home becomes /var/lib/zanchk/x/ and log /var/log/zanchk/x.log.
  // The directory to create is home itself, but for log only its parent.
  if (run.given && (key == "home" || key == "log")) {
    const bool home = key == "home";
    origin.value = home ? kStateDir + run.file.name + "/" : kLogDir + run.file.name + ".log";
    origin.from = "default for the configuration " + run.file.name;
    run.dirs_to_make.push_back(home ? origin.value : kLogDir);
    os_setenv(k.variable, origin.value);
  }
  return origin;
}

// The configuration named on the command line or by ZANCHK_CONFIG; "" for none.
std::string config_path(const CommandLine& line, const std::string& program) {
  // --config counts only from the command line: from V_PARMS or the file itself it is refused, as
  // is a second one. ZANCHK_CONFIG is read only when no --config was given.
  std::string path;
  bool named = false;
  for (const SwitchWord& w : line.switches) {
    SwitchUse use = find_switch(w.text);
    if (!use.def || std::string(use.def->long_name) != "config") continue;
    if (w.source != WordSource::command_line) refuse(program, "V_PARMS", "--config belongs on the command line");
    if (named) refuse(program, "--config", "one configuration file only");
    named = true;
    path = use.has_value ? use.value : w.value_word;
    if (path.empty()) refuse(program, "--config", "the configuration file's name follows --config");
  }
  if (!named) os_getenv("ZANCHK_CONFIG", path);
  return path;
}

// The text of a switch's setting in the options.
std::string setting_value(const SwitchDef& def, const RunConfiguration& run) {
  // Reads the global run_options, so read_switches must already have run.
  const RunOptions& o = run_options;
  const std::string name = def.long_name;
  auto numbers = [](const List& list) {
    std::string text;
    for (ListNode* node = list.head; node; node = node->next)
      text += (text.empty() ? "" : ",") + std::to_string(*static_cast<const int16_t*>(list_node_data(node)));
    return text;
  };
  if (name == "config") return run.given ? run.file.path : "(none)";
  if (def.kind == SwitchKind::word && def.field) {
    const int16_t v = o.*def.field;
    // A negative field means the switch was never set and the dialogue asks for it. Otherwise a
    // non-zero value shows the switch's first word and zero its second.
    return v < 0 ? "(not set: asked)" : def.words[v ? 0 : 1];
  }
  if (def.field) {
    const int16_t v = o.*def.field;
    return v < 0 ? "(not set: asked)" : v ? "yes" : "no";
  }
  if (name == "all-areas") return o.all_areas ? "yes" : "no";
  if (name == "parameter-file") return o.param_file[0] ? o.param_file : "(none)";
  if (name == "exclude-volumes") return o.volumes_given ? o.excluded_volumes : "(not set: asked)";
  if (name == "nice-delay") return std::to_string(o.nice_delay);
  if (name == "preload-keywords") return o.preload_keywords ? std::to_string(o.max_keywords) : "no";
  if (name == "areas") return o.all_areas ? "all" : area_list.count ? numbers(area_list) : "(not set: asked)";
  if (name == "subjects") return subject_list.count ? numbers(subject_list) : "(every subject)";
  if (name == "report") return o.report_file.empty() ? "(none)" : o.report_file;
  return "";
}

std::string word_origin(const SwitchWord& w, const CommandLine& line) {
  switch (w.source) {
    case WordSource::config_file:
      return line.config_path + ":" + std::to_string(w.line);
    case WordSource::v_parms:
      return "V_PARMS";
    default:
      return "command line";
  }
}

void print_setting(const std::string& key, const std::string& value, const std::string& from) {
  std::string text = key + " = " + value;
  // Pads "key = value" to 44 columns so the "#" origins align; longer text is not cut.
  if (text.size() < 44) text.append(44 - text.size(), ' ');
  std::printf("%s  # %s\n", text.c_str(), from.c_str());
}

}  // namespace

// The order here is the order in which the variables are resolved and shown.
const std::vector<EnvironmentKey>& environment_keys() {
  static const std::vector<EnvironmentKey> keys = {{"drives", "V_DRIVES"}, {"home", "V_HOME"}, {"log", "V_LOG"},
                                                   {"temp", "V_DIR"},      {"hostnames", "V_HOSTNAMES"}};
  return keys;
}

std::string config_line_fault(const ConfigLine& line) {
  const std::string& v = line.value;
  for (const EnvironmentKey& k : environment_keys()) {
    if (line.key != k.key) continue;
    // hostnames is checked by its parser, even when empty; the other environment keys need a
    // value, and drives is checked further.
    if (line.key == "hostnames") {
      HostNameForm form;
      return os_parse_host_name_form(v, form) ? "" : "bad value " + quoted(v) + ": host names are read as cp437, utf8 or both";
    }
    if (v.empty()) return "the " + line.key + " setting needs a value";
    return line.key == "drives" ? drives_fault(v) : "";
  }
  if (line.key == "zan") return v.empty() ? "the zan setting needs the ZAN default path" : "";
  if (line.key == "switches") return switches_fault(v);
  const SwitchDef* def = find_long_switch(line.key);
  if (!def || is_command_switch(*def)) return "unknown key " + quoted(line.key);
  // Checked on options of its own, so that nothing of the run changes here.
  RunOptions options;
  List subjects, areas;
  list_init(&subjects, sizeof(int16_t));
  list_init(&areas, sizeof(int16_t));
  SwitchTarget target{options, subjects, areas};
  std::string why = set_switch_by_name(target, line.key, v);
  list_clear(&subjects);
  list_clear(&areas);
  return why;
}

// A switches line expands to all its words, each tagged with that line's number. Any other line
// that names a setting switch becomes one word; keys that are no such switch are skipped here.
std::vector<SwitchWord> config_switch_words(const ConfigFile& config) {
  std::vector<SwitchWord> words;
  for (const ConfigLine& line : config.lines) {
    if (line.key == "switches") {
      CommandLine scratch;
      add_switch_text(scratch, line.value, WordSource::config_file);
      for (SwitchWord w : scratch.switches) {
        w.line = line.line;
        words.push_back(w);
      }
      continue;
    }
    const SwitchDef* def = find_long_switch(line.key);
    if (!def || is_command_switch(*def)) continue;
    SwitchWord w;
    w.text = switch_word(*def, line.value);
    w.source = WordSource::config_file;
    w.line = line.line;
    words.push_back(w);
  }
  return words;
}

// A show-settings switch read from the file or V_PARMS does not count.
bool show_settings_asked(const CommandLine& line) {
  for (const SwitchWord& w : line.switches) {
    SwitchUse use = find_switch(w.text);
    if (use.def && std::string(use.def->long_name) == "show-settings" && w.source == WordSource::command_line)
      return true;
  }
  return false;
}

RunConfiguration configure_run(CommandLine& line, const std::string& program) {
  RunConfiguration run;
  const std::string path = config_path(line, program);
  if (!path.empty()) {
    run.given = true;
    run.file.path = path;
    run.file.name = config_name(path);
    std::string text;
    std::string why = os_read_config_file(path, text);
    if (!why.empty()) refuse(program, path, why);
    ConfigFault fault = parse_config_text(text, run.file);
    // Lines are checked only once the text parses, and the first faulty line is the one reported.
    if (fault.why.empty()) {
      for (const ConfigLine& l : run.file.lines) {
        std::string bad = config_line_fault(l);
        if (bad.empty()) continue;
        fault = {l.line, bad};
        break;
      }
    }
    if (!fault.why.empty()) refuse(program, path + ":" + std::to_string(fault.line), fault.why);
    if (run.file.name.empty()) refuse(program, path, "the file's name gives the configuration no name");
    std::vector<SwitchWord> words = config_switch_words(run.file);
    // The file's words go ahead of the command line's, matching the "lowest first" order shown by
    // show-settings.
    line.switches.insert(line.switches.begin(), words.begin(), words.end());
    line.config_path = path;
  }
  // The variables are resolved after the file is read, so its values and defaults can reach the
  // environment before the drive map is reloaded.
  for (const EnvironmentKey& k : environment_keys()) run.environment.push_back(environment_origin(k, run));
  os_reload_drive_map();
  SettingOrigin zan{"zan", "", "default: the program's own directory"};
  // A default path given on the command line wins. A configuration's zan line is copied into line,
  // so later readers see it as if it had been given there.
  if (line.has_default_path) {
    zan.value = line.default_path;
    zan.from = "command line";
  } else if (const ConfigLine* l = run.given ? find_line(run.file, "zan") : nullptr) {
    line.has_default_path = true;
    line.default_path = l->value;
    zan.value = l->value;
    zan.from = from_line(run.file, *l);
  }
  run.environment.push_back(zan);
  return run;
}

// Initialises the paths and options and reads the switches as a real run would, so the values
// shown are the ones the run would get. Then it prints them and exits with EXIT_NORMAL.
void show_settings_if_asked(const CommandLine& line, const RunConfiguration& run, const char* argv0) {
  if (!show_settings_asked(line)) return;
  program_paths_init(argv0 ? argv0 : "ZANCHK");
  run_options_reset();
  take_default_path(line);
  read_switches(line, "");
  std::printf("# Settings, lowest first: built-in defaults, the configuration file,\n"
              "# the V_* variables, V_PARMS, the command line.\n");
  for (const SettingOrigin& s : run.environment) {
    std::string value = s.value;
    // Defaults are shown as descriptions, because the values behind them are not read from any
    // variable.
    if (s.from == "default") {
      const std::string key = s.key;
      if (key == "home") value = program_paths.program_dir;
      if (key == "log") value = own_file(".LOG");
      if (key == "temp") value = "(a new directory in $TMPDIR, else /tmp)";
      if (key == "hostnames") value = "both";
      if (key == "drives") value = "(none)";
    }
    if (s.key == "zan" && value.empty()) value = "(none)";
    print_setting(s.key, value, s.from);
  }
  for (const SwitchDef& def : switch_table()) {
    if (!def.long_name[0] || (is_command_switch(def) && std::string(def.long_name) != "config")) continue;
    std::string from = "default";
    for (const SwitchWord& w : line.switches) {
      SwitchUse use = find_switch(w.text);
      // Several words for one switch leave the origin of the last of them.
      if (use.def == &def) from = word_origin(w, line);
    }
    // A configuration taken from ZANCHK_CONFIG has no switch word, so its origin is named here.
    if (std::string(def.long_name) == "config" && run.given && from == "default") from = "ZANCHK_CONFIG";
    print_setting(def.long_name, setting_value(def, run), from);
  }
  std::fflush(stdout);
  std::exit(EXIT_NORMAL);
}

// Run after configure_run, so that the default home and log directories of a named configuration
// exist.
void make_configured_dirs(const RunConfiguration& run) {
  for (const std::string& dir : run.dirs_to_make) os_make_dir_path(dir);
}
