#include "run/run_options.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "os/host_names.h"
#include "os/process.h"
#include "run/command_line.h"
#include "run/exit_codes.h"
#include "run/switch_table.h"
#include "support/console.h"

// The choices as start-up reads them (switches, V_PARMS, the dialogue);
// start-up copies them once into RunSettings, which is what the walk reads.
RunOptions run_options;
List subject_list;
List area_list;

namespace {

bool subject_list_made = false;

[[noreturn]] void refuse(const std::string& name, const std::string& why) {
  std::fprintf(stderr, "%s: %s\nTry \"%s --help\".\n", name.c_str(), why.c_str(), name.c_str());
  std::fflush(stderr);
  std::exit(EXIT_BAD_SETUP);
}

std::string quoted(const std::string& word) { return "\"" + word + "\""; }

// The choice of areas and subjects the words make, V_PARMS first: a later
// /A or --all-areas replaces an earlier one, subjects of both are kept.
struct AreaChoice {
  std::string areas;     // the word in force that names areas or all of them, "" for none
  bool several = false;  // it names more than one area
  std::string subjects;  // the first word with subject numbers, "" for none
  std::string subjects_where;
};

// What a valid switch word chooses: all areas (--all-areas, --areas=all),
// named areas (/A<n>...), or subjects (/S<n>...).
enum class Choice { none, all_areas, areas, subjects };

Choice choice_of(const std::string& word) {
  SwitchUse use = find_switch(word);
  if (!use.def) return Choice::none;
  const std::string name = use.def->long_name;
  if (name == "all-areas") return Choice::all_areas;
  if (name == "areas" && use.has_value) return use.value == "all" ? Choice::all_areas : Choice::areas;
  if (name == "subjects" && use.has_value) return Choice::subjects;
  return Choice::none;
}

// Refuses the first switch word of source that is not valid, then its
// stray word; where names the source in the message. Notes the words that
// choose areas and subjects in choice; named areas and all areas in the
// same source are refused.
void check_source(const CommandLine& line, WordSource source, const std::string& name, AreaChoice& choice) {
  const std::string where = source == WordSource::v_parms       ? " in V_PARMS"
                            : source == WordSource::config_file ? " in " + line.config_path
                                                                : "";
  std::string area_word, all_word;  // of this source
  for (const SwitchWord& w : line.switches) {
    if (w.source != source) continue;
    if (w.value_word_missing) {
      const SwitchDef& def = *find_switch(w.text).def;
      refuse(name, w.text + " needs " + def.value_what + " (" + w.text + " " + def.value_name + ")" + where);
    }
    std::string why = switch_fault(w.text);
    if (why.empty()) why = next_word_fault(w.text, w.value_word);
    if (!why.empty()) refuse(name, why + where);
    const Choice c = choice_of(w.text);
    if (c == Choice::all_areas) all_word = w.text;
    if (c == Choice::areas) area_word = w.text;
    if ((c == Choice::all_areas || c == Choice::areas) && !all_word.empty() && !area_word.empty())
      refuse(name, quoted(area_word) + " and " + quoted(all_word) + " together" + where +
                       ": name the areas or ask for all of them");
    if (c == Choice::all_areas || c == Choice::areas) {
      choice.areas = w.text;
      choice.several = c == Choice::all_areas || w.text.find(',') != std::string::npos;
    }
    if (c == Choice::subjects && choice.subjects.empty()) {
      choice.subjects = w.text;
      choice.subjects_where = where;
    }
  }
  for (const SwitchWord& w : line.strays) {
    if (w.source != source) continue;
    if (source != WordSource::command_line)
      refuse(name, "unexpected word " + quoted(w.text) + where + " (only switches belong there)");
    refuse(name, "unexpected argument " + quoted(w.text) + " (the ZAN default path comes first, and only once)");
  }
}

}  // namespace

void run_options_reset() {
  run_options = RunOptions();
  if (subject_list_made) {
    list_clear(&subject_list);
    list_clear(&area_list);
  } else {
    list_init(&subject_list, sizeof(int16_t));
    list_init(&area_list, sizeof(int16_t));
    subject_list_made = true;
  }
}

bool several_areas() { return run_options.all_areas || area_list.count > 1; }

void read_switches(const CommandLine& line, const char* base_name) {
  SwitchTarget target{run_options, subject_list, area_list};
  for (const SwitchWord& w : line.switches) {
    SwitchUse use = find_switch(w.text);
    if (use.def && use.def->request == HelpRequest::usage) {
      print_usage(base_name);
      std::exit(EXIT_NORMAL);
    }
    if (!apply_switch_word(target, w.text, w.value_word)) out_of_memory_exit();
  }
}

void parse_switches(char* text, const char* base_name) {
  if (!text) return;
  CommandLine line;
  add_switch_text(line, text, WordSource::v_parms);
  read_switches(line, base_name);
}

void print_usage(const char* base_name) { write_usage(stderr, base_name); }

void write_usage(FILE* out, const char* base_name) {
  std::fprintf(out, "USAGE: %s  %s", base_name ? base_name : "", usage_text().c_str());
}

void take_default_path(const CommandLine& line) {
  if (!line.has_default_path) return;
  const std::string& arg = line.default_path;
  size_t len = arg.size();
  while (len > 0 && arg[len - 1] == ' ') len--;
  if (len == 0) return;  // a blank argument names no directory
  // Room for 77 characters including the backslash; a longer path is cut.
  const size_t room = sizeof run_options.default_path - 1;
  size_t keep = len < room ? len : room;
  if (arg[keep - 1] != '\\' && keep == room) keep--;
  std::memcpy(run_options.default_path, arg.data(), keep);
  if (run_options.default_path[keep - 1] != '\\') run_options.default_path[keep++] = '\\';
  run_options.default_path[keep] = '\0';
}

void check_switches(const CommandLine& line, const std::string& name) {
  AreaChoice choice;
  std::string host_names;
  HostNameForm form;
  if (os_getenv("V_HOSTNAMES", host_names) && !os_parse_host_name_form(host_names, form))
    refuse(name, "bad value in V_HOSTNAMES=" + quoted(host_names) + ": host names are read as cp437, utf8 or both");
  check_source(line, WordSource::config_file, name, choice);
  check_source(line, WordSource::v_parms, name, choice);
  if (line.too_long) refuse(name, "the switches are longer than 1023 characters");
  check_source(line, WordSource::command_line, name, choice);
  // Subject numbers belong to one area.
  if (choice.several && !choice.subjects.empty())
    refuse(name, quoted(choice.subjects) + choice.subjects_where + " with " + quoted(choice.areas) +
                     ": subjects can be named for one area only");
}
