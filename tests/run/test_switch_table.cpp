// Every switch of the table, in its classic and long forms: which words are
// taken, which are refused and why, what each sets, and that the batch line,
// --help, the dialogue and a configuration file's setter reach all of them.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "run/command_line.h"
#include "run/run_options.h"
#include "run/switch_table.h"

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The run's choices after reading words as V_PARMS would hold them.
struct Chosen {
  // Holds a copy of the global run_options and the subject and area lists as plain ints, so two
  // readings can be compared after the globals change.
  RunOptions options;
  std::vector<int> subjects, areas;
};

std::vector<int> numbers_of(const List& list) {
  std::vector<int> out;
  // Each list node holds an int16_t, which is widened to int.
  for (ListNode* node = list.head; node; node = node->next) out.push_back(*static_cast<const int16_t*>(list_node_data(node)));
  return out;
}

Chosen chosen() { return {run_options, numbers_of(subject_list), numbers_of(area_list)}; }

// Resets run_options so each reading starts from the defaults, adds the text as command-line words
// and reads them under the program name "zanchk".
Chosen read_words(const std::string& text) {
  run_options_reset();
  CommandLine line;
  add_switch_text(line, text, WordSource::command_line);
  read_switches(line, "zanchk");
  return chosen();
}

// Two readings chose the same: every field a switch can set.
void expect_same(const Chosen& a, const Chosen& b, const std::string& what) {
  // Compares every field the table names through its pointer to member def.field, then the
  // remaining fields one by one. param_file and excluded_volumes are compared as C strings.
  SCOPED_TRACE(what);
  const RunOptions &x = a.options, &y = b.options;
  for (const SwitchDef& def : switch_table())
    if (def.field) {
      EXPECT_EQ(x.*def.field, y.*def.field) << def.long_name;
    }
  EXPECT_EQ(x.area, y.area);
  EXPECT_EQ(x.all_areas, y.all_areas);
  EXPECT_EQ(x.nice_delay, y.nice_delay);
  EXPECT_EQ(x.preload_keywords, y.preload_keywords);
  EXPECT_EQ(x.max_keywords, y.max_keywords);
  EXPECT_EQ(x.keep_info, y.keep_info);
  EXPECT_EQ(x.volumes_given, y.volumes_given);
  EXPECT_STREQ(x.param_file, y.param_file);
  EXPECT_STREQ(x.excluded_volumes, y.excluded_volumes);
  EXPECT_EQ(x.report_file, y.report_file);
  EXPECT_EQ(x.import_dir, y.import_dir);
  EXPECT_EQ(x.template_serial, y.template_serial);
  EXPECT_EQ(a.subjects, b.subjects);
  EXPECT_EQ(a.areas, b.areas);
}

// The values of the switches that take one: good ones, each with the same
// value in classic form when the switch has letters, and bad ones with the
// reason given for them.
struct ValueCase {
  std::vector<std::string> good;
  std::vector<std::pair<std::string, std::string>> bad;  // value, why
};

