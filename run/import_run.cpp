#include "run/import_run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "descriptions/file_id_diz.h"
#include "descriptions/keyword_split.h"
#include "descriptions/keyword_update.h"
#include "descriptions/reformat.h"
#include "location/file_lookup.h"
#include "location/lost_files.h"
#include "location/upload_files.h"
#include "location/visible_text.h"
#include "os/ascii.h"
#include "run/dates.h"
#include "run/description_steps.h"
#include "run/exit_codes.h"
#include "run/filebase_guard.h"
#include "run/help_request.h"
#include "run/program_paths.h"
#include "run/run_log.h"
#include "run/run_options.h"
#include "run/run_report.h"
#include "run/run_settings.h"
#include "run/run_summary.h"
#include "run/walk_interrupt.h"
#include "store/filebase_record.h"
#include "store/filebase_schema.h"
#include "store/isam.h"
#include "store/isam_txn.h"
#include "support/console.h"

namespace {

// The width ZANCHK writes short descriptions in.
const int kShortWidth = 45;

// FILES index "name_idx" (area, name) and "sequence_idx" (serial).
int16_t name_idx() { return (int16_t)(files_datno + 1); }
int16_t sequence_idx() { return (int16_t)(files_datno + 5); }

[[noreturn]] void refuse_import(const std::string& why) {
  std::string name = invoked_name(program_paths.invoked_as.c_str());
  console_error("\n%s: %s\n", name.c_str(), why.c_str());
  log_printf("%s\n", why.c_str());
  std::exit(EXIT_BAD_SETUP);
}

// What an import adds to every record: where, and the template's bytes.
struct ImportTarget {
  int16_t area = 0;
  int16_t subject = 0;
  std::string location;  // as the records name it
  unsigned char tmpl[FR_FIXED] = {};
};

// One file on its way to a record.
struct Candidate {
  unsigned char record[FR_BUFFER] = {};
  std::string line_head;
  ImportedFile report;
  RecordOutcome outcome;  // added or refused, and whether its writes failed; what the summary counts
  List words;             // its keywords, upper case
};

// The head of a file's line, as a record's, with the file's size as it is;
// a host file that has no DOS name shows its host name, with blank size
// and date columns.
std::string head_of(const UploadFile& f, const unsigned char* record) {
  char text[320];
  if (f.date == 0)
    std::snprintf(text, sizeof text, "%-12s  %9s  %8s  ", visible_text(f.name.c_str()).c_str(), "", "");
  else
    std::snprintf(text, sizeof text, "%-12s  %9llu  %s  ", visible_text(f.name.c_str()).c_str(),
                  (unsigned long long)f.size, record_date_to_text(record + FR_UPLOAD_DATE).c_str());
  return text;
}

// The record of the area that already has name (its name field up to the
// NUL, whatever follows), into found; false when there is none.
bool recorded_in_area(int16_t area, const std::string& name, unsigned char* found) {
  unsigned char key[2 + 13] = {};
  put_i16(key, area);
  std::memcpy(key + 2, name.data(), name.size());
  return isam_first_in_set(name_idx(), key, found, (int16_t)(2 + name.size() + 1), FR_BUFFER) == 0;
}

std::string where_recorded(const unsigned char* r) {
  char location[FR_LOCATION_LEN + 1] = {};
  std::memcpy(location, r + FR_LOCATION, FR_LOCATION_LEN);
  return "already has a record in area " + std::to_string(get_i16(r + FR_AREA)) + ", subject " +
         std::to_string(get_i16(r + FR_SUBJECT)) + " (" + visible_text(location) + ", serial " +
         std::to_string(get_i32(r + FR_SERIAL)) + ")";
}

// Why the file can have no record, or "". already_recorded: the reason is
// the record the area has of that name (what a repeated import meets).
std::string refusal_of(const ImportTarget& t, const UploadFile& f, bool& already_recorded) {
  already_recorded = false;
  if (!f.refusal.empty()) return f.refusal;
  if (t.location.size() + 1 > MAX_RECORD_DIR)
    return "the directory " + t.location + " is longer than a record's location holds (" +
           std::to_string(MAX_RECORD_DIR - 1) + " characters)";
  if (f.size > 0xFFFFFFFFull)
    return std::to_string(f.size) + " bytes, more than a record's size field holds";
  unsigned char found[FR_BUFFER];
  already_recorded = recorded_in_area(t.area, f.name, found);
  if (already_recorded) return where_recorded(found);
  return "";
}

char* description_of(unsigned char* record) { return reinterpret_cast<char*>(record + FR_FIXED); }
char* short_of(unsigned char* record) { return reinterpret_cast<char*>(record + FR_SHORT_DESCRIPTION); }

// The fixed part from the file and the template; texts not yet set.
void build_record(const ImportTarget& t, const UploadFile& f, unsigned char* r) {
  std::memset(r, 0, FR_BUFFER);
  std::memcpy(r, t.tmpl, FR_FIXED);  // bytes 54 to 155 stay the template's
  std::memset(r, 0, FR_SIZE);        // the fields of bytes 0 to 49 are this file's
  std::memcpy(r + FR_NAME, f.name.data(), f.name.size());
  put_i16(r + FR_SUBJECT, t.subject);
  record_date_from_dos_date(f.date, r + FR_UPLOAD_DATE);
  put_i16(r + FR_AREA, t.area);
  std::memcpy(r + FR_LOCATION, t.location.data(), t.location.size());
  put_i32(r + FR_SIZE, (int32_t)f.size);
}

// Sets the short description; the bytes after its NUL stay the template's.
void set_short_description(unsigned char* r, const char* text) {
  size_t n = strnlen(text, kShortWidth);
  std::memcpy(r + FR_SHORT_DESCRIPTION, text, n);
  r[FR_SHORT_DESCRIPTION + n] = 0;
}

// Description and short description: from FILE_ID.DIZ with /E, else the
// fallback texts, with the reason for them when the archive or its
// FILE_ID.DIZ is damaged.
void set_texts(Candidate& c, const std::string& name) {
  unsigned char* r = c.record;
  std::string fallback = "Uploaded " + name;
  set_short_description(r, fallback.c_str());
  description_of(r)[0] = 0;
  // An import asks nothing: a switch not given (-1) is no, not yes.
  if (run_options.extract_diz != 1) return;

  int members = 0;
  ZipDate oldest{}, newest{};
  DizFind find;
  char* diz = fetch_file_id_diz(r, &members, &oldest, &newest, &find);
  char summary[80];
  format_zip_summary(summary, sizeof summary, members, oldest, newest);
  char reformatted[FR_DESCRIPTION_MAX];
  int lines = 0;
  const bool filter = run_options.filter_high_ascii == 1;
  if (diz) {
    reformat_description(reformatted, sizeof reformatted, diz, &lines, filter);
    if (diz_text_blank(reformatted)) {
      std::free(diz);
      diz = nullptr;
    }
  }
  if (!diz) {
    if (find.kind == DizFindKind::damaged_diz) c.report.note = "FILE_ID.DIZ cannot be read: fallback description";
    if (find.kind == DizFindKind::no_members) c.report.note = "the archive cannot be read: fallback description";
    // The summary alone, as /W adds it to a description: no line before it.
    if (members >= 1 && run_options.word_wrap == 1) std::snprintf(description_of(r), FR_DESCRIPTION_MAX, "%s", summary);
    return;
  }
  c.report.diz = true;
  std::strcpy(description_of(r), reformatted);
  char short_text[FR_SHORT_DESCRIPTION_LEN];
  fit_short_description(short_text, reformatted, kShortWidth);
  set_short_description(r, short_text);
  ascii_upper_in_place(diz);
  append_zip_summary(description_of(r), FR_DESCRIPTION_MAX, diz, reformatted, lines, summary);
  std::free(diz);
}

// The keywords of the short description, as /Y makes them.
void split_short_description(Candidate& c, List* exclusions) {
  char text[FR_SHORT_DESCRIPTION_LEN];
  std::strncpy(text, short_of(c.record), sizeof text - 1);
  text[sizeof text - 1] = 0;
  ascii_upper_in_place(text);
  split_keywords(&c.words, text, exclusions);
  for (ListNode* n = c.words.head; n; n = n->next) {
    std::string word = static_cast<const char*>(list_node_data(n));
    if (word.size() <= static_cast<size_t>(KEYWORD_MAX)) c.report.keywords.push_back(word);
  }
}

// Adds the record and its keywords (writes nothing in safe mode); false
// when a write failed, the update then being undone as a whole.
bool add_record(Candidate& c, const RunSettings& settings) {
  List existing, unused;
  keyword_lists_init(&existing, &unused);
  list_clear(&unused);
  bool ok = true;
  if (!settings.safe_mode) {
    show_status("Adding record");
    uint16_t length = (uint16_t)(FR_FIXED + std::strlen(description_of(c.record)) + 1);
    if (isam_add_var(files_datno, c.record, length) != 0) {
      c.outcome.failed = true;
      ok = false;
    } else {
      c.report.serial_known = true;
    }
  }
  if (ok) {
    KeywordSlot tmpl;
    keyword_slot_from_record(&tmpl, c.record);
    show_status("Adding keywords");
    KeywordOutcome outcome = update_file_keywords(&c.words, &existing, &tmpl, settings.keywords);
    if (outcome.write_failed) {
      c.outcome.failed = true;
      ok = false;
    }
  }
  list_clear(&existing);
  return ok;
}

// A refused file's line; shown is false for a line a quiet run leaves off
// the console (the log has it).
void refused_line(Candidate& c, const std::string& why, bool shown) {
  std::string tail = " - " + visible_text(why.c_str());
  if (shown) console_record_end("NOT ADDED", (c.line_head + "NOT ADDED" + tail).c_str(), tail.c_str());
  log_printf("%sNOT ADDED%s\n", c.line_head.c_str(), tail.c_str());
  c.report.refusal = why;
}

void added_line(Candidate& c) {
  std::string tail = " " + visible_text(reinterpret_cast<const char*>(c.record + FR_LOCATION), FR_LOCATION_LEN);
  if (c.report.diz) tail += " DIZ";
  if (!c.report.note.empty()) tail += " (" + c.report.note + ")";
  console_record_end("ADDED", (c.line_head + "ADDED" + tail).c_str(), tail.c_str());
  log_printf("%sADDED%s\n", c.line_head.c_str(), tail.c_str());
}

// One file: refused, or its record added with its keywords, as one update.
void import_file(const ImportTarget& t, const UploadFile& f, const RunSettings& settings) {
  Candidate c;
  c.report.area = t.area;
  c.report.subject = t.subject;
  c.report.name = f.name;
  List slots;
  keyword_lists_init(&slots, &c.words);
  list_clear(&slots);
  build_record(t, f, c.record);
  c.line_head = head_of(f, c.record);
  console_record_head(console_on_terminal() ? c.line_head.c_str() : "");

  isam_record_begin();
  bool already_recorded = false;
  std::string why = refusal_of(t, f, already_recorded);
  if (!why.empty()) {
    // A quiet run does not show the files an earlier import added: a quiet
    // night with no new upload prints nothing.
    c.outcome.verdict = Verdict::refused;
    refused_line(c, why, !(already_recorded && run_options.quiet));
  } else {
    set_texts(c, f.name);
    split_short_description(c, settings.keywords.exclusions);
    c.report.record = c.record;
    c.outcome.verdict = Verdict::added;  // what is attempted; a failed write counts it among the failed
    if (add_record(c, settings)) added_line(c);
  }
  list_clear(&c.words);
  end_record_update(c.line_head.c_str(), c.outcome, "NOT ADDED - UPDATE FAILED");  // counts the file
  c.report.failed = c.outcome.failed;
  report_import(c.report);
  if (!log_flush()) {
    commit_filebase();
    log_check_or_exit();
  }
}

// Reads the template record by its serial into target; ends the run with
// exit code 2 when it is no file record.
void read_template(ImportTarget& t) {
  int64_t serial = run_options.template_serial;
  unsigned char key[4];
  put_i32(key, (int32_t)serial);
  unsigned char found[FR_BUFFER];
  if (serial < 0 || isam_get_eq(sequence_idx(), key, found, FR_BUFFER) != 0)
    refuse_import("--template " + std::to_string(serial) +
                  " names no file record: the record's bytes 54 to 95 and those after its short description "
                  "hold data of the BBS that cannot be guessed, so they are copied from a record the BBS made "
                  "itself (its serial number is in \"zanfb dump\")");
  std::memcpy(t.tmpl, found, FR_FIXED);
}

}  // namespace

