/*
 * Builds a run's switch list from the V_PARMS environment text and the command line, adding
 * V_PARMS words first so they come before the typed ones. The first argument may be a default path
 * instead of a switch; the remaining arguments are joined into one bounded buffer, split on spaces
 * and sorted into switches, value words and strays.
 */
#include "run/command_line.h"

#include <cstring>
#include <string>
#include <vector>

#include "os/dos_find.h"
#include "os/process.h"
#include "run/switch_table.h"

namespace {

bool is_switch_word(const std::string& word) { return word[0] == '/' || word[0] == '-'; }

// True when the switch takes the word after it as its value (--report FILE).
bool takes_next_word(const std::string& word) {
  SwitchUse use = find_switch(word);
  return use.def && use.is_long && use.def->value_word && !use.has_value;
}

// On this host an absolute directory also starts with "/".
bool host_directory_argument(const char* arg) {
  // Needing a second slash keeps a switch such as /A3 from being taken for a directory, so /tmp
  // alone also reads as a switch.
  return arg[0] == '/' && std::strchr(arg + 1, '/') && os_is_directory(arg);
}

}  // namespace

int first_switch_argument(int argc, char** argv) {
  // Returns 2 only when argv[1] is a default path: D:\FILES or an existing /home/bbs/files gives
  // 2, while /A3 or -a gives 1.
  if (argc < 2 || !argv[1] || argv[1][0] == '-') return 1;
  if (argv[1][0] == '/' && !host_directory_argument(argv[1])) return 1;
  return 2;
}

void join_arguments(int argc, char** argv, int first, char* out, unsigned out_size) {
  if (!out || out_size == 0) return;
  size_t used = 0;
  out[0] = '\0';
  for (int i = first; i < argc; i++) {
    size_t len = std::strlen(argv[i]);
    // Each word takes its length plus a trailing space; with out_size 1024 the join stops once
    // used+len+1 passes 1023, leaving the later words out.
    if (used + len + 1 > out_size - 1) break;
    std::memcpy(out + used, argv[i], len);
    out[used + len] = ' ';
    used += len + 1;
    out[used] = '\0';
  }
}

void add_switch_text(CommandLine& line, const std::string& text, WordSource source) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) words.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  for (size_t i = 0; i < words.size(); i++) {
    SwitchWord word;
    word.text = words[i];
    word.source = source;
    // The first word that is not a switch is kept as a stray and ends this text, so the words
    // after it are not looked at.
    if (!is_switch_word(word.text)) {
      line.strays.push_back(word);
      return;
    }
    if (takes_next_word(word.text)) {
      // The value is the next word, whatever it begins with.
      if (i + 1 < words.size())
        word.value_word = words[++i];
      else
        word.value_word_missing = true;
    }
    line.switches.push_back(word);
  }
}

CommandLine make_command_line(int argc, char** argv, const std::string* v_parms) {
  CommandLine line;
  if (argc > 0 && argv[0]) line.program = argv[0];
  for (int i = 1; i < argc; i++) line.arguments.push_back(argv[i] ? argv[i] : "");
  const int first = first_switch_argument(argc, argv);
  if (first == 2) {
    line.has_default_path = true;
    line.default_path = argv[1];
  }
  if (v_parms) {
    line.v_parms_set = true;
    add_switch_text(line, *v_parms, WordSource::v_parms);
  }
  size_t length = 0;
  for (int i = first; i < argc; i++) length += std::strlen(argv[i]) + 1;
  line.too_long = length > 1023;
  char joined[1024];
  join_arguments(argc, argv, first, joined, sizeof joined);
  add_switch_text(line, joined, WordSource::command_line);
  return line;
}

CommandLine read_command_line(int argc, char** argv) {
  std::string parms;
  bool set = os_getenv("V_PARMS", parms);
  return make_command_line(argc, argv, set ? &parms : nullptr);
}