// Keyed by long name; ValueSwitchesInEveryForm asserts an entry for every switch that takes a
// value. The bounds sit at the edges: a name of 79 characters passes and 80 fails, 26 volume
// letters pass and 27 fail. Reasons ending in "follows " are prefixes, because the rest names the
// form used: "/P" or "--parameter-file=".
const std::map<std::string, ValueCase> kValues = {
    {"parameter-file", {{"DIRS.TXT", "c:\\Zan\\Dirs.Txt", std::string(79, 'p')},
                        {{"", "the parameter file's name follows "},
                         {std::string(80, 'p'), "the parameter file's name is longer than 79 characters"}}}},
    {"exclude-volumes", {{"", "CD", "cd", std::string(26, 'q')},
                         {{"1", "the volumes are up to 26 drive letters"},
                          {"C:", "the volumes are up to 26 drive letters"},
                          {std::string(27, 'q'), "the volumes are up to 26 drive letters"}}}},
    {"nice-delay", {{"0", "250", "32767"},
                    {{"", "the delay is a number of milliseconds from 0 to 32767"},
                     {"-5", "the delay is a number of milliseconds from 0 to 32767"},
                     {"32768", "the delay is a number of milliseconds from 0 to 32767"},
                     {"1x", "the delay is a number of milliseconds from 0 to 32767"}}}},
    {"preload-keywords", {{"", "0", "12", "32767"},
                          {{"x", "/Y stands alone or as /YP<n> with n from 0 to 32767"},
                           {"32768", "/Y stands alone or as /YP<n> with n from 0 to 32767"}}}},
    {"areas", {{"0", "5", "32767", "7,0,3"},
               {{"", "the area is a number from 0 to 32767"},
                {"x", "the area is a number from 0 to 32767"},
                {"-1", "the area is a number from 0 to 32767"},
                {"1,1", "area 1 is named twice"},
                {"1,", "areas are numbers from 0 to 32767 separated by commas"},
                {",1", "areas are numbers from 0 to 32767 separated by commas"}}}},
    {"subjects", {{"", "1", "3,1,7", "32767"},
                  {{"0", "subjects are numbers from 1 to 32767 separated by commas"},
                   {"1,,2", "subjects are numbers from 1 to 32767 separated by commas"},
                   {"2,", "subjects are numbers from 1 to 32767 separated by commas"},
                   {"x", "subjects are numbers from 1 to 32767 separated by commas"}}}},
    {"report", {{"r.jsonl", "/srv/bbs/report.jsonl"}, {{"", "the report file's name follows "}}}},
    {"import", {{"C:\\FILES\\UPLOADS", "c:/up"}, {{"", "the directory to import follows "}}}},
    {"template", {{"0", "1234", "2147483647"},
                  {{"", "the serial number of a file record is a number from 0 to 2147483647"},
                   {"-1", "the serial number of a file record is a number from 0 to 2147483647"},
                   {"2147483648", "the serial number of a file record is a number from 0 to 2147483647"},
                   {"12a", "the serial number of a file record is a number from 0 to 2147483647"}}}},
    {"config", {{"mybbs.conf", "/etc/zanchk/mybbs.conf"}, {{"", "the configuration file's name follows "}}}},
};

bool takes_value(const SwitchDef& def) {
  return def.kind == SwitchKind::number || def.kind == SwitchKind::list || def.kind == SwitchKind::text;
}

// The classic word of a switch that takes a value: /P<value>, /YP<value>.
std::string classic_word(const SwitchDef& def, const std::string& value) {
  // The first letter, then letter_tail if any, then the value. For example, letter Y, tail P and
  // value 12 give /YP12.
  std::string word = {'/', def.letters[0]};
  if (def.letter_tail) word += def.letter_tail;
  return word + value;
}

// Checks that each long name and each letter with its tail belongs to exactly one row, which keeps
// "/Y" and "/YP" apart.
TEST(SwitchTable, EveryNameAndLetterNamesOneSwitch) {
  std::map<std::string, int> names;
  for (const SwitchDef& def : switch_table()) {
    EXPECT_TRUE(def.long_name[0] || def.letters[0]) << "a switch without a name";
    EXPECT_NE(std::string(def.help), "") << def.long_name << def.letters;
    if (def.long_name[0]) {
      EXPECT_EQ(++names[def.long_name], 1) << def.long_name;
    }
    if (def.kind == SwitchKind::yes_no && def.long_name[0]) {
      // A yes/no switch's no form is derived, so no row may also use the "no-" name.
      EXPECT_EQ(find_long_switch(std::string("no-") + def.long_name), nullptr) << def.long_name;
    }
    for (const char* l = def.letters; *l; l++) {
      std::string key = std::string("/") + *l + (def.letter_tail ? std::string(1, def.letter_tail) : "");
      EXPECT_EQ(++names[key], 1) << key;
    }
    if (def.dialogue) {
      // The dialogue can only ask questions with two answers, and needs a field to store the
      // answer.
      EXPECT_TRUE(def.kind == SwitchKind::yes_no || def.kind == SwitchKind::word) << def.long_name;
      EXPECT_NE(def.field, nullptr) << def.long_name;
    }
  }
}