bool import_requested() { return !run_options.import_dir.empty(); }

void check_import_request(int subject_count) {
  if (run_options.safe_mode == -1)
    refuse_import("an import asks nothing: give /F (safe mode, nothing written) or /f (write the records)");
  // What belongs to a verify run, given to an import, is refused rather
  // than left undone without a word.
  const struct {
    int16_t value;
    const char* what;
  } verify_only[] = {
      {run_options.purge_offline, "--purge-offline (delete OFFLINE records)"},
      {run_options.reattach, "--reattach (re-attach OFFLINE records)"},
      {run_options.find_lost, "/T (look for lost files)"},
      {run_options.make_exclude_file, "/X (generate an exclude file)"},
      {run_options.rebuild_dir_list, "/R (rebuild the directory list)"},
  };
  for (const auto& v : verify_only)
    if (v.value == 1)
      refuse_import(std::string("an import walks no filebase, so ") + v.what +
                    " cannot go with --import: leave it out, or run it as a verify run of its own");
  if (run_options.all_areas || area_list.count != 1)
    refuse_import("an import adds to one area: give it with /A<n> (no list, not --all-areas)");
  if (subject_list.count != 1)
    refuse_import("an import adds to one subject: give it with /S<n>");
  int16_t subject = *static_cast<const int16_t*>(list_node_data(subject_list.head));
  if (subject_count < 0) refuse_import("area " + std::to_string(run_options.area) + " does not exist");
  if (subject > subject_count)
    refuse_import("area " + std::to_string(run_options.area) + " has no subject " + std::to_string(subject) +
                  " (its subjects are 1 to " + std::to_string(subject_count) + ")");
  if (run_options.template_serial < 0)
    refuse_import("an import needs --template SERIAL: a record's bytes 54 to 95 and those after its short "
                  "description hold data of the BBS that cannot be guessed, so they are copied from a record "
                  "the BBS made itself");
  std::string location;
  if (!upload_location(run_options.import_dir, location))
    refuse_import("the directory to import, \"" + run_options.import_dir + "\", is a DOS path with its drive (C:\\UPLOADS)");
}

void import_uploads(const RunSettings& settings) {
  ImportTarget t;
  t.area = run_options.area;
  t.subject = *static_cast<const int16_t*>(list_node_data(subject_list.head));
  upload_location(run_options.import_dir, t.location);
  read_template(t);
  UploadScan scan = scan_uploads(t.location);
  if (!scan.readable) refuse_import("the directory to import, " + t.location + ", cannot be read");
  // The filebase's and zanchk's own files are never uploads, as they are
  // never lost files.
  const OwnFileIds own = own_file_ids(settings.lost_list);
  console_heading("\nArea: %3i    Subject: %3i    Import from %s\n", t.area, t.subject, t.location.c_str());
  log_printf("\nArea: %3i    Subject: %3i    Import from %s\n", t.area, t.subject, t.location.c_str());
  for (const UploadFile& f : scan.files) {
    if (interrupt_requested) std::exit(EXIT_INTERRUPTED);
    // A file without a DOS name by its host name, as the lost-file search does.
    if (is_own_file(own, t.location + "\\" + (f.host_name.empty() ? f.name : f.host_name))) continue;
    walk_record_started();
    import_file(t, f, settings);
  }
  commit_filebase();
}
