#include "run/ask_parameters.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "os/ascii.h"
#include "run/answer.h"
#include "run/batch_file.h"
#include "run/exit_codes.h"
#include "run/help_request.h"
#include "run/program_paths.h"
#include "run/run_options.h"
#include "run/switch_table.h"
#include "support/console.h"

namespace {

// The explanations written before the questions that are not one yes/no
// switch (those are with their switches).
const char kScanExplained[] =
    "\n"
    "ZANCHK can search for misplaced files on any number\n"
    "of disk partitions.  At the following prompt you may\n"
    "specify the partitions you want searched.  Please\n"
    "enter only one partition (drive letter) per line.  If \n"
    "you want ZANCHK to give up if a file isn't where\n"
    "it's supposed to be, don't specify any partitions to\n"
    "search.\n"
    "\n";

const char kExcludedExplained[] =
    "\n"
    "ZANCHK can completely exclude one or more partitions\n"
    "from the verification process.  This is useful with CD-ROMS\n"
    "where the file information never changes.  If you want\n"
    "to exclude partition(s) from the verification process\n"
    "enter the partitions (drive letters), one per line, at\n"
    "the following prompt.  If you don't want to exclude any\n"
    "partitions, just press ENTER.\n"
    "\n";

const char kAreaExplained[] =
    "\n"
    "ZANCHK processes files one forum at a time.  At the\n"
    "following prompt, enter the forum number you want to verify.\n"
    "\n"
    "Area to verify: ";

const char kSubjectsExplained[] =
    "\n"
    "ZANCHK can verify all the files in the specified forum\n"
    "or just the files in specific subjects.  If you want to verify\n"
    "all the files in the forum you just specified, press ENTER at\n"
    "the following prompt.  If you want to verify specific subjects,\n"
    "enter the subject numbers, one per line.\n"
    "\n";

const char kReindexExplained[] =
    "\n"
    "ZANCHK can re-index the existing keywords, filtering out\n"
    "the words in the keyword exclusion file (KEYWORDS.XCL).\n"
    "ZANCHK uses a slightly different algorithm than ZAN\n"
    "itself for splitting up the keywords.  It should result\n"
    "in less duplication and more unique keywords.  While every\n"
    "effort is made to avoid unnecessary re-indexing, the process\n"
    "does take time.  Selecting this option will make the\n"
    "verification process take much longer than it otherwise\n"
    "would.\n";

const char kPreloadExplained[] =
    "\n"
    "ZANCHK can pre-load all the current keywords into virtual\n"
    "memory.  If you're re-indexing a large number of files, this\n"
    "may save a bit of time, though it will be a marginal gain unless\n"
    "you have plenty of EMS/XMS available.\n";

const char kMostKeywordsExplained[] =
    "\n"
    "In order to fine tune the virtual memory requirements, ZANCHK\n"
    "allows you to specify the maximum number of keywords allowed per\n"
    "file.  This is used strictly to determine how much virtual \n"
    "memory to save for control data.  If you have files with more actual\n"
    "keywords than you specify here, the run will terminate.  The \n"
    "default value is 10 and should provide plenty of room in most\n"
    "situations.  If you know for a fact that the maximum keywords\n"
    "per file in your filebase is less than 10, you can specify a\n"
    "smaller number and save some virtual memory.\n";

const char kLostExplained[] =
    "\n"
    "ZANCHK can look for \"lost\" files in your filebase.  \"Lost\", \n"
    "in this case, refers to files that are physically on the disk but not\n"
    "in the ZAN filebase.  If you instruct ZANCHK to search for lost\n"
    "files, it will keep track of all the files in the directories it searches\n"
    "while verifying the location of the files in the filebase.  After \n"
    "going through the filebase, it will write a file (ZANCHK.LST) containing\n"
    "the names of the files on the disk that weren't in the filebase.\n"
    "If you toss all your files into the same disk directory, this feature\n"
    "will be of limited usefulness.  If you keep your files physically\n"
    "separated by subject, the lost file search can be very handy.  The\n"
    "only drawback to this search is that ZANCHK must maintain a large\n"
    "amount of data and it may overflow onto the disk and slow things down\n"
    "a bit.  If you've got plenty of XMS/EMS, go for it.";

void say(const char* text) { std::fputs(text, stderr); }


// A question that meets the end of input: nobody is there to answer it, so
// the run stops before anything is opened, naming the question (as asked,
// without its default) and the switches that settle it.
[[noreturn]] void unanswered(const char* question, const std::string& switches) {
  std::fprintf(stderr, "\n%s: no answer to \"%s\": give %s\n", invoked_name(program_paths.invoked_as.c_str()).c_str(),
               question, switches.c_str());
  std::fflush(stderr);
  std::exit(EXIT_BAD_SETUP);
}

// What a question is and which switches settle it.
struct Question {
  const char* text;
  std::string switches;
};

// The answer to a (Y/n) question after its prompt: no only for n or N.
int16_t answer_default_yes(const Question& q) {
  std::string line;
  if (!read_answer(line)) unanswered(q.text, q.switches);
  return (line[0] == 'n' || line[0] == 'N') ? 0 : 1;
}

// The answer to a (y/N) question after its prompt: yes only for y or Y.
int16_t answer_default_no(const Question& q) {
  std::string line;
  if (!read_answer(line)) unanswered(q.text, q.switches);
  return answers_yes(line) ? 1 : 0;
}

// A number typed after its prompt; no digits give 0.
int16_t answer_number(const Question& q) {
  std::string line;
  if (!read_answer(line)) unanswered(q.text, q.switches);
  return answer_value(line.c_str());
}

// Asks for letters one per line until an empty line or the end of input
// (a list ends there; an empty list assumes nothing), appending each first
// character, upper-cased, to letters while fewer than 26 are held.
void ask_letters(const char* prompt, char* letters, int16_t* count) {
  for (;;) {
    say(prompt);
    std::string line;
    if (!read_answer(line) || line.empty()) return;
    int16_t held = static_cast<int16_t>(std::strlen(letters));
    if (held >= 26) continue;
    letters[held] = ascii_upper(line[0]);
    letters[held + 1] = '\0';
    if (count) *count = static_cast<int16_t>(held + 1);
  }
}

// The questions after the area's explanation: the area, then subjects
// one per line.
void ask_area_and_subjects() {
  run_options.area = answer_number({"Area to verify", "/A<n>"});
  say(kSubjectsExplained);
  for (;;) {
    say("Subject to update (ENTER alone to end list): ");
    std::string line;
    if (!read_answer(line)) return;  // the end of input ends the list, as ENTER alone does
    int16_t subject = answer_value(line.c_str());
    if (subject == 0) return;
    if (!list_append(&subject_list, &subject)) out_of_memory_exit();
  }
}

// The keyword questions after their explanation: re-index, and only then
// pre-load, and only then the most keywords a file has.
void ask_keywords() {
  say("\nRe-do keyword indexing? (y/N) ");
  if (!answer_default_no({"Re-do keyword indexing?", "/Y, /YP<n> or /y"})) {
    run_options.reindex_keywords = 0;
    return;
  }
  run_options.reindex_keywords = 1;
  say(kPreloadExplained);
  say("\nPre-load keywords? (y/N) ");
  if (!answer_default_no({"Pre-load keywords?", "/Y or /YP<n>"})) return;
  run_options.preload_keywords = 1;
  say(kMostKeywordsExplained);
  // The saved /YP<n> takes 0 to 32767: anything else is asked for again.
  long most;
  for (;;) {
    say("\nMaximum number of keywords per file: (10) ");
    std::string line;
    if (!read_answer(line)) unanswered("Maximum number of keywords per file", "/YP<n>");
    most = std::strtol(line.c_str(), nullptr, 10);
    if (most >= 0 && most <= 32767) break;
    say("\nThe maximum is a number from 0 to 32767.\n");
  }
  run_options.max_keywords = static_cast<int16_t>(most == 0 ? 10 : most);
}

// The lost-file questions after their explanation: whether to look, and
// only then whether to append to the old list.
void ask_lost_files() {
  say("\n\nLook for \"lost\" files? (y/N) ");
  if (!answer_default_no({"Look for \"lost\" files?", "/T or /t"})) {
    run_options.find_lost = 0;
    return;
  }
  run_options.find_lost = 1;
  run_options.keep_info = 1;  // the search needs the directories of every subject
  say("\n[A]ppend to old list or create [N]ew list? (A/n) ");
  run_options.lost_append = answer_default_yes({"[A]ppend to old list or create [N]ew list?", "/T or /t"});
}

// The rows of the dialogue that are not one yes/no question of a switch:
// each asked, after its explanation, while its option is undecided.
struct StepRow {
  int rank;                                 // place among all rows (the switches' rows have theirs)
  bool (*undecided)(const RunOptions&);
  void (*ask)();
};

bool no_param_file(const RunOptions& o) { return o.param_file[0] == '\0'; }
bool no_volumes_given(const RunOptions& o) { return o.volumes_given == 0; }
bool no_area(const RunOptions& o) { return o.area == -1 && !o.all_areas; }
bool no_reindex(const RunOptions& o) { return o.reindex_keywords == -1; }
bool no_find_lost(const RunOptions& o) { return o.find_lost == -1; }

void ask_scan_drives() {
  say(kScanExplained);
  ask_letters("Partition to scan (ENTER alone to end): ", run_options.scan_drives, &run_options.scan_drive_count);
}

void ask_excluded_volumes() {
  say(kExcludedExplained);
  ask_letters("Partition to exclude from update (ENTER alone to end): ", run_options.excluded_volumes, nullptr);
}

void ask_area() {
  say(kAreaExplained);
  ask_area_and_subjects();
}

void ask_reindex() {
  say(kReindexExplained);
  ask_keywords();
}

void ask_find_lost() {
  say(kLostExplained);
  ask_lost_files();
}

const StepRow kStepRows[] = {
    {10, no_param_file, ask_scan_drives},  {20, no_volumes_given, ask_excluded_volumes}, {30, no_area, ask_area},
    {90, no_reindex, ask_reindex},         {120, no_find_lost, ask_find_lost},
};

// Asks a switch's yes/no question: its explanation, its prompt and its
// answer, kept in the switch's field.
void ask_switch_row(const SwitchDef& def, RunOptions& o) {
  const DialogueRow& row = *def.dialogue;
  say(row.explanation);
  say(row.prompt);
  Question q{row.question, settling_switches(def)};
  int16_t yes = row.yes_by_default ? answer_default_yes(q) : answer_default_no(q);
  o.*def.field = row.inverted ? static_cast<int16_t>(!yes) : yes;
}

// One row of the dialogue in its place: a step row or a switch's question.
struct DialogueStep {
  int rank;
  const StepRow* step;
  const SwitchDef* def;
};

// Every row of the dialogue in the order they are asked.
std::vector<DialogueStep> dialogue_steps() {
  std::vector<DialogueStep> steps;
  for (const StepRow& row : kStepRows) steps.push_back({row.rank, &row, nullptr});
  for (const SwitchDef& def : switch_table())
    if (def.dialogue && def.field) steps.push_back({def.dialogue->rank, nullptr, &def});
  std::stable_sort(steps.begin(), steps.end(),
                   [](const DialogueStep& a, const DialogueStep& b) { return a.rank < b.rank; });
  return steps;
}

}  // namespace

void ask_parameters() {
  bool asked = false;  // set by every question the dialogue asks
  for (const DialogueStep& step : dialogue_steps()) {
    if (step.step ? !step.step->undecided(run_options) : run_options.*step.def->field != -1) continue;
    asked = true;
    if (step.step)
      step.step->ask();
    else
      ask_switch_row(*step.def, run_options);
  }
  // The batch file holds one area: a run over several is not offered for
  // saving (its command line is the batch line to keep).
  if (!asked || several_areas()) return;
  say("\nWould you like to save these parameters to a batch file");
  say("\nfor later reuse? (y/N) ");
  // Every option is settled by now: the end of input here only means no
  // batch file is saved.
  if (read_yes_answer()) write_batch_file();
}

bool ask_rebuild_directory_list() {
  run_options.rebuild_dir_list = static_cast<int16_t>(ask_yes_no("Rebuild directory list? (y/N)  "));
  return run_options.rebuild_dir_list != 0;
}