// Yes/no, word, flag and request switches: every form of each, derived from
// the table, and what it sets.
TEST(SwitchTable, AnswerSwitchesInEveryForm) {
  for (const SwitchDef& def : switch_table()) {
    if (takes_value(def)) continue;
    const std::string name = std::string("--") + def.long_name;
    SCOPED_TRACE(def.long_name[0] ? name : std::string(def.letters));
    // Request switches take no value, but the letter form ignores trailing characters ("/?x"
    // style); the long form refuses "=x".
    if (def.kind == SwitchKind::request) {
      if (def.letters[0]) {
        for (const std::string& w : {std::string("/") + def.letters, std::string("-") + def.letters, std::string("/") + def.letters + "x"})
          EXPECT_EQ(switch_fault(w), "") << w;
      }
      if (def.long_name[0]) {
        EXPECT_EQ(switch_fault(name), "");
        EXPECT_EQ(switch_fault(name + "=x"), "unknown switch \"" + name + "=x\" (" + name + " takes no value)");
      }
      continue;
    }
    // The yes form and the no form, classic and long.
    std::vector<std::pair<std::string, int>> forms;
    if (def.kind == SwitchKind::word) {
      // A word switch's first word sets 1 and its second sets 0. The bare name, "=yes" and a --no-
      // form are all refused.
      forms = {{name + "=" + def.words[0], 1}, {name + "=" + def.words[1], 0}};
      EXPECT_EQ(switch_fault(name), "bad value in \"" + name + "\": " + name + " is " + def.words[0] + " or " + def.words[1]);
      EXPECT_NE(switch_fault(name + "=yes"), "");
      EXPECT_NE(switch_fault("--no-" + std::string(def.long_name)), "");
    } else if (def.long_name[0]) {
      forms = {{name, 1}};
      // A flag has only the yes form; a yes/no switch also has --no-name, which sets 0.
      if (def.kind == SwitchKind::yes_no) forms.push_back({"--no-" + std::string(def.long_name), 0});
      EXPECT_EQ(switch_fault(name + "=1"), "unknown switch \"" + name + "=1\" (" + name + " takes no value)");
      if (def.kind == SwitchKind::flag) {
        EXPECT_NE(switch_fault("--no-" + std::string(def.long_name)), "");
      }
    }
    for (const char* l = def.letters; *l; l++) {
      // The first letter sets 1 and any later letter sets 0, as with /D and /d.
      const int yes = l == def.letters ? 1 : 0;
      forms.push_back({std::string("/") + *l, yes});
      forms.push_back({std::string("-") + *l, yes});
      // A letter followed by anything is refused for these switches.
      const std::string with_value = std::string("/") + *l + "X";
      EXPECT_NE(switch_fault(with_value), "") << with_value;
    }
    for (const auto& [word, yes] : forms) {
      SCOPED_TRACE(word);
      EXPECT_EQ(switch_fault(word), "");
      if (!def.field) continue;
      // From either state to the form's.
      for (const char* before : {"", "--update-dates"}) {
        Chosen c = read_words(std::string(before) + " " + word);
        EXPECT_EQ(c.options.*def.field, yes);
      }
    }
    // A long name with extra characters, such as --dry-runx, is not a prefix match.
    EXPECT_NE(switch_fault(name + "x"), "");
  }
}

// Switches that take a value: every good value in classic and long form
// sets the same; every bad value is refused in both, with its reason.
TEST(SwitchTable, ValueSwitchesInEveryForm) {
  for (const SwitchDef& def : switch_table()) {
    if (!takes_value(def)) continue;
    SCOPED_TRACE(def.long_name);
    auto values = kValues.find(def.long_name);
    ASSERT_NE(values, kValues.end()) << "no values to try for --" << def.long_name;
    const std::string name = std::string("--") + def.long_name;
    for (const std::string& value : values->second.good) {
      SCOPED_TRACE(value);
      const std::string word = name + "=" + value;
      EXPECT_EQ(switch_fault(word), "");
      Chosen by_long = read_words(word);
      if (def.letters[0]) {
        // In classic form an empty value is the bare letter, which is only valid when the value is
        // optional.
        if (value.empty() && !def.value_optional) continue;
        EXPECT_EQ(switch_fault(classic_word(def, value)), "");
        expect_same(read_words(classic_word(def, value)), by_long, "classic and long");
        // Takes the last letter with a '-' prefix. Or-ing 0x20 lowercases an ASCII letter tail, so
        // 'P' becomes 'p'.
        std::string other = {'-', def.letters[std::strlen(def.letters) - 1]};
        if (def.letter_tail) other += static_cast<char>(def.letter_tail | 0x20);
        expect_same(read_words(other + value), by_long, "other letter");
      }
      // Switches marked value_word also take their value from the following word.
      if (def.value_word) expect_same(read_words(name + " " + value), by_long, "value as the next word");
    }
    for (const auto& [value, why] : values->second.bad) {
      SCOPED_TRACE(value);
      const std::string word = name + "=" + value;
      std::string fault = switch_fault(word);
      EXPECT_TRUE(contains(fault, "bad value in \"" + word + "\": " + why)) << fault;
      // An empty bad value is not tried in classic form when the value is optional, because the
      // bare letter is then valid.
      if (def.letters[0] && !(value.empty() && def.value_optional)) {
        const std::string classic = classic_word(def, value);
        fault = switch_fault(classic);
        EXPECT_TRUE(contains(fault, "bad value in \"" + classic + "\": " + why)) << fault;
      }
    }
    if (def.value_optional) {
      EXPECT_EQ(switch_fault(name), "");
    }
  }
}

