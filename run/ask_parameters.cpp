#include "run/ask_parameters.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "run/answer.h"
#include "run/batch_file.h"
#include "support/console.h"
#include "run/help_request.h"
#include "run/program_paths.h"
#include "run/run_options.h"
#include "os/ascii.h"

namespace {

// The explanation written before each question, by number.
const char* const kHelp[] = {
    // 1
    "\n"
    "ZANCHK can search for misplaced files on any number\n"
    "of disk partitions.  At the following prompt you may\n"
    "specify the partitions you want searched.  Please\n"
    "enter only one partition (drive letter) per line.  If \n"
    "you want ZANCHK to give up if a file isn't where\n"
    "it's supposed to be, don't specify any partitions to\n"
    "search.\n"
    "\n",
    // 2
    "\n"
    "ZANCHK can completely exclude one or more partitions\n"
    "from the verification process.  This is useful with CD-ROMS\n"
    "where the file information never changes.  If you want\n"
    "to exclude partition(s) from the verification process\n"
    "enter the partitions (drive letters), one per line, at\n"
    "the following prompt.  If you don't want to exclude any\n"
    "partitions, just press ENTER.\n"
    "\n",
    // 3
    "\n"
    "ZANCHK processes files one forum at a time.  At the\n"
    "following prompt, enter the forum number you want to verify.\n"
    "\n"
    "Area to verify: ",
    // 4
    "\n"
    "ZANCHK can verify all the files in the specified forum\n"
    "or just the files in specific subjects.  If you want to verify\n"
    "all the files in the forum you just specified, press ENTER at\n"
    "the following prompt.  If you want to verify specific subjects,\n"
    "enter the subject numbers, one per line.\n"
    "\n",
    // 5
    "\n"
    "ZANCHK can change the upload date in the filebase to the\n"
    "actual date on the files verified.  If you do not want the upload\n"
    "dates changed, specify No at the following prompt.  If you enter\n"
    "anything but 'N', the file dates will be updated.\n"
    "\n"
    "Update file dates? (Y/n) ",
    // 6
    "\n"
    "ZANCHK can update the filebase with the actual size of the\n"
    "files being verified.  This is the default behavior.  If you don't\n"
    "want the file sizes updated, enter 'N' at the following prompt.\n"
    "\n"
    "Update file sizes? (Y/n) ",
    // 7
    "\n"
    "When ZANCHK can not physically locate one of the files being\n"
    "verified, it can either remove the file from the filebase or\n"
    "it can change the file to OFFLINE.  If you want ZANCHK to\n"
    "change files that can't be found to OFFLINE status, enter 'N'\n"
    "at the following prompt.\n",
    // 8
    "\n"
    "ZANCHK can reformat the enhanced descriptions, word wrapping\n"
    "them to take advantage of the full 72-character line available\n"
    "for enhanced descriptions.  This word wrapping is the default\n"
    "behavior.  If you do not want the descriptions word wrapped, \n"
    "enter 'N' at the next prompt.\n",
    // 9
    "\n"
    "ZANCHK can also filter the enhanced descriptions to remove\n"
    "all high-ASCII characters.  This option is intended for use with\n"
    "the word wrapping option so those cute boxes some authors draw\n"
    "around their FILE_ID.DIZ descriptions won't end up looking like\n"
    "a real mess after being reformatted.  The removal of high-ASCII\n"
    "characters is the default behavior, so if you do not want \n"
    "these characters removed, enter 'N' at the next prompt.\n",
    // 10
    "\n"
    "ZANCHK can re-index the existing keywords, filtering out\n"
    "the words in the keyword exclusion file (KEYWORDS.XCL).\n"
    "ZANCHK uses a slightly different algorithm than ZAN\n"
    "itself for splitting up the keywords.  It should result\n"
    "in less duplication and more unique keywords.  While every\n"
    "effort is made to avoid unnecessary re-indexing, the process\n"
    "does take time.  Selecting this option will make the\n"
    "verification process take much longer than it otherwise\n"
    "would.\n",
    // 11
    "\n"
    "ZANCHK can pre-load all the current keywords into virtual\n"
    "memory.  If you're re-indexing a large number of files, this\n"
    "may save a bit of time, though it will be a marginal gain unless\n"
    "you have plenty of EMS/XMS available.\n",
    // 12
    "\n"
    "In order to fine tune the virtual memory requirements, ZANCHK\n"
    "allows you to specify the maximum number of keywords allowed per\n"
    "file.  This is used strictly to determine how much virtual \n"
    "memory to save for control data.  If you have files with more actual\n"
    "keywords than you specify here, the run will terminate.  The \n"
    "default value is 10 and should provide plenty of room in most\n"
    "situations.  If you know for a fact that the maximum keywords\n"
    "per file in your filebase is less than 10, you can specify a\n"
    "smaller number and save some virtual memory.\n",
    // 13
    "\n"
    "ZANCHK also offers the option of extracting the FILE_ID.DIZ\n"
    "description from those ZIP files that contain them and replacing\n"
    "the current description and keywords with those from the \n"
    "FILE_ID.DIZ file.  Use of this option will significantly slow\n"
    "the verification process.  This option defaults to No, so if\n"
    "you want the FILE_ID.DIZ descriptions to be extracted, enter\n"
    "'Y' at the following prompt.\n",
    // 14
    "\n"
    "Because some of the operations performed by ZANCHK can be\n"
    "rather time-consuming and/or one-shot deals (you shouldn't need\n"
    "to extract the FILE_ID.DIZ from the same ZIP every time you \n"
    "run ZANCHK), ZANCHK automatically looks for a file\n"
    "(ZANCHK.XCL) containing a list of files to be excluded from\n"
    "the verification operation.  (See the .DOC file for complete\n"
    "details on this feature.)  ZANCHK can also automatically\n"
    "generate an exclude file intended for use with subsequent runs\n"
    "of ZANCHK.  The default behavior is to automatically generate\n"
    "an exclude file that will prevent the file description from being\n"
    "reformatted on subsequent runs.  If you do not want the exclusion\n"
    "file to be generated, enter 'N' at the following prompt.\n",
    // 15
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
    "a bit.  If you've got plenty of XMS/EMS, go for it.",
    // 16
    "\n"
    "ZANCHK has the option to do a trial run that will not actually\n"
    "update the filebase.  This gives you an opportunity to see what \n"
    "kind of changes ZANCHK thinks should be made without actually\n"
    "making those changes.  The default behavior is to make all the \n"
    "necessary changes to the filebase.  If you want to do a trial run,\n"
    "enter 'Y'at the following prompt.\n",

};

// Set by every question the dialogue asks.
bool asked = false;

void say(const char* text) { std::fputs(text, stderr); }

void help(int number) { say(kHelp[number - 1]); }

// A question that meets the end of input: nobody is there to answer it, so
// the run stops before anything is opened, naming the question (as asked,
// without its default) and the switches that settle it.
[[noreturn]] void unanswered(const char* question, const char* switches) {
  std::fprintf(stderr, "\n%s: no answer to \"%s\": give %s\n", invoked_name(program_paths.invoked_as.c_str()).c_str(),
               question, switches);
  std::fflush(stderr);
  std::exit(2);
}

// What a question is and which switches settle it.
struct Question {
  const char* text;
  const char* switches;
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
  help(4);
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
  help(11);
  say("\nPre-load keywords? (y/N) ");
  if (!answer_default_no({"Pre-load keywords?", "/Y or /YP<n>"})) return;
  run_options.preload_keywords = 1;
  help(12);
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

// How a row of the dialogue is answered.
enum class Kind {
  letters,         // drive letters, one per line, into a letter list
  yes_by_default,  // a (Y/n) question: no only for n or N
  no_by_default,   // a (y/N) question: yes only for y or Y
  steps,           // several questions, asked by the row's own function
};

// One row of the dialogue, asked while its option is undecided: the
// explanation, then the prompt, then the answer kept where the row says.
struct Row {
  bool (*undecided)(const RunOptions&) = nullptr;     // whether the row is asked
  int help = 0;                                       // number of the explanation said first
  Kind kind = Kind::steps;
  const char* prompt = "";                            // said after the explanation ("" when that ends with it)
  Question question = {};                             // yes/no rows: the question named when it has no answer
  int16_t RunOptions::*answer = nullptr;              // yes/no rows: 1 for yes, 0 for no
  bool inverted = false;                              // yes/no rows: the option holds 0 for yes, 1 for no
  char (RunOptions::*letters)[27] = nullptr;          // letter rows: the list the letters join
  int16_t RunOptions::*letter_count = nullptr;        // letter rows: the list's length, when kept
  void (*steps)() = nullptr;                          // step rows: the questions
};

// Whether an option is still undecided (-1).
template <int16_t RunOptions::*option>
bool unset(const RunOptions& o) {
  return o.*option == -1;
}

bool no_param_file(const RunOptions& o) { return o.param_file[0] == '\0'; }
bool no_volumes_given(const RunOptions& o) { return o.volumes_given == 0; }
bool no_area(const RunOptions& o) { return o.area == -1 && !o.all_areas; }

// The dialogue's rows in the order they are asked.
const Row kRows[] = {
    {.undecided = no_param_file, .help = 1, .kind = Kind::letters,
     .prompt = "Partition to scan (ENTER alone to end): ",
     .letters = &RunOptions::scan_drives, .letter_count = &RunOptions::scan_drive_count},
    {.undecided = no_volumes_given, .help = 2, .kind = Kind::letters,
     .prompt = "Partition to exclude from update (ENTER alone to end): ",
     .letters = &RunOptions::excluded_volumes},
    {.undecided = no_area, .help = 3, .kind = Kind::steps, .steps = ask_area_and_subjects},
    {.undecided = unset<&RunOptions::update_date>, .help = 5, .kind = Kind::yes_by_default,
     .question = {"Update file dates?", "/D or /d"}, .answer = &RunOptions::update_date},
    {.undecided = unset<&RunOptions::update_size>, .help = 6, .kind = Kind::yes_by_default,
     .question = {"Update file sizes?", "/Z or /z"}, .answer = &RunOptions::update_size},
    // No keeps the files not found, as OFFLINE.
    {.undecided = unset<&RunOptions::offline_missing>, .help = 7, .kind = Kind::yes_by_default,
     .prompt = "\nDelete files not found? (Y/n) ", .question = {"Delete files not found?", "/O or /o"},
     .answer = &RunOptions::offline_missing, .inverted = true},
    {.undecided = unset<&RunOptions::word_wrap>, .help = 8, .kind = Kind::yes_by_default,
     .prompt = "\nReformat enhanced descriptions? (Y/n) ",
     .question = {"Reformat enhanced descriptions?", "/W or /w"}, .answer = &RunOptions::word_wrap},
    {.undecided = unset<&RunOptions::filter_high_ascii>, .help = 9, .kind = Kind::yes_by_default,
     .prompt = "\nFilter High ASCII from descriptions? (Y/n) ",
     .question = {"Filter High ASCII from descriptions?", "/H or /h"}, .answer = &RunOptions::filter_high_ascii},
    {.undecided = unset<&RunOptions::reindex_keywords>, .help = 10, .kind = Kind::steps, .steps = ask_keywords},
    {.undecided = unset<&RunOptions::extract_diz>, .help = 13, .kind = Kind::no_by_default,
     .prompt = "\nExtract FILE_ID.DIZ descriptions from ZIPs? (y/N) ",
     .question = {"Extract FILE_ID.DIZ descriptions from ZIPs?", "/E or /e"}, .answer = &RunOptions::extract_diz},
    {.undecided = unset<&RunOptions::make_exclude_file>, .help = 14, .kind = Kind::yes_by_default,
     .prompt = "\nGenerate an exclude file? (Y/n) ", .question = {"Generate an exclude file?", "/X or /x"},
     .answer = &RunOptions::make_exclude_file},
    {.undecided = unset<&RunOptions::find_lost>, .help = 15, .kind = Kind::steps, .steps = ask_lost_files},
    {.undecided = unset<&RunOptions::safe_mode>, .help = 16, .kind = Kind::no_by_default,
     .prompt = "\nUse \"safe\" mode? (y/N) ", .question = {"Use \"safe\" mode?", "/F or /f"},
     .answer = &RunOptions::safe_mode},
};

// Asks one row: its explanation, its prompt and its answer, kept in o.
void ask_row(const Row& row, RunOptions& o) {
  help(row.help);
  switch (row.kind) {
    case Kind::letters:
      ask_letters(row.prompt, o.*row.letters, row.letter_count ? &(o.*row.letter_count) : nullptr);
      return;
    case Kind::yes_by_default:
    case Kind::no_by_default: {
      say(row.prompt);
      int16_t yes = row.kind == Kind::yes_by_default ? answer_default_yes(row.question) : answer_default_no(row.question);
      o.*row.answer = row.inverted ? static_cast<int16_t>(!yes) : yes;
      return;
    }
    case Kind::steps:
      row.steps();
      return;
  }
}

}  // namespace

void ask_parameters() {
  asked = false;
  for (const Row& row : kRows) {
    if (!row.undecided(run_options)) continue;
    asked = true;
    ask_row(row, run_options);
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
