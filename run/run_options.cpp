#include "run/run_options.h"

#include "os/dos_find.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "os/host_names.h"
#include "os/process.h"
#include "support/console.h"
#include "os/ascii.h"
#include "support/decimal.h"

RunOptions run_options;
List subject_list;
List area_list;

namespace {

bool subject_list_made = false;

// Copies at most size - 1 characters and terminates.
void copy_cut(char* dest, size_t size, const char* src) {
  size_t len = std::strlen(src);
  if (len > size - 1) len = size - 1;
  std::memcpy(dest, src, len);
  dest[len] = '\0';
}

// The yes/no field of a switch letter (either case), or null.
int16_t* yes_no_field(char letter) {
  switch (letter | 0x20) {
    case 'd': return &run_options.update_date;
    case 'z': return &run_options.update_size;
    case 'o': return &run_options.offline_missing;
    case 'r': return &run_options.rebuild_dir_list;
    case 'w': return &run_options.word_wrap;
    case 'h': return &run_options.filter_high_ascii;
    case 'e': return &run_options.extract_diz;
    case 'f': return &run_options.safe_mode;
    case 'x': return &run_options.make_exclude_file;
    case 'k': return &run_options.keep_info;
    case 'l': return &run_options.preload_dirs;
    default: return nullptr;
  }
}

// Appends every comma-separated number of text to subject_list.
void append_subjects(const char* text) {
  const char* p = text;
  while (*p) {
    const char* end = std::strchr(p, ',');
    size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
    if (len > 0) {
      // The number ends at the comma at the latest.
      int16_t subject = decimal_16(p);
      if (!list_append(&subject_list, &subject)) out_of_memory_exit();
    }
    if (!end) break;
    p = end + 1;
  }
}

// The report and re-attach switches (--report FILE takes the word after it).
bool apply_report_switch(const char* token) {
  if (std::strncmp(token, "--report=", 9) == 0) {
    run_options.report_file = token + 9;
  } else if (std::strcmp(token, "--report-all") == 0) {
    run_options.report_all = 1;
  } else if (std::strcmp(token, "--reattach") == 0) {
    run_options.reattach = 1;
  } else {
    return false;
  }
  return true;
}

// /A<n>[,<n>...]: the areas replace those of an earlier /A or --all-areas;
// area is the first.
void take_areas(const char* text) {
  list_clear(&area_list);
  run_options.all_areas = 0;
  for (const char* p = text; *p;) {
    const char* end = std::strchr(p, ',');
    size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
    if (len > 0) {
      int16_t area = decimal_16(p);
      if (area_list.count == 0) run_options.area = area;
      if (!list_append(&area_list, &area)) out_of_memory_exit();
    }
    if (!end) break;
    p = end + 1;
  }
}

void apply_switch(char* token, const char* base_name) {
  if (std::strcmp(token, "--remove-missing-dirs") == 0) {
    run_options.remove_missing_dirs = 1;
    return;
  }
  if (apply_report_switch(token)) return;
  if (std::strcmp(token, "--all-areas") == 0) {
    run_options.all_areas = 1;
    run_options.area = -1;
    list_clear(&area_list);
    return;
  }
  char letter = token[1];
  char* arg = token + 2;
  switch (letter) {
    case '?':
      print_usage(base_name);
      std::exit(0);
    case 'A': case 'a':
      if (*arg) take_areas(arg);
      return;
    case 'N': case 'n':
      if (*arg) run_options.nice_delay = decimal_16(arg);
      return;
    case 'P': case 'p':
      if (*arg) copy_cut(run_options.param_file, sizeof run_options.param_file, arg);
      return;
    case 'S': case 's':
      if (*arg) append_subjects(arg);
      return;
    case 'V': case 'v':
      // /V alone excludes no volume, and settles the question as ENTER alone would.
      std::memset(run_options.excluded_volumes, 0, sizeof run_options.excluded_volumes);
      for (size_t i = 0; i < 26 && arg[i]; i++) {
        run_options.excluded_volumes[i] = ascii_upper(arg[i]);
      }
      run_options.volumes_given = 1;
      return;
    case 'T':
      run_options.find_lost = 1;
      run_options.keep_info = 1;  // the lost-file search needs every subject's directories
      return;
    case 't':
      run_options.find_lost = 0;
      return;
    case 'Y':
      run_options.reindex_keywords = 1;
      if (token[2] == 'P' || token[2] == 'p') {
        run_options.preload_keywords = 1;
        run_options.max_keywords = decimal_16(token + 3);
      }
      return;
    case 'y':
      run_options.reindex_keywords = 0;
      return;
    case 'q':
      if (*arg == '\0') run_options.quiet = 1;
      return;
    case '-':
      if (std::strcmp(arg, "quiet") == 0) run_options.quiet = 1;
      return;
    default:
      if (letter == '\0') return;
      if (int16_t* field = yes_no_field(letter)) *field = (letter >= 'A' && letter <= 'Z') ? 1 : 0;
      return;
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

void parse_switches(char* text, const char* base_name) {
  if (!text) return;
  char* p = text;
  for (;;) {
    while (*p == ' ') p++;
    if (!*p) return;
    char* token = p;
    while (*p && *p != ' ') p++;
    if (*p) *p++ = '\0';
    if (token[0] != '/' && token[0] != '-') return;
    if (std::strcmp(token, "--report") == 0) {
      // The file's name is the next word, whatever it begins with.
      while (*p == ' ') p++;
      char* file = p;
      while (*p && *p != ' ') p++;
      if (*p) *p++ = '\0';
      if (*file) run_options.report_file = file;
      continue;
    }
    apply_switch(token, base_name);
  }
}

void print_usage(const char* base_name) { write_usage(stderr, base_name); }

void write_usage(FILE* out, const char* base_name) {
  static const char* const lines[] = {
      "[<ZAN default path>] [/P<parmfile>] [/V<a>[<a>]] ",
      "        [/An] [/Sn[,n]] [/Nn] [/D|d] [/Z|z] [/W|w] [/H|h] [/Y[Pn]|y]",
      "        [/E|e] [/O|o] [/R|r] [/T|t] [/X|x] [/L|l] [/K|k] [/F|f]",
      "                                                               ",
      "Where:  /P<parmfile> = name of file containing directories to be scanned",
      "        /V<a> specifies one or more Volumes to exclude from update",
      "        /An specifies the area (forum) to verify",
      "        /Sn[,n] specifies the subject(s) to verify",
      "        /Nn specifies a \"Nice\" delay factor in ms",
      "                                                   ",
      "The remaining parameters are all yes/no indicators for different options.",
      "An upper case letter equals Yes, a lower case letter equals No.",
      "                                                               ",
      "D = update Date            E = Extract FILE_ID.DIZ      L = pre-Load info",
      "Z = update siZe            O = lost files Offline       K = Keep info",
      "W = word-Wrap description  R = Rebuild directory list   F = saFe mode",
      "H = filter High-ASCII      T = look for \"losT\" files  ",
      "Y = re-index keYwords      X = generate eXclude file",
      "YPn = re-index & Pre-load keYwords; n = max keywords per file",
  };
  std::fprintf(out, "USAGE: %s  ", base_name ? base_name : "");
  for (const char* line : lines) std::fprintf(out, "%s\n", line);
}

// On this host an absolute directory such as /srv/bbs/zan also starts with
// "/": it is the default path when it names an existing directory and has a
// second "/", which no switch the sysop means as a switch does.
static bool host_directory_argument(const char* arg) {
  return arg[0] == '/' && std::strchr(arg + 1, '/') && os_is_directory(arg);
}

int first_switch_argument(int argc, char** argv) {
  if (argc < 2 || !argv[1] || argv[1][0] == '-') return 1;
  if (argv[1][0] == '/' && !host_directory_argument(argv[1])) return 1;
  return 2;
}

int take_default_path(int argc, char** argv) {
  if (first_switch_argument(argc, argv) == 1) return 1;
  const char* arg = argv[1];
  size_t len = std::strlen(arg);
  while (len > 0 && arg[len - 1] == ' ') len--;
  if (len == 0) return 2;  // a blank argument names no directory
  // Room for 77 characters including the backslash; a longer path is cut.
  const size_t room = sizeof run_options.default_path - 1;
  size_t keep = len < room ? len : room;
  if (arg[keep - 1] != '\\' && keep == room) keep--;
  std::memcpy(run_options.default_path, arg, keep);
  if (run_options.default_path[keep - 1] != '\\') run_options.default_path[keep++] = '\\';
  run_options.default_path[keep] = '\0';
  return 2;
}

void join_arguments(int argc, char** argv, int first, char* out, unsigned out_size) {
  if (!out || out_size == 0) return;
  size_t used = 0;
  out[0] = '\0';
  for (int i = first; i < argc; i++) {
    size_t len = std::strlen(argv[i]);
    // An argument that does not fit whole is left out with all that follow.
    if (used + len + 1 > out_size - 1) break;
    std::memcpy(out + used, argv[i], len);
    out[used + len] = ' ';
    used += len + 1;
    out[used] = '\0';
  }
}

void read_switches(int argc, char** argv, int first, const char* base_name) {
  std::string parms;
  if (os_getenv("V_PARMS", parms)) {
    std::vector<char> copy(parms.begin(), parms.end());
    copy.push_back('\0');
    parse_switches(copy.data(), base_name);
  }
  char joined[1024];
  join_arguments(argc, argv, first, joined, sizeof joined);
  parse_switches(joined, base_name);
}

namespace {

// A number of decimal digits only (no sign, no blank) from low to 32767.
bool small_number(const std::string& text, long low) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  long value = std::strtol(text.c_str(), nullptr, 10);
  return value >= low && value <= 32767;
}

// Subject numbers 1 to 32767 separated by single commas.
bool subject_numbers(const std::string& text) {
  size_t at = 0;
  for (;;) {
    size_t comma = text.find(',', at);
    if (!small_number(text.substr(at, comma == std::string::npos ? std::string::npos : comma - at), 1)) return false;
    if (comma == std::string::npos) return true;
    at = comma + 1;
  }
}

// One area number, or a list of them separated by single commas, each
// named once; "" or why not.
std::string area_fault(const std::string& value, const std::string& bad) {
  if (value.find(',') == std::string::npos)
    return small_number(value, 0) ? "" : bad + "the area is a number from 0 to 32767";
  std::vector<long> seen;
  size_t at = 0;
  for (;;) {
    size_t comma = value.find(',', at);
    std::string piece = value.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    if (!small_number(piece, 0)) return bad + "areas are numbers from 0 to 32767 separated by commas";
    long area = std::strtol(piece.c_str(), nullptr, 10);
    for (long earlier : seen)
      if (earlier == area) return bad + "area " + std::to_string(area) + " is named twice";
    seen.push_back(area);
    if (comma == std::string::npos) return "";
    at = comma + 1;
  }
}

bool drive_letters(const std::string& text) {
  if (text.empty() || text.size() > 26) return false;
  for (char c : text)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  return true;
}

std::string quoted(const std::string& word) { return "\"" + word + "\""; }

// Splits text at blanks, as parse_switches does.
std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) words.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

[[noreturn]] void refuse(const std::string& name, const std::string& why) {
  std::fprintf(stderr, "%s: %s\nTry \"%s --help\".\n", name.c_str(), why.c_str(), name.c_str());
  std::fflush(stderr);
  std::exit(2);
}

// The choice of areas and subjects the words make, V_PARMS first: a later
// /A or --all-areas replaces an earlier one, subjects of both are kept.
struct AreaChoice {
  std::string areas;     // the /A or --all-areas word in force, "" for none
  bool several = false;  // it names more than one area
  std::string subjects;  // the first /S word with numbers, "" for none
  std::string subjects_where;
};

// Refuses the first word of text (V_PARMS or the switch arguments) that is
// not a valid switch; where names the source in the message. Notes the
// words that choose areas and subjects in choice; /A and --all-areas in the
// same source are refused.
void check_words(const std::string& text, const std::string& name, const char* where, AreaChoice& choice) {
  std::string area_word, all_word;  // of this source
  std::vector<std::string> words = words_of(text);
  for (size_t i = 0; i < words.size(); i++) {
    const std::string& word = words[i];
    if (word == "--report") {
      if (i + 1 == words.size()) refuse(name, std::string("--report needs a file name (--report FILE)") + where);
      i++;  // the file's name, whatever it looks like
      continue;
    }
    if (word[0] != '/' && word[0] != '-') {
      if (*where) refuse(name, "unexpected word " + quoted(word) + where + " (only switches belong there)");
      refuse(name, "unexpected argument " + quoted(word) + " (the ZAN default path comes first, and only once)");
    }
    std::string why = switch_fault(word);
    if (!why.empty()) refuse(name, why + where);
    const bool all = word == "--all-areas";
    const bool area = (word[1] == 'A' || word[1] == 'a') && word.size() > 2;
    if (all) all_word = word;
    if (area) area_word = word;
    if ((all || area) && !all_word.empty() && !area_word.empty())
      refuse(name, quoted(area_word) + " and " + quoted(all_word) + " together" + where +
                       ": name the areas or ask for all of them");
    if (all || area) {
      choice.areas = word;
      choice.several = all || word.find(',') != std::string::npos;
    }
    if ((word[1] == 'S' || word[1] == 's') && word.size() > 2 && choice.subjects.empty()) {
      choice.subjects = word;
      choice.subjects_where = where;
    }
  }
}

}  // namespace

std::string switch_fault(const std::string& word) {
  if (word.size() < 2) return "incomplete switch " + quoted(word);
  if (word == "--help" || word == "--version" || word[1] == '?') return "";
  if (word == "--quiet" || word == "-q" || word == "/q") return "";
  if (word == "--remove-missing-dirs") return "";
  if (word == "--report-all" || word == "--reattach") return "";
  if (word.rfind("--report=", 0) == 0)
    return word.size() > 9 ? "" : "bad value in " + quoted(word) + ": the report file's name follows --report=";
  if (word == "--all-areas") return "";
  const char letter = word[1];
  const std::string value = word.substr(2);
  const std::string bad = "bad value in " + quoted(word) + ": ";
  switch (letter) {
    case 'A': case 'a':
      return area_fault(value, bad);
    case 'N': case 'n':
      return small_number(value, 0) ? "" : bad + "the delay is a number of milliseconds from 0 to 32767";
    case 'P': case 'p':
      if (value.empty()) return bad + "the parameter file's name follows /P";
      return value.size() < sizeof run_options.param_file ? "" : bad + "the parameter file's name is longer than 79 characters";
    case 'S': case 's':
      // /S alone (as a saved batch line has it) leaves every subject of the area.
      return value.empty() || subject_numbers(value) ? ""
                                                     : bad + "subjects are numbers from 1 to 32767 separated by commas";
    case 'V': case 'v':
      // /V alone: no volume excluded.
      return value.empty() || drive_letters(value) ? "" : bad + "the volumes are up to 26 drive letters";
    case 'Y':
      if (value.empty()) return "";
      if ((value[0] == 'P' || value[0] == 'p') && (value.size() == 1 || small_number(value.substr(1), 0))) return "";
      return bad + "/Y stands alone or as /YP<n> with n from 0 to 32767";
    default:
      break;
  }
  if (std::strchr("DZORWHEFXKLTdzorwhefxklty", letter)) {
    if (value.empty()) return "";
    return "unknown switch " + quoted(word) + " (/" + std::string(1, letter) + " takes no value)";
  }
  if (word[0] == '/' && word.find('/', 1) != std::string::npos)
    return "unknown switch " + quoted(word) + " (not a switch, and no such directory)";
  return "unknown switch " + quoted(word);
}

void check_switches(int argc, char** argv, const std::string& name) {
  std::string parms;
  AreaChoice choice;
  std::string host_names;
  HostNameForm form;
  if (os_getenv("V_HOSTNAMES", host_names) && !os_parse_host_name_form(host_names, form))
    refuse(name, "bad value in V_HOSTNAMES=" + quoted(host_names) + ": host names are read as cp437, utf8 or both");
  if (os_getenv("V_PARMS", parms)) check_words(parms, name, " in V_PARMS", choice);
  int first = first_switch_argument(argc, argv);
  std::string joined;
  for (int i = first; i < argc; i++) {
    joined += argv[i];
    joined += ' ';
  }
  if (joined.size() > 1023) refuse(name, "the switches are longer than 1023 characters");
  check_words(joined, name, "", choice);
  // Subject numbers belong to one area.
  if (choice.several && !choice.subjects.empty())
    refuse(name, quoted(choice.subjects) + choice.subjects_where + " with " + quoted(choice.areas) +
                     ": subjects can be named for one area only");
}
