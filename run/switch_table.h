// Every switch of zanchk, defined once: its classic letters and long name,
// its kind, what it sets, how its value is checked, its line in --help, its
// batch-file form and its dialogue row. The parser, the checker, --help,
// the batch line, the dialogue and a configuration file all go through it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "run/run_options.h"
#include "support/list.h"

// What a switch's value is.
enum class SwitchKind {
  yes_no,   // upper-case letter or --name: yes; lower-case letter or --no-name: no
  flag,     // --name only: yes
  number,   // /N250, --nice-delay=250
  list,     // /A1,2, --areas=1,2
  text,     // /PFILE, --report FILE
  word,     // --missing=offline|delete: one of two words, the letter's case picks
  request,  // /?, --help, --version: answered before anything is read
};

// What a request switch asks for.
enum class HelpRequest {
  none,
  usage,    // /? or -?: the usage on the console (standard error)
  help,     // --help, or -h as the only argument: the usage on standard output
  version,  // --version: the version on standard output
};

// What a switch changes: the run's choices and the lists of areas and
// subjects named.
struct SwitchTarget {
  RunOptions& options;
  List& subjects;
  List& areas;
};

// A dialogue question that settles a yes/no switch, asked while its field
// is still -1.
struct DialogueRow {
  int rank = 0;                  // place among the dialogue's rows (ask_parameters has the others)
  const char* explanation = "";  // said first
  const char* prompt = "";       // said after it ("" when the explanation ends with it)
  const char* question = "";     // named when the end of input leaves it unanswered
  bool yes_by_default = true;    // (Y/n): no only for n or N; else (y/N): yes only for y or Y
  bool inverted = false;         // the field holds 0 for a yes, 1 for a no
};

// A classic switch's parts of the usage text that /? writes: its place in
// the synopsis, its "Where:" line and its cell of the letter legend.
struct UsageText {
  int at = 0;                 // synopsis line (1 to 3) * 10 + place in it; 0: none
  const char* synopsis = "";  // "[/D|d]"
  int where_at = 0;           // place among the "Where:" lines; 0: none
  const char* where = "";     // "/An specifies the area (forum) to verify"
  int legend_at = 0;          // legend row (1 to 6) * 10 + column (1 to 3); 0: none
  const char* legend = "";    // "D = update Date"
};

struct SwitchDef {
  // Classic letters after / or -. yes/no and word switches: the yes (first
  // word) letter, then the no (second word) letter ("Dd"); others: every
  // letter that names it ("Aa"), or one only ("q").
  const char* letters = "";
  // A second letter, either case, that must follow (P of /YP<n>), or 0.
  char letter_tail = 0;
  const char* long_name = "";  // without "--"; "" for none
  SwitchKind kind = SwitchKind::yes_no;
  // yes/no and flag switches: the field set to 1 or 0 (null when apply does it).
  int16_t RunOptions::*field = nullptr;
  // word switches: the two words, for 1 and for 0 (--missing=offline|delete).
  const char* words[2] = {nullptr, nullptr};
  // Sets the target from the switch: yes for a yes/no or word switch (or a
  // flag), value the text after the letters or "=" (and after --report the
  // next word). False only when memory runs out. Null for a plain field.
  bool (*apply)(SwitchTarget& target, bool yes, const std::string& value) = nullptr;
  // Why a value cannot be taken ("" when it can); null: any value. Yes/no,
  // word and flag switches take none; on one of them it says why text after
  // the yes letter is wrong (/Y5 is a mistyped /YP5). form is how the value
  // was introduced ("/P", "--parameter-file="), for the message.
  std::string (*fault)(const std::string& value, const std::string& form) = nullptr;
  bool value_optional = false;  // the switch may stand without value (/S, /V, --preload-keywords)
  bool value_word = false;      // the long form also takes its value as the next word (--report FILE)
  // --help: the value's name after the letters or "=" ("n", "FILE"), and one line of meaning.
  const char* value_name = "";
  const char* help = "";
  // The words the batch file saves for this switch, appended to words;
  // null when batch_letter or nothing says it.
  void (*batch)(const RunOptions& options, const List& subjects, std::vector<std::string>& words) = nullptr;
  // A yes/no or word switch saved by its field's state (-1 counts as yes):
  // its letter (/D or /d), else --name or --no-name (--name=word).
  bool batch_letter = false;
  const DialogueRow* dialogue = nullptr;  // null: no dialogue row
  const UsageText* usage = nullptr;       // null: not in the usage of /?
  HelpRequest request = HelpRequest::none;  // request switches: what they ask for
};

// One word read as a switch.
struct SwitchUse {
  const SwitchDef* def = nullptr;  // null: no such switch
  bool yes = true;                 // upper-case letter or --name; false for the lower-case letter or --no-name
  bool is_long = false;            // written --name
  bool has_value = false;          // a value follows the letters, or "=" follows the name
  std::string value;
};

// Every switch, in the order the batch file writes them.
const std::vector<SwitchDef>& switch_table();

// The switch a word names (def null when none): a classic word (/D, -a2,
// /YP3, /?) by its letters, "--name", "--no-name" or "--name=value" by the
// long name. No value is checked here.
SwitchUse find_switch(const std::string& word);

// The switch with this long name (without "--"), or null.
const SwitchDef* find_long_switch(const std::string& name);

// Why one blank-free word cannot be taken as a switch, or "" when it can:
// a known switch whose value parses. Depends on nothing but the word.
std::string switch_fault(const std::string& word);

// Applies one switch word to the target, as the classic parser read it: an
// unknown word is ignored, a value is read without being checked. False
// only when memory runs out. value_word is the next word for a switch that
// takes it (--report FILE).
bool apply_switch_word(SwitchTarget& target, const std::string& word, const std::string& value_word);

// Sets a switch by its long name from a text value, as a "key = value" line
// of a configuration file has it: yes or no for yes/no switches and flags
// (a flag takes yes only), one of the two words for a word switch, the
// value itself for the others. Returns why the value is refused, or "".
std::string set_switch_by_name(SwitchTarget& target, const std::string& name, const std::string& value);

// The switches that settle a dialogue question, as its refusal names them:
// "/D or /d", or "--name or --no-name" for a switch without letters.
std::string settling_switches(const SwitchDef& def);

// The usage text after "USAGE: <name>  ": the synopsis, the "Where:"
// lines and the letter legend of the classic switches, each line ending in
// a newline.
std::string usage_text();

// Every switch's --help lines: its classic forms, its long forms and its
// meaning, in table order.
std::string switch_help_text();

// The batch file's switch words for the options and subjects, in table order.
std::vector<std::string> batch_switch_words(const RunOptions& options, const List& subjects);