TEST(SwitchTable, WordsThatAreNoSwitch) {
  const std::pair<const char*, const char*> cases[] = {
      {"/", "incomplete switch \"/\""},
      {"-", "incomplete switch \"-\""},
      {"/Q", "unknown switch \"/Q\""},
      {"/0", "unknown switch \"/0\""},
      {"--", "unknown switch \"--\""},
      {"--verbose", "unknown switch \"--verbose\""},
      {"--no-missing", "unknown switch \"--no-missing\""},
      {"--no-help", "unknown switch \"--no-help\""},
      {"--Update-Dates", "unknown switch \"--Update-Dates\""},
      {"/usr/srv", "unknown switch \"/usr/srv\" (not a switch, and no such directory)"},
      {"/DX", "unknown switch \"/DX\" (/D takes no value)"},
      {"/dX", "unknown switch \"/dX\" (/d takes no value)"},
      {"/yP3", "unknown switch \"/yP3\" (/y takes no value)"},
      {"/Y5", "bad value in \"/Y5\": /Y stands alone or as /YP<n> with n from 0 to 32767"},
      {"/Aall", "bad value in \"/Aall\": the area is a number from 0 to 32767"},
      {"/P", "bad value in \"/P\": the parameter file's name follows /P"},
      {"--parameter-file", "bad value in \"--parameter-file\": the parameter file's name follows --parameter-file="},
      {"--report=", "bad value in \"--report=\": the report file's name follows --report="},
  };
  for (const auto& [word, why] : cases) EXPECT_EQ(switch_fault(word), why) << word;
}

// The word after a switch that takes it is checked as that switch's value;
// other switches take no next word.
TEST(SwitchTable, NextWordValues) {
  // The word after a value switch is checked as that switch's value, even when it begins with "-"
  // as "-x.jsonl" does. After "--template=5" or a switch that takes no value, the next word is not
  // checked.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"--template", "1234", ""},
      {"--template", "x", "bad value in \"--template x\": the serial number of a file record is a number from 0 to 2147483647"},
      {"--template", "-1", "bad value in \"--template -1\": the serial number of a file record is a number from 0 to 2147483647"},
      {"--import", "C:\\UP", ""},
      {"--report", "-x.jsonl", ""},
      {"--template=5", "x", ""},  // its value is after "="; the next word is no part of it
      {"/D", "x", ""},
  };
  for (const auto& [word, next, why] : cases) EXPECT_EQ(next_word_fault(word, next), why) << word << " " << next;
}

// An import and its template are for one run: no batch line has them;
// --purge-offline neither, as --reattach.
TEST(SwitchTable, ImportAndPurgeAreNotSaved) {
  run_options_reset();
  run_options.import_dir = "C:\\UP";
  run_options.template_serial = 1234;
  run_options.purge_offline = 1;
  run_options.area = 1;
  // Each batch word is searched for the names of the one-run settings, which must not appear.
  for (const std::string& w : batch_switch_words(run_options, subject_list)) {
    EXPECT_EQ(w.find("import"), std::string::npos) << w;
    EXPECT_EQ(w.find("template"), std::string::npos) << w;
    EXPECT_EQ(w.find("purge"), std::string::npos) << w;
  }
  // The reset keeps later tests from inheriting the import directory and template serial.
  run_options_reset();
}

// Long names read as the classic letters they stand for, and --areas=all
// as --all-areas.
TEST(SwitchTable, LongNamesReadAsTheirLetters) {
  const std::pair<const char*, const char*> cases[] = {
      {"--update-dates --no-update-sizes --missing=offline --dry-run", "/D /z /O /F"},
      {"--no-dry-run --missing=delete --find-lost --no-keep-info", "/f /o /T /k"},
      {"--no-find-lost --keep-info --find-lost", "/t /K /T"},
      {"--preload-keywords=12 --no-reindex-keywords", "/YP12 /y"},
      {"--areas=4,2 --subjects= --exclude-volumes=cd --nice-delay=9", "/A4,2 /S /Vcd /N9"},
      {"--areas=all", "--all-areas"},
      {"--all-areas --areas=3", "/A3"},
      {"--quiet --report-all --reattach --remove-missing-dirs", "-q --report-all --reattach --remove-missing-dirs"},
      {"--report=x.jsonl --no-report-all", "--report x.jsonl"},
  };
  for (const auto& [longs, classic] : cases) expect_same(read_words(longs), read_words(classic), longs);
}

