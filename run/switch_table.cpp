/*
 * Defines every switch once, in a table built on first use, and derives everything else from it:
 * parsing of a word into a row, the fault text for a bad word, setting a RunOptions field or list
 * through a SwitchTarget, settings read by long name from a configuration line, the /? usage, the
 * --help text and the words written back into a batch file. find_switch is the one lookup the
 * checker, the applier and next_word_fault share, so a word that check passes is applied by the
 * same row. Callers are expected to run switch_fault, and next_word_fault for a value in the next
 * word, before apply_switch_word, because the apply functions mostly trust their value. The
 * table's order matters twice: it is the order of the batch words, and among rows sharing a letter
 * the first row without a letter tail wins.
 */
#include "run/switch_table.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "os/ascii.h"
#include "support/decimal.h"

namespace {

// ---- values -------------------------------------------------------------

// A number of decimal digits only (no sign, no blank) from low to 32767.
bool small_number(const std::string& text, long low) {
  // The nine-digit cap keeps strtol far inside the range of long, so no overflow reaches the range
  // test; "040" passes as 40, while "", "+5" and " 5" are refused.
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  // Only digits reach here, so strtol reads the whole text and needs no end pointer or errno
  // check.
  long value = std::strtol(text.c_str(), nullptr, 10);
  return value >= low && value <= 32767;
}

// The comma-separated pieces of text ("1,,2" gives "1", "", "2").
std::vector<std::string> pieces_of(const std::string& text) {
  // An empty text still yields one empty piece, and a trailing comma yields an empty last piece:
  // "1," gives "1" and "".
  std::vector<std::string> pieces;
  size_t at = 0;
  for (;;) {
    size_t comma = text.find(',', at);
    // The length is comma - at, so "3,5" at at = 2 takes "5" up to the end once find returns npos.
    pieces.push_back(text.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos) return pieces;
    at = comma + 1;
  }
}

// Appends the decimal value of every non-empty comma-separated piece of
// text to list; false when memory runs out.
bool append_numbers(List& list, const std::string& text) {
  // Empty pieces are skipped here, so "/S1,,2" would append 1 and 2; the checks decide beforehand
  // whether such a value is accepted at all.
  for (const std::string& piece : pieces_of(text)) {
    if (piece.empty()) continue;
    int16_t number = decimal_16(piece.c_str());
    if (!list_append(&list, &number)) return false;
  }
  return true;
}

// Copies at most size - 1 characters and terminates.
void copy_cut(char* dest, size_t size, const std::string& src) {
  // size must be at least 1, or size - 1 wraps around; with size 80 and a 100-character source, 79
  // characters are copied and the 80th byte is the terminator.
  size_t len = src.size() < size - 1 ? src.size() : size - 1;
  std::memcpy(dest, src.data(), len);
  dest[len] = '\0';
}

// ---- faults (why a value cannot be taken; "" when it can) ----------------

std::string area_fault(const std::string& value, const std::string&) {
  // A single number and a list take different paths: only the list form is checked for repeats,
  // and "all" fails here, being left to areas_fault.
  if (value.find(',') == std::string::npos)
    return small_number(value, 0) ? "" : "the area is a number from 0 to 32767";
  std::vector<long> seen;
  for (const std::string& piece : pieces_of(value)) {
    if (!small_number(piece, 0)) return "areas are numbers from 0 to 32767 separated by commas";
    // Repeats are compared by value, so "3,03" is refused as area 3 named twice, just as "3,5,3"
    // is.
    long area = std::strtol(piece.c_str(), nullptr, 10);
    for (long earlier : seen)
      if (earlier == area) return "area " + std::to_string(area) + " is named twice";
    seen.push_back(area);
  }
  return "";
}

// --areas and "areas =" also take "all", as --all-areas; /A takes numbers only.
std::string areas_fault(const std::string& value, const std::string& form) {
  // form begins with '/' only for the letter form, so "/Aall" is refused while "--areas=all" and
  // the configuration's "areas = all" are taken.
  return value == "all" && form[0] != '/' ? "" : area_fault(value, form);
}

// Zero is allowed, so a delay of 0 passes here and save_delay later writes no /N word for it.
std::string delay_fault(const std::string& value, const std::string&) {
  return small_number(value, 0) ? "" : "the delay is a number of milliseconds from 0 to 32767";
}

// The length test uses the real size of the param_file array, so take_param_file's copy_cut never
// has to cut a name that passed here.
std::string param_file_fault(const std::string& value, const std::string& form) {
  if (value.empty()) return "the parameter file's name follows " + form;
  return value.size() < sizeof(RunOptions::param_file) ? ""
                                                       : "the parameter file's name is longer than 79 characters";
}

// Every piece, empty ones included, must be 1 to 32767, so "1,,2" and "0" are refused; an empty
// value never reaches here because the row is value_optional.
std::string subjects_fault(const std::string& value, const std::string&) {
  for (const std::string& piece : pieces_of(value))
    if (!small_number(piece, 1)) return "subjects are numbers from 1 to 32767 separated by commas";
  return "";
}

// An empty value passes, which is what lets /V alone say that no volume is excluded.
std::string volumes_fault(const std::string& value, const std::string&) {
  bool letters = value.size() <= 26;
  for (char c : value) letters = letters && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
  return letters ? "" : "the volumes are up to 26 drive letters";
}

// Shared by the Y row and the YP row so that both misspellings produce the same guidance.
const char kKeywordsRule[] = "/Y stands alone or as /YP<n> with n from 0 to 32767";

// /Y takes no value (its P form is the next row).
std::string reindex_fault(const std::string&, const std::string&) { return kKeywordsRule; }

// The YP row's value is the largest keyword count per file; 0 passes.
std::string preload_fault(const std::string& value, const std::string&) { return small_number(value, 0) ? "" : kKeywordsRule; }

// Only emptiness is checked; a report name that would overwrite one of the run's own files is
// refused at start-up instead.
std::string report_fault(const std::string& value, const std::string& form) {
  return value.empty() ? "the report file's name follows " + form : "";
}

// --import: a DOS directory; import_run says what it must look like.
std::string import_fault(const std::string& value, const std::string& form) {
  // Only presence is checked here; import_run checks what the directory must look like.
  return value.empty() ? "the directory to import follows " + form : "";
}

// --template: a serial number of the store, 0 to 2147483647.
std::string serial_fault(const std::string& value, const std::string&) {
  // Ten digits at most keep strtoll inside long long, so "2147483648" is read whole and then
  // refused by the bound.
  bool digits = !value.empty() && value.size() <= 10;
  for (char c : value) digits = digits && c >= '0' && c <= '9';
  if (digits && std::strtoll(value.c_str(), nullptr, 10) <= 2147483647LL) return "";
  return "the serial number of a file record is a number from 0 to 2147483647";
}

// The row has no apply: the configuration file is read elsewhere before the other switches.
std::string config_fault(const std::string& value, const std::string& form) {
  return value.empty() ? "the configuration file's name follows " + form : "";
}

// ---- what the switches set ----------------------------------------------

// /A<n>[,<n>...]: the areas replace those of an earlier /A or --all-areas;
// area is the first.
bool take_areas(SwitchTarget& t, bool, const std::string& value) {
  // An empty value leaves the earlier areas as they were.
  if (value.empty()) return true;
  // Clearing the list, all_areas and area together makes the last /A, --areas or --all-areas win
  // whole; area stays -1 until a number is taken.
  list_clear(&t.areas);
  t.options.all_areas = 0;
  t.options.area = -1;
  if (value == "all") {
    t.options.all_areas = 1;
    return true;
  }
  if (!append_numbers(t.areas, value)) return false;
  // area mirrors the list's first number, so "/A7,2" gives area 7 with the list 7, 2.
  if (t.areas.count > 0) t.options.area = *static_cast<const int16_t*>(list_node_data(t.areas.head));
  return true;
}

// Going through take_areas means --all-areas also clears any areas an earlier /A named.
bool take_all_areas(SwitchTarget& t, bool, const std::string&) { return take_areas(t, true, "all"); }

// Unlike areas, subjects accumulate: "/S3 /S5" leaves 3 and 5 in the list, with no check for
// repeats.
bool take_subjects(SwitchTarget& t, bool, const std::string& value) { return append_numbers(t.subjects, value); }

// An empty value keeps the earlier delay.
bool take_delay(SwitchTarget& t, bool, const std::string& value) {
  if (!value.empty()) t.options.nice_delay = decimal_16(value.c_str());
  return true;
}

// An empty value keeps the earlier parameter file.
bool take_param_file(SwitchTarget& t, bool, const std::string& value) {
  if (!value.empty()) copy_cut(t.options.param_file, sizeof t.options.param_file, value);
  return true;
}

// /V alone excludes no volume, and settles the question as ENTER alone would.
bool take_volumes(SwitchTarget& t, bool, const std::string& value) {
  // The letters are stored uppercased after a full clear, so "/Vcd" after "/VXYZ" leaves exactly
  // "CD".
  std::memset(t.options.excluded_volumes, 0, sizeof t.options.excluded_volumes);
  for (size_t i = 0; i < 26 && i < value.size(); i++) t.options.excluded_volumes[i] = ascii_upper(value[i]);
  // volumes_given records that the question is settled even when the value is empty.
  t.options.volumes_given = 1;
  return true;
}

// /T: the lost-file search needs every subject's directories; /t leaves
// keep_info as it is.
bool take_find_lost(SwitchTarget& t, bool yes, const std::string&) {
  // Turning /T on also forces keep_info to 1; turning it off with /t does not reset keep_info.
  t.options.find_lost = yes ? 1 : 0;
  if (yes) t.options.keep_info = 1;
  return true;
}

// /y leaves the pre-load as it is.
bool take_reindex(SwitchTarget& t, bool yes, const std::string&) {
  // Only reindex_keywords changes, so a /y after /YP5 keeps preload_keywords and max_keywords as
  // they were.
  t.options.reindex_keywords = yes ? 1 : 0;
  return true;
}

// Pre-loading implies re-indexing, so both flags are set and /YP12 stores max_keywords 12.
bool take_preload(SwitchTarget& t, bool, const std::string& value) {
  t.options.reindex_keywords = 1;
  t.options.preload_keywords = 1;
  t.options.max_keywords = decimal_16(value.c_str());
  return true;
}

// An empty value keeps the earlier report name.
bool take_report(SwitchTarget& t, bool, const std::string& value) {
  if (!value.empty()) t.options.report_file = value;
  return true;
}

bool take_import(SwitchTarget& t, bool, const std::string& value) {
  if (!value.empty()) t.options.import_dir = value;
  return true;
}

// serial_fault has already bounded the digits to 2147483647, so strtoll cannot overflow here.
bool take_template(SwitchTarget& t, bool, const std::string& value) {
  if (!value.empty()) t.options.template_serial = std::strtoll(value.c_str(), nullptr, 10);
  return true;
}

// ---- batch-file words ---------------------------------------------------

void save_param_file(const RunOptions& o, const List&, std::vector<std::string>& words) {
  // Nothing is written when no parameter file was named.
  if (o.param_file[0]) words.push_back(std::string("/P") + o.param_file);
}

// The volumes are settled by the time the batch file is written, none
// excluded included: /V alone says so.
void save_volumes(const RunOptions& o, const List&, std::vector<std::string>& words) {
  // Always written, so an empty set of volumes becomes the bare "/V" and the dialogue does not ask
  // again.
  words.push_back(std::string("/V") + o.excluded_volumes);
}

void save_delay(const RunOptions& o, const List&, std::vector<std::string>& words) {
  // A zero delay writes nothing.
  if (o.nice_delay != 0) words.push_back("/N" + std::to_string(o.nice_delay));
}

// /Y or /y, and P<n> right behind /Y when the keywords are pre-loaded too.
void save_reindex(const RunOptions& o, const List&, std::vector<std::string>& words) {
  // Re-indexing with pre-load and max_keywords 12 gives "/YP12"; re-index off gives "/y" whatever
  // the pre-load flag holds.
  std::string word = o.reindex_keywords ? "/Y" : "/y";
  if (o.reindex_keywords && o.preload_keywords) word += "P" + std::to_string(o.max_keywords);
  words.push_back(word);
}

void save_area(const RunOptions& o, const List&, std::vector<std::string>& words) {
  // Only the first area, options.area, is written, not the rest of an /A list.
  words.push_back("/A" + std::to_string(o.area));
}

// /S with the subjects in list order; /S alone (every subject) when none.
void save_subjects(const RunOptions&, const List& subjects, std::vector<std::string>& words) {
  // Subjects 3 and 7 give "/S3,7"; an empty list gives "/S", meaning every subject.
  std::string word = "/S";
  const char* separator = "";
  for (ListNode* node = subjects.head; node; node = node->next) {
    word += separator + std::to_string(*static_cast<const int16_t*>(list_node_data(node)));
    separator = ",";
  }
  words.push_back(word);
}

// ---- the dialogue's explanations of the yes/no questions -----------------

const char kDatesExplained[] =
    "\n"
    "ZANCHK can change the upload date in the filebase to the\n"
    "actual date on the files verified.  If you do not want the upload\n"
    "dates changed, specify No at the following prompt.  If you enter\n"
    "anything but 'N', the file dates will be updated.\n"
    "\n"
    "Update file dates? (Y/n) ";

const char kSizesExplained[] =
    "\n"
    "ZANCHK can update the filebase with the actual size of the\n"
    "files being verified.  This is the default behavior.  If you don't\n"
    "want the file sizes updated, enter 'N' at the following prompt.\n"
    "\n"
    "Update file sizes? (Y/n) ";

const char kMissingExplained[] =
    "\n"
    "When ZANCHK can not physically locate one of the files being\n"
    "verified, it can either remove the file from the filebase or\n"
    "it can change the file to OFFLINE.  If you want ZANCHK to\n"
    "change files that can't be found to OFFLINE status, enter 'N'\n"
    "at the following prompt.\n";

const char kWrapExplained[] =
    "\n"
    "ZANCHK can reformat the enhanced descriptions, word wrapping\n"
    "them to take advantage of the full 72-character line available\n"
    "for enhanced descriptions.  This word wrapping is the default\n"
    "behavior.  If you do not want the descriptions word wrapped, \n"
    "enter 'N' at the next prompt.\n";

const char kHighAsciiExplained[] =
    "\n"
    "ZANCHK can also filter the enhanced descriptions to remove\n"
    "all high-ASCII characters.  This option is intended for use with\n"
    "the word wrapping option so those cute boxes some authors draw\n"
    "around their FILE_ID.DIZ descriptions won't end up looking like\n"
    "a real mess after being reformatted.  The removal of high-ASCII\n"
    "characters is the default behavior, so if you do not want \n"
    "these characters removed, enter 'N' at the next prompt.\n";

const char kDizExplained[] =
    "\n"
    "ZANCHK also offers the option of extracting the FILE_ID.DIZ\n"
    "description from those ZIP files that contain them and replacing\n"
    "the current description and keywords with those from the \n"
    "FILE_ID.DIZ file.  Use of this option will significantly slow\n"
    "the verification process.  This option defaults to No, so if\n"
    "you want the FILE_ID.DIZ descriptions to be extracted, enter\n"
    "'Y' at the following prompt.\n";

const char kExcludeExplained[] =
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
    "file to be generated, enter 'N' at the following prompt.\n";

const char kSafeExplained[] =
    "\n"
    "ZANCHK has the option to do a trial run that will not actually\n"
    "update the filebase.  This gives you an opportunity to see what \n"
    "kind of changes ZANCHK thinks should be made without actually\n"
    "making those changes.  The default behavior is to make all the \n"
    "necessary changes to the filebase.  If you want to do a trial run,\n"
    "enter 'Y'at the following prompt.\n";

// The dialogue questions of the yes/no switches, with their places among
// the dialogue's rows.
const DialogueRow kDatesRow{.rank = 40, .explanation = kDatesExplained, .question = "Update file dates?"};
// rank orders these rows among the dialogue's questions; the gaps leave room for rows defined
// elsewhere.
const DialogueRow kSizesRow{.rank = 50, .explanation = kSizesExplained, .question = "Update file sizes?"};
const DialogueRow kWrapRow{.rank = 70, .explanation = kWrapExplained, .prompt = "\nReformat enhanced descriptions? (Y/n) ",
    .question = "Reformat enhanced descriptions?"};
const DialogueRow kHighAsciiRow{.rank = 80, .explanation = kHighAsciiExplained,
    .prompt = "\nFilter High ASCII from descriptions? (Y/n) ",
    .question = "Filter High ASCII from descriptions?"};
const DialogueRow kDizRow{.rank = 100, .explanation = kDizExplained,
    .prompt = "\nExtract FILE_ID.DIZ descriptions from ZIPs? (y/N) ",
    .question = "Extract FILE_ID.DIZ descriptions from ZIPs?", .yes_by_default = false};
// inverted because the question asks about deleting while the field is offline_missing: a yes here
// means the field's no.
const DialogueRow kMissingRow{.rank = 60, .explanation = kMissingExplained, .prompt = "\nDelete files not found? (Y/n) ",
    .question = "Delete files not found?", .inverted = true};
const DialogueRow kExcludeRow{.rank = 110, .explanation = kExcludeExplained, .prompt = "\nGenerate an exclude file? (Y/n) ",
    .question = "Generate an exclude file?"};
// Like the DIZ row, safe mode defaults to no, so ENTER alone does not turn it on.
const DialogueRow kSafeRow{.rank = 130, .explanation = kSafeExplained, .prompt = "\nUse \"safe\" mode? (y/N) ",
    .question = "Use \"safe\" mode?", .yes_by_default = false};

// The usage parts of the classic switches.
const UsageText kParamFileUsage{.at = 11, .synopsis = "[/P<parmfile>]", .where_at = 1,
                                .where = "/P<parmfile> = name of file containing directories to be scanned"};
// at places the synopsis part: its tens digit picks one of usage_text's three lines and its units
// digit the order along that line; where_at orders the "Where:" lines.
const UsageText kVolumesUsage{.at = 12, .synopsis = "[/V<a>[<a>]]", .where_at = 2,
                              .where = "/V<a> specifies one or more Volumes to exclude from update"};
const UsageText kAreaUsage{.at = 21, .synopsis = "[/An]", .where_at = 3,
                           .where = "/An specifies the area (forum) to verify"};
const UsageText kSubjectsUsage{.at = 22, .synopsis = "[/Sn[,n]]", .where_at = 4,
                               .where = "/Sn[,n] specifies the subject(s) to verify"};
const UsageText kDelayUsage{.at = 23, .synopsis = "[/Nn]", .where_at = 5,
                            .where = "/Nn specifies a \"Nice\" delay factor in ms"};
// legend_at works as a grid: the tens digit is the legend row and the units digit the column, so
// 11, 12 and 13 share the first row.
const UsageText kDatesUsage{.at = 24, .synopsis = "[/D|d]", .legend_at = 11, .legend = "D = update Date"};
const UsageText kSizesUsage{.at = 25, .synopsis = "[/Z|z]", .legend_at = 21, .legend = "Z = update siZe"};
const UsageText kWrapUsage{.at = 26, .synopsis = "[/W|w]", .legend_at = 31, .legend = "W = word-Wrap description"};
const UsageText kHighAsciiUsage{.at = 27, .synopsis = "[/H|h]", .legend_at = 41, .legend = "H = filter High-ASCII"};
const UsageText kReindexUsage{.at = 28, .synopsis = "[/Y[Pn]|y]", .legend_at = 51, .legend = "Y = re-index keYwords"};
// No at and no where_at, so the YP form appears in the legend only; its synopsis is carried by the
// /Y part.
const UsageText kPreloadUsage{.legend_at = 61, .legend = "YPn = re-index & Pre-load keYwords; n = max keywords per file"};
const UsageText kDizUsage{.at = 31, .synopsis = "[/E|e]", .legend_at = 12, .legend = "E = Extract FILE_ID.DIZ"};
const UsageText kMissingUsage{.at = 32, .synopsis = "[/O|o]", .legend_at = 22, .legend = "O = lost files Offline"};
const UsageText kRebuildUsage{.at = 33, .synopsis = "[/R|r]", .legend_at = 32, .legend = "R = Rebuild directory list"};
// The legend's line ends in two blanks, as it always did.
const UsageText kLostUsage{.at = 34, .synopsis = "[/T|t]", .legend_at = 42, .legend = "T = look for \"losT\" files  "};
const UsageText kExcludeUsage{.at = 35, .synopsis = "[/X|x]", .legend_at = 52, .legend = "X = generate eXclude file"};
const UsageText kPreloadDirsUsage{.at = 36, .synopsis = "[/L|l]", .legend_at = 13, .legend = "L = pre-Load info"};
const UsageText kKeepUsage{.at = 37, .synopsis = "[/K|k]", .legend_at = 23, .legend = "K = Keep info"};
const UsageText kSafeUsage{.at = 38, .synopsis = "[/F|f]", .legend_at = 33, .legend = "F = saFe mode"};

// ---- the table ----------------------------------------------------------

// Builds the table once; its order is the batch file's order of words.
std::vector<SwitchDef> make_table() {
  using K = SwitchKind;
  using R = RunOptions;
  // Rows without a kind rely on the field to hold their answer; rows with both a field and an
  // apply, such as T and Y, are set by their apply alone.
  return {
      {.letters = "Pp", .long_name = "parameter-file", .kind = K::text, .apply = take_param_file,
       .fault = param_file_fault, .value_name = "FILE",
       .help = "the parameter file: directories to search, or drives to walk whole",
       .batch = save_param_file, .usage = &kParamFileUsage},
      {.letters = "Vv", .long_name = "exclude-volumes", .kind = K::text, .apply = take_volumes,
       .fault = volumes_fault, .value_optional = true, .value_name = "LETTERS",
       .help = "drive letters whose records are left untouched; none when empty", .batch = save_volumes, .usage = &kVolumesUsage},
      {.letters = "Nn", .long_name = "nice-delay", .kind = K::number, .apply = take_delay, .fault = delay_fault,
       .value_name = "MS", .help = "pause in milliseconds before each directory scan", .batch = save_delay, .usage = &kDelayUsage},
      {.letters = "Dd", .long_name = "update-dates", .field = &R::update_date,
       .help = "set the stored upload dates from the files", .batch_letter = true,
       .dialogue = &kDatesRow, .usage = &kDatesUsage},
      {.letters = "Zz", .long_name = "update-sizes", .field = &R::update_size,
       .help = "set the stored sizes from the files", .batch_letter = true,
       .dialogue = &kSizesRow, .usage = &kSizesUsage},
      {.letters = "Ww", .long_name = "word-wrap", .field = &R::word_wrap,
       .help = "word-wrap the enhanced descriptions", .batch_letter = true,
       .dialogue = &kWrapRow, .usage = &kWrapUsage},
      {.letters = "Hh", .long_name = "filter-high-ascii", .field = &R::filter_high_ascii,
       .help = "remove high-ASCII characters while wrapping", .batch_letter = true,
       .dialogue = &kHighAsciiRow, .usage = &kHighAsciiUsage},
      {.letters = "Ee", .long_name = "extract-diz", .field = &R::extract_diz,
       .help = "take descriptions and keywords from the FILE_ID.DIZ of ZIP files", .batch_letter = true,
       .dialogue = &kDizRow, .usage = &kDizUsage},
      // The question asks whether to delete: its yes is --missing=delete.
      {.letters = "Oo", .long_name = "missing", .kind = K::word, .field = &R::offline_missing,
       .words = {"offline", "delete"}, .help = "files not found are marked OFFLINE or deleted from the filebase",
       .batch_letter = true,
       .dialogue = &kMissingRow, .usage = &kMissingUsage},
      {.letters = "Rr", .long_name = "rebuild-dir-list", .field = &R::rebuild_dir_list,
       .help = "rebuild the directory list (ZANCHK.DIR)", .batch_letter = true, .usage = &kRebuildUsage},
      {.letters = "Tt", .long_name = "find-lost", .field = &R::find_lost, .apply = take_find_lost,
       .help = "list the files no record matches in ZANCHK.LST (implies /K)",
       .batch_letter = true, .usage = &kLostUsage},
      {.letters = "Xx", .long_name = "make-exclude-file", .field = &R::make_exclude_file,
       .help = "append an exclude line to ZANCHK.XCL for every record without one", .batch_letter = true,
       .dialogue = &kExcludeRow, .usage = &kExcludeUsage},
      {.letters = "Ll", .long_name = "preload-dirs", .field = &R::preload_dirs,
       .help = "load every listed directory before the walk", .batch_letter = true, .usage = &kPreloadDirsUsage},
      {.letters = "Kk", .long_name = "keep-info", .field = &R::keep_info,
       .help = "keep directory information from one subject to the next", .batch_letter = true, .usage = &kKeepUsage},
      {.letters = "Ff", .long_name = "dry-run", .field = &R::safe_mode,
       .help = "safe mode: make the whole run, change nothing in the filebase", .batch_letter = true,
       .dialogue = &kSafeRow, .usage = &kSafeUsage},
      {.letters = "Yy", .long_name = "reindex-keywords", .field = &R::reindex_keywords, .apply = take_reindex,
       .fault = reindex_fault, .help = "rebuild each record's keywords from its short description",
       .batch = save_reindex, .usage = &kReindexUsage},
      {.letters = "Y", .letter_tail = 'P', .long_name = "preload-keywords", .kind = K::number,
       .apply = take_preload, .fault = preload_fault, .value_optional = true, .value_name = "n",
       .help = "re-index and pre-load the keyword file; n = most keywords any file has", .usage = &kPreloadUsage},
      {.letters = "Aa", .long_name = "areas", .kind = K::list, .apply = take_areas, .fault = areas_fault,
       .value_name = "n[,n...]", .help = "the area (forum) to verify, or several in this order; all: every area",
       .batch = save_area, .usage = &kAreaUsage},
      {.long_name = "all-areas", .kind = K::flag, .apply = take_all_areas,
       .help = "every area that has subjects, in number order (not with /A)"},
      {.letters = "Ss", .long_name = "subjects", .kind = K::list, .apply = take_subjects, .fault = subjects_fault,
       .value_optional = true, .value_name = "n[,n...]",
       .help = "the subjects to verify (one area only); none: every subject", .batch = save_subjects, .usage = &kSubjectsUsage},
      {.letters = "q", .long_name = "quiet", .field = &R::quiet,
       .help = "only changes, warnings, errors and the summary on the console"},
      {.long_name = "remove-missing-dirs", .field = &R::remove_missing_dirs,
       .help = "records of a missing directory go OFFLINE or are deleted"},
      {.long_name = "report", .kind = K::text, .apply = take_report, .fault = report_fault, .value_word = true,
       .value_what = "a file name", .value_name = "FILE", .help = "also write a JSON Lines report to FILE"},
      {.long_name = "report-all", .field = &R::report_all, .help = "the report also has the records NOT CHANGED"},
      {.long_name = "reattach", .field = &R::reattach, .help = "OFFLINE records whose file is back get its location"},
      // Deletes records: like --reattach, for the run that asks for it only.
      {.long_name = "purge-offline", .field = &R::purge_offline,
       .help = "records already OFFLINE are deleted with their keywords"},
      // An import is a one-off run (no dialogue, no batch line).
      {.long_name = "import", .kind = K::text, .apply = take_import, .fault = import_fault, .value_word = true,
       .value_what = "a DOS directory", .value_name = "DIR",
       .help = "records for the files of DIR that the area has none of (/An /Sn, /F or /f)"},
      {.long_name = "template", .kind = K::number, .apply = take_template, .fault = serial_fault, .value_word = true,
       .value_what = "the serial number of a file record", .value_name = "SERIAL",
       .help = "the record whose unknown bytes imported records copy; needed by --import"},
      // Read before the others (settings_sources): here for --help and the checks.
      {.long_name = "config", .kind = K::text, .fault = config_fault, .value_word = true,
       .value_what = "a file name", .value_name = "FILE",
       .help = "read settings from FILE (key = value lines; see zanchk.conf(5)); also ZANCHK_CONFIG"},
      {.long_name = "show-settings", .kind = K::flag,
       .help = "print every setting with where it came from, and stop"},
      {.letters = "?", .kind = K::request, .help = "the usage, on the console", .request = HelpRequest::usage},
      {.long_name = "help", .kind = K::request, .help = "this help, on standard output (so is -h alone)",
       .request = HelpRequest::help},
      {.long_name = "version", .kind = K::request, .help = "the version", .request = HelpRequest::version},
  };
}

// Only these kinds read their second letter as no; for a value switch both letters mean the same
// switch.
bool is_answer_switch(const SwitchDef& def) { return def.kind == SwitchKind::yes_no || def.kind == SwitchKind::word; }

// strchr finds the terminator when searching for '\0', so the guard keeps a zero letter from
// matching every row.
bool has_letter(const SwitchDef& def, char letter) { return letter != '\0' && std::strchr(def.letters, letter); }

std::string quoted(const std::string& word) { return "\"" + word + "\""; }

// How a switch is named in messages: "/D", "/YP" (its first letter), or
// "--name" when the word was a long one or the switch has no letter.
std::string switch_name(const SwitchDef& def, bool is_long) {
  // Rows without letters, such as --report, are always named in their long form.
  if (is_long || !def.letters[0]) return std::string("--") + def.long_name;
  std::string name = {'/', def.letters[0]};
  // The tail makes the preload row read "/YP" rather than "/Y".
  if (def.letter_tail) name += def.letter_tail;
  return name;
}

// Sets a plain yes/no, flag or word field, or calls the switch's own apply.
bool apply_use(SwitchTarget& target, const SwitchDef& def, bool yes, const std::string& value) {
  // An apply takes precedence over field, so apply functions that also have a field must set it
  // themselves.
  if (def.apply) return def.apply(target, yes, value);
  // The field takes 1 or 0 only; any other value it holds, such as -1, comes from elsewhere.
  if (def.field) target.options.*def.field = yes ? 1 : 0;
  return true;
}

// Never shortens: a text already as wide or wider comes back unchanged.
std::string pad(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

}  // namespace

const std::vector<SwitchDef>& switch_table() {
  // A function-local static is built once on first call, so row pointers handed out by find_switch
  // stay valid for the whole run.
  static const std::vector<SwitchDef> table = make_table();
  return table;
}

const SwitchDef* find_long_switch(const std::string& name) {
  // An empty name would otherwise match rows that have no long name, such as the /? row.
  if (name.empty()) return nullptr;
  for (const SwitchDef& def : switch_table())
    if (name == def.long_name) return &def;
  return nullptr;
}

SwitchUse find_switch(const std::string& word) {
  SwitchUse use;
  // Words shorter than two characters or not starting with '/' or '-' give a use without a row.
  if (word.size() < 2 || (word[0] != '/' && word[0] != '-')) return use;
  if (word[0] == '-' && word[1] == '-') {
    std::string name = word.substr(2);
    size_t equals = name.find('=');
    // Only the first '=' splits, so "--report=a=b" looks up "report" with the value "a=b".
    if (equals != std::string::npos) {
      use.has_value = true;
      use.value = name.substr(equals + 1);
      name.resize(equals);
    }
    use.is_long = true;
    use.def = find_long_switch(name);
    // The "no-" prefix is tried only when the full name is unknown, and only yes/no rows accept
    // it: "--no-update-dates" gives update-dates with yes false.
    if (!use.def && name.rfind("no-", 0) == 0) {
      const SwitchDef* def = find_long_switch(name.substr(3));
      if (def && def->kind == SwitchKind::yes_no) {
        use.def = def;
        use.yes = false;
      }
    }
    return use;
  }
  // A single dash with a letter is read like a slash, so "-q" finds the quiet row.
  const char letter = word[1];
  const SwitchDef* plain = nullptr;
  for (const SwitchDef& def : switch_table()) {
    if (!has_letter(def, letter)) continue;
    if (!def.letter_tail) {
      if (!plain) plain = &def;
      continue;
    }
    // A tail row needs its tail right after the letter, in either case: "/YP5" and "/Yp5" give the
    // preload row with value "5", while "/yP5" matches only the plain row, since that row's
    // letters are "Y" only.
    if (word.size() > 2 && ascii_upper(word[2]) == def.letter_tail) {
      use.def = &def;
      use.value = word.substr(3);
      use.has_value = !use.value.empty();
      return use;
    }
  }
  // The first matching row without a tail wins even when it comes before a tail row, because tail
  // rows are still checked first in the same loop.
  if (!plain) return use;
  use.def = plain;
  // The value is everything after the letter: "/A3,5" gives "3,5" and has_value true.
  use.value = word.substr(2);
  use.has_value = !use.value.empty();
  // The second letter of a yes/no or word switch's pair says no.
  use.yes = !(is_answer_switch(*plain) && plain->letters[1] == letter);
  return use;
}

std::string switch_fault(const std::string& word) {
  // Catches "/" and "-" alone before find_switch, which would only report them as unknown.
  if (word.size() < 2) return "incomplete switch " + quoted(word);
  SwitchUse use = find_switch(word);
  if (!use.def) {
    // A slash word with a second slash is most likely a path whose directory was missing, so the
    // message says so.
    if (word[0] == '/' && word.find('/', 1) != std::string::npos)
      return "unknown switch " + quoted(word) + " (not a switch, and no such directory)";
    return "unknown switch " + quoted(word);
  }
  const SwitchDef& def = *use.def;
  const std::string bad = "bad value in " + quoted(word) + ": ";
  // Names the switch as the word used it: "/dx" is called "/d", the long form by its full name.
  const std::string no_value = "unknown switch " + quoted(word) + " (" +
                               (use.is_long ? switch_name(def, true) : std::string{'/', word[1]}) +
                               " takes no value)";
  switch (def.kind) {
    case SwitchKind::request:
      // /? takes whatever follows its letter, as it always did.
      return use.is_long && use.has_value ? no_value : "";
    case SwitchKind::word:
      // The letter form /O or /o takes no value; the long form must name one of the two words, so
      // a bare "--missing" is a bad value.
      if (!use.is_long) return use.has_value ? no_value : "";
      if (use.value == def.words[0] || use.value == def.words[1]) return "";
      return bad + switch_name(def, true) + " is " + def.words[0] + " or " + def.words[1];
    case SwitchKind::yes_no:
    case SwitchKind::flag:
      // On a yes/no or flag switch any value is a fault; only a row with its own fault, such as
      // /Y, explains it: "/Yx" gets the /YP rule, while "/yx" gets the takes-no-value message.
      if (!use.has_value) return "";
      // /Y<text> is a mistyped /YP<n>.
      if (!use.is_long && use.yes && def.fault) return bad + def.fault(use.value, switch_name(def, false));
      return no_value;
    default:
      break;
  }
  // An optional switch given without a value, as "/S" or "/V", is accepted before its fault is
  // asked.
  if (use.value.empty() && def.value_optional) return "";
  // --report FILE: the command line reader takes the next word.
  if (!use.has_value && use.is_long && def.value_word) return "";
  // The form in messages is "--nice-delay=" for the long word and "/N" for the letter word.
  const std::string form = use.is_long ? switch_name(def, true) + "=" : switch_name(def, false);
  std::string why = def.fault ? def.fault(use.value, form) : "";
  return why.empty() ? "" : bad + why;
}

std::string next_word_fault(const std::string& word, const std::string& value_word) {
  SwitchUse use = find_switch(word);
  // Only a long value_word switch without '=' takes the next word; anything else has no next-word
  // fault.
  if (!use.def || !use.is_long || !use.def->value_word || use.has_value || !use.def->fault) return "";
  // The form passed is the word and a blank, so an empty name reads "the report file's name
  // follows --report ".
  std::string why = use.def->fault(value_word, word + " ");
  return why.empty() ? "" : "bad value in " + quoted(word + " " + value_word) + ": " + why;
}

bool apply_switch_word(SwitchTarget& target, const std::string& word, const std::string& value_word) {
  SwitchUse use = find_switch(word);
  // Unknown words and requests change nothing and report success; faults are the checker's job.
  if (!use.def || use.def->kind == SwitchKind::request) return true;
  // The long word form sets yes when the value is the first word: "--missing=offline" sets
  // offline_missing to 1, "--missing=delete" to 0.
  if (use.is_long && use.def->kind == SwitchKind::word) {
    // --missing=offline|delete; another word changes nothing.
    if (use.value != use.def->words[0] && use.value != use.def->words[1]) return true;
    return apply_use(target, *use.def, use.value == use.def->words[0], "");
  }
  // Only the "--report FILE" form takes value_word; "--report=FILE" and letter forms carry their
  // value in the word itself.
  const bool next_word = use.is_long && use.def->value_word && !use.has_value;
  return apply_use(target, *use.def, use.yes, next_word ? value_word : use.value);
}

// Used for configuration lines: the key is a long name, the value its text, and the result is a
// fault text or "".
std::string set_switch_by_name(SwitchTarget& target, const std::string& name, const std::string& value) {
  const SwitchDef* def = find_long_switch(name);
  if (!def) return "unknown setting " + quoted(name);
  const std::string bad = "bad value " + quoted(value) + " for " + name + ": ";
  switch (def->kind) {
    // Requests such as help or version cannot be configured, so they read as unknown keys.
    case SwitchKind::request:
      return "unknown setting " + quoted(name);
    case SwitchKind::yes_no:
    case SwitchKind::flag:
      // A flag accepts only "yes", so "all-areas = no" is refused, while yes/no rows take either.
      if (value == "yes" || (value == "no" && def->kind == SwitchKind::yes_no))
        return apply_use(target, *def, value == "yes", "") ? "" : "out of memory";
      return bad + (def->kind == SwitchKind::flag ? "it is yes" : "it is yes or no");
    case SwitchKind::word:
      if (value != def->words[0] && value != def->words[1])
        return bad + "it is " + def->words[0] + " or " + def->words[1];
      // As on the command line, the first word means yes: "missing = offline" sets offline_missing
      // to 1.
      return apply_use(target, *def, value == def->words[0], "") ? "" : "out of memory";
    default:
      break;
  }
  // An optional value left empty, as "subjects =", skips the fault check and reaches apply with
  // "".
  if (!(value.empty() && def->value_optional)) {
    std::string why = def->fault ? def->fault(value, name + " =") : "";
    if (!why.empty()) return bad + why;
  }
  // false from apply only arises from a failed list append, hence the memory message.
  return apply_use(target, *def, true, value) ? "" : "out of memory";
}

// A row with a letter pair gives "/D or /d"; a row with one letter or none falls to its long
// forms.
std::string settling_switches(const SwitchDef& def) {
  if (def.letters[0] && def.letters[1]) return std::string("/") + def.letters[0] + " or /" + def.letters[1];
  if (def.kind == SwitchKind::word)
    return "--" + std::string(def.long_name) + "=" + def.words[0] + " or --" + def.long_name + "=" + def.words[1];
  return "--" + std::string(def.long_name) + " or --no-" + def.long_name;
}

std::string usage_text() {
  // The usages of the table, by the place each part takes.
  std::map<int, const UsageText*> synopsis, where, legend;
  for (const SwitchDef& def : switch_table()) {
    if (!def.usage) continue;
    // Keyed by place, so the maps iterate in place order; a second row at the same place would
    // replace the first.
    if (def.usage->at) synopsis[def.usage->at] = def.usage;
    if (def.usage->where_at) where[def.usage->where_at] = def.usage;
    if (def.usage->legend_at) legend[def.usage->legend_at] = def.usage;
  }
  const std::string indent(8, ' ');
  // Three synopsis lines; the first carries the default path ahead of its parts.
  std::string lines[3] = {"[<ZAN default path>] ", indent, indent};
  for (const auto& [at, usage] : synopsis) {
    // at must lie from 11 to 39, or the index falls outside the three lines.
    std::string& line = lines[at / 10 - 1];
    // The first line keeps a blank after every part, the others separate parts by blanks after the
    // indent only.
    if (at / 10 == 1) {
      line += usage->synopsis + std::string(" ");  // the first line ends in a blank
    } else {
      if (line.size() > indent.size()) line += ' ';
      line += usage->synopsis;
    }
  }
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  text += std::string(63, ' ') + "\n";
  // The lowest where_at line begins with "Where:  "; the others line up under it with eight
  // blanks.
  for (const auto& [at, usage] : where) text += (at == where.begin()->first ? "Where:  " : indent) + usage->where + "\n";
  text += std::string(51, ' ') + "\n";
  text += "The remaining parameters are all yes/no indicators for different options.\n";
  text += "An upper case letter equals Yes, a lower case letter equals No.\n";
  text += std::string(63, ' ') + "\n";
  // The legend's columns: 27 and 29 characters wide; the last cell of a row
  // is not padded.
  const size_t widths[] = {27, 29, 0};
  for (auto cell = legend.begin(); cell != legend.end(); ++cell) {
    auto next = std::next(cell);
    // A cell ends its row when the next legend key has another tens digit: 13 ends row 1 before
    // 21.
    const bool last = next == legend.end() || next->first / 10 != cell->first / 10;
    text += last ? std::string(cell->second->legend) : pad(cell->second->legend, widths[cell->first % 10 - 1]);
    if (last) text += "\n";
  }
  return text;
}

std::string switch_help_text() {
  std::string text;
  for (const SwitchDef& def : switch_table()) {
    std::string classic;
    // The tail row shows as "/YPn": letter, tail and value name together.
    if (def.letter_tail) {
      classic = std::string("/") + def.letters[0] + def.letter_tail + def.value_name;
    } else if (def.kind == SwitchKind::request) {
      // A request with a letter shows both spellings, "/?  -?"; requests without one show only
      // their long form.
      if (def.letters[0]) classic = std::string("/") + def.letters[0] + "  -" + def.letters[0];
    } else {
      // Answer switches list both letters, "/D  /d"; a value switch shows only its first letter
      // with its value name, "/An[,n...]".
      for (const char* l = def.letters; *l; l++) {
        if (!classic.empty()) classic += "  ";
        classic += std::string("/") + *l + (is_answer_switch(def) ? "" : def.value_name);
        if (!is_answer_switch(def)) break;  // /A and /a are one switch
      }
      // Only the quiet row also shows the dash form, "-q".
      if (std::strcmp(def.letters, "q") == 0) classic += "  -q";
    }
    std::string forms;
    if (def.long_name[0]) {
      const std::string name = std::string("--") + def.long_name;
      switch (def.kind) {
        case SwitchKind::yes_no:
          forms = name + "  --no-" + def.long_name;
          break;
        case SwitchKind::word:
          forms = name + "=" + def.words[0] + "|" + def.words[1];
          break;
        case SwitchKind::flag:
        case SwitchKind::request:
          forms = name;
          break;
        default:
          // An optional value is bracketed, "--subjects[=n[,n...]]"; a value_word row also shows
          // the blank form first, "--report FILE  --report=FILE".
          forms = name + (def.value_optional ? "[=" + std::string(def.value_name) + "]" : "=" + std::string(def.value_name));
          if (def.value_word) forms = name + " " + def.value_name + "  " + forms;
          break;
      }
    }
    // Classic forms take a 16-wide column; trailing blanks are removed, which matters for rows
    // without a long name.
    std::string first = "  " + pad(classic, 16) + forms;
    while (first.back() == ' ') first.pop_back();
    text += first + "\n";
    text += "  " + pad("", 16) + def.help + "\n";
  }
  return text;
}

std::vector<std::string> batch_switch_words(const RunOptions& options, const List& subjects) {
  std::vector<std::string> words;
  for (const SwitchDef& def : switch_table()) {
    // A row with its own batch writer adds its words first; only rows with both batch_letter and a
    // field get the yes/no word below.
    if (def.batch) def.batch(options, subjects, words);
    if (!def.batch_letter || !def.field) continue;
    const bool yes = options.*def.field != 0;  // -1 (never asked) counts as yes
    if (def.letters[0]) {
      // The first letter stands for yes and the second for no: update_date 0 writes "/d".
      words.push_back(std::string("/") + def.letters[yes ? 0 : 1]);
    } else if (def.kind == SwitchKind::word) {
      // A word row without letters would write its long form with the chosen word, as
      // "--missing=delete".
      words.push_back("--" + std::string(def.long_name) + "=" + def.words[yes ? 0 : 1]);
    } else {
      words.push_back((yes ? "--" : "--no-") + std::string(def.long_name));
    }
  }
  return words;
}
