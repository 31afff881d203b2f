// The words zanchk is started with, read once: the ZAN default path, the
// switches of V_PARMS and those of the command line, each cut at blanks as
// the classic parser cut them.
#pragma once
#include <string>
#include <vector>

// Where a switch word came from.
enum class WordSource { config_file, v_parms, command_line };

struct SwitchWord {
  std::string text;                 // as written: "/A1", "--report"
  WordSource source = WordSource::command_line;
  std::string value_word;           // --report FILE: the word after it
  bool value_word_missing = false;  // --report was the last word
  int line = 0;                     // config_file: the line of the configuration it came from
};

struct CommandLine {
  std::string program;                 // argv[0] as invoked; "" when there is none
  bool has_default_path = false;
  std::string default_path;            // the first argument when it is the ZAN default path, as typed
  std::vector<std::string> arguments;  // argv[1..] as typed
  bool v_parms_set = false;
  // V_PARMS's switches, then the command line's, each up to the first word
  // that is no switch; the classic parser stops there.
  std::vector<SwitchWord> switches;
  // The first word of each source that is no switch (none when all are).
  std::vector<SwitchWord> strays;
  bool too_long = false;  // the switch arguments joined are longer than 1023 characters
  std::string config_path;  // the configuration file whose words come first ("" for none)
};

// Reads argv (and the value of V_PARMS, null when it is not set) into one
// CommandLine. The switch arguments are joined, each followed by a blank,
// into at most 1023 characters (an argument that does not fit is left out
// with all that follow) and split at blanks like V_PARMS: only the blank
// separates, runs of blanks count as one, tabs belong to words.
CommandLine make_command_line(int argc, char** argv, const std::string* v_parms);

// make_command_line with V_PARMS as the environment has it.
CommandLine read_command_line(int argc, char** argv);

// Adds the switch words of one text to line, as from source.
void add_switch_text(CommandLine& line, const std::string& text, WordSource source);

// The index of the first switch argument: 2 when argv[1] is the ZAN default
// path, else 1. On this host an absolute directory such as /srv/bbs/zan
// also starts with "/": it is the default path when it names an existing
// directory and has a second "/".
int first_switch_argument(int argc, char** argv);

// Joins argv[first..] (each followed by a blank, at most out_size - 1
// characters; an argument that does not fit is left out with all after it).
void join_arguments(int argc, char** argv, int first, char* out, unsigned out_size);