// What a configuration file's "name = value" line sets is what --name or
// --name=value sets; bad values are refused with the reason.
TEST(SwitchTable, SetByNameAsAConfigurationFileWould) {
  for (const SwitchDef& def : switch_table()) {
    if (!def.long_name[0]) continue;
    SCOPED_TRACE(def.long_name);
    std::vector<std::pair<std::string, std::string>> pairs;  // value, the equal command-line word
    const std::string name = std::string("--") + def.long_name;
    switch (def.kind) {
      case SwitchKind::request:
        // A request switch cannot be set from a configuration file; any value is refused.
        run_options_reset();
        {
          SwitchTarget t{run_options, subject_list, area_list};
          EXPECT_NE(set_switch_by_name(t, def.long_name, "yes"), "");
        }
        continue;
      case SwitchKind::yes_no:
        pairs = {{"yes", name}, {"no", "--no-" + std::string(def.long_name)}};
        break;
      case SwitchKind::flag:
        pairs = {{"yes", name}};
        break;
      case SwitchKind::word:
        pairs = {{def.words[0], name + "=" + def.words[0]}, {def.words[1], name + "=" + def.words[1]}};
        break;
      default:
        // Value switches reuse their good values from kValues.
        for (const std::string& v : kValues.at(def.long_name).good) pairs.push_back({v, name + "=" + v});
        break;
    }
    for (const auto& [value, word] : pairs) {
      run_options_reset();
      SwitchTarget t{run_options, subject_list, area_list};
      EXPECT_EQ(set_switch_by_name(t, def.long_name, value), "") << value;
      expect_same(chosen(), read_words(word), value);
    }
    run_options_reset();
    SwitchTarget t{run_options, subject_list, area_list};
    // Uses the first bad value from kValues, or "maybe" for the other kinds, which is neither
    // yes/no nor one of a word switch's words.
    const std::string bad = takes_value(def) ? (kValues.at(def.long_name).bad.empty() ? "" : kValues.at(def.long_name).bad[0].first) : "maybe";
    // An empty bad value is skipped when the value is optional, since empty is then accepted.
    if (!(takes_value(def) && bad.empty() && def.value_optional)) {
      EXPECT_NE(set_switch_by_name(t, def.long_name, bad), "") << bad;
    }
  }
  SwitchTarget t{run_options, subject_list, area_list};
  EXPECT_EQ(set_switch_by_name(t, "no-such-setting", "yes"), "unknown setting \"no-such-setting\"");
  // Only real names are settings; the derived no form exists only on the command line.
  EXPECT_EQ(set_switch_by_name(t, "no-dry-run", "yes"), "unknown setting \"no-dry-run\"");
  run_options_reset();
}

// The batch line read back gives the same choices, for both states of
// every saved yes/no switch.
TEST(SwitchTable, BatchWordsReadBackToTheSameChoices) {
  for (int yes : {0, 1}) {
    run_options_reset();
    RunOptions& o = run_options;
    for (const SwitchDef& def : switch_table())
      if (def.batch_letter && def.field) o.*def.field = static_cast<int16_t>(yes);
    std::strcpy(o.param_file, "DIRS.TXT");
    std::strcpy(o.excluded_volumes, "DE");
    o.nice_delay = 25;
    o.area = 4;
    o.reindex_keywords = 1;
    o.preload_keywords = static_cast<int16_t>(yes);
    o.max_keywords = 7;
    for (int16_t s : {3, 1}) list_append(&subject_list, &s);
    list_append(&area_list, &o.area);
    o.volumes_given = 1;
    if (yes) o.keep_info = 1;  // /T keeps every subject's directories
    Chosen before = chosen();
    std::string text;
    for (const std::string& word : batch_switch_words(o, subject_list)) text += word + " ";
    SCOPED_TRACE(text);
    // Every word of the batch line must also read as a valid switch by itself.
    for (const std::string& word : batch_switch_words(o, subject_list)) EXPECT_EQ(switch_fault(word), "") << word;
    // With yes = 0, the P<n> part is not written, so max_keywords reads back as 0.
    if (!yes) before.options.max_keywords = 0, before.options.preload_keywords = 0;  // P<n> only with the pre-load
    expect_same(read_words(text), before, "read back");
  }
  run_options_reset();
}

// --help names every switch by its letters and long names; a question of
// the dialogue names the switches that settle it.
TEST(SwitchTable, HelpAndDialogueNameEverySwitch) {
  const std::string help = switch_help_text();
  for (const SwitchDef& def : switch_table()) {
    if (def.long_name[0]) {
      EXPECT_TRUE(contains(help, std::string("--") + def.long_name)) << def.long_name;
    }
    if (def.kind == SwitchKind::yes_no && def.long_name[0]) {
      EXPECT_TRUE(contains(help, std::string("--no-") + def.long_name)) << def.long_name;
    }
    // Both letters of a yes/no pair; the first of the others (/A, /a are one).
    for (const char* l = def.letters; *l && (l == def.letters || def.kind == SwitchKind::yes_no); l++)
      EXPECT_TRUE(contains(help, std::string("/") + *l)) << *l;
    // Each row's help text must appear verbatim.
    EXPECT_TRUE(contains(help, def.help)) << def.help;
  }
  // The usage of /? takes each classic switch's parts from its row.
  const std::string usage = usage_text();
  int parts = 0;
  for (const SwitchDef& def : switch_table()) {
    if (!def.usage) continue;
    // A row's usage holds up to three parts; empty ones are skipped and not counted.
    for (const char* part : {def.usage->synopsis, def.usage->where, def.usage->legend}) {
      if (!*part) continue;
      EXPECT_TRUE(contains(usage, part)) << part;
      parts++;
    }
  }
  EXPECT_EQ(parts, 37);  // 18 synopsis parts, 5 "Where:" lines, 14 legend cells
  // Rows with letters are settled by their letter pair; a row without letters, such as reattach,
  // is settled by its two long forms.
  EXPECT_EQ(settling_switches(*find_long_switch("update-dates")), "/D or /d");
  EXPECT_EQ(settling_switches(*find_long_switch("missing")), "/O or /o");
  EXPECT_EQ(settling_switches(*find_long_switch("reattach")), "--reattach or --no-reattach");
}

// The command line is read once: V_PARMS first, each source up to its
// first word that is no switch, --report with the word after it.
TEST(CommandLine, WordsOfBothSources) {
  // "C:\ZAN" is the default path. "/A1 --report" is one argument that is split into two words.
  // "/srv/r.jsonl" becomes --report's value. "junk" is a stray that ends the command-line source,
  // so "/D" after it is never read.
  std::vector<std::string> args = {"zanchk", "C:\\ZAN", "/A1 --report", "/srv/r.jsonl", "junk", "/D"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  // The tab does not split "/d\t/F". The final --report has no following word, so it is marked
  // missing with "?".
  const std::string parms = "  /d\t/F --report";
  CommandLine line = make_command_line(static_cast<int>(argv.size()), argv.data(), &parms);
  EXPECT_TRUE(line.has_default_path);
  EXPECT_EQ(line.default_path, "C:\\ZAN");
  EXPECT_TRUE(line.v_parms_set);
  std::vector<std::string> texts;
  for (const SwitchWord& w : line.switches)
    texts.push_back((w.source == WordSource::v_parms ? "v:" : "c:") + w.text + (w.value_word.empty() ? "" : "=" + w.value_word) +
                    (w.value_word_missing ? "?" : ""));
  EXPECT_EQ(texts, (std::vector<std::string>{"v:/d\t/F", "v:--report?", "c:/A1", "c:--report=/srv/r.jsonl"}));
  ASSERT_EQ(line.strays.size(), 1u);
  EXPECT_EQ(line.strays[0].text, "junk");
  EXPECT_FALSE(line.too_long);
  std::vector<std::string> many = {"zanchk"};
  for (int i = 0; i < 300; i++) many.push_back("/S12");
  std::vector<char*> many_argv;
  for (auto& a : many) many_argv.push_back(a.data());
  CommandLine long_line = make_command_line(static_cast<int>(many_argv.size()), many_argv.data(), nullptr);
  EXPECT_TRUE(long_line.too_long);
  // too_long is set, and the words past the limit are dropped, leaving 204 of the 300.
  EXPECT_EQ(long_line.switches.size(), 204u);  // what fits in 1023 characters
  EXPECT_FALSE(long_line.v_parms_set);
}

}  // namespace
