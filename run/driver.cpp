#include "run/driver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "descriptions/keyword_update.h"
#include "descriptions/reformat.h"
#include "location/availability.h"
#include "location/directory_picture.h"
#include "location/exclude_file.h"
#include "location/file_lookup.h"
#include "location/list_freshness.h"
#include "location/visible_text.h"
#include "run/area_subjects.h"
#include "support/console.h"
#include "run/dates.h"
#include "run/exit_codes.h"
#include "run/description_steps.h"
#include "run/filebase_guard.h"
#include "run/record_outcome.h"
#include "run/record_state.h"
#include "run/record_warnings.h"
#include "run/run_log.h"
#include "run/run_options.h"
#include "run/run_report.h"
#include "run/run_settings.h"
#include "run/run_summary.h"
#include "run/startup.h"
#include "run/walk_interrupt.h"
#include "store/filebase_schema.h"
#include "store/isam.h"
#include "store/isam_txn.h"
#include "os/ascii.h"

RecordState record_state;
int keywords_changed;

namespace {

// The text of line_head for the current record, with room for a name
// whose 12 bytes are all shown as \xNN; empty until the record's line is
// shown or logged (see current_line_head).
char line_head[96];

// The name field's bytes, all of them part of the walk's key.
const size_t kNameBytes = 13;

// Drives already warned about as unavailable (one warning per drive).
bool drive_warned[26];

char* description_of(unsigned char* record) { return reinterpret_cast<char*>(record + FR_FIXED); }

// Length of the description including its NUL, bounded by the buffer.
unsigned description_size(const unsigned char* record) {
  return (unsigned)strnlen(reinterpret_cast<const char*>(record + FR_FIXED), FR_DESCRIPTION_MAX - 1) + 1;
}

bool descriptions_differ() {
  return strcmp(description_of(record_state.working_copy), description_of(record_state.read_buffer)) != 0;
}

bool wrap_wanted() { return run_options.word_wrap && !(record_state.excl_flags & EXCL_WRAP); }

// Upper-cases the letters a-z of a NUL-terminated field of at most len bytes.
void upper_field(unsigned char* p, unsigned len) {
  for (unsigned i = 0; i < len && p[i]; i++)
    p[i] = (unsigned char)ascii_upper((char)p[i]);
}

// A record's 32-bit size field holds the file's size (files over 4 GiB do not fit).
bool size_fits(const FileFound& found) { return found.size <= 0xFFFFFFFFull; }

// Length of a rewrite from working_copy: fixed part, description, NUL.
uint16_t rewrite_length() { return (uint16_t)(FR_FIXED + description_size(record_state.working_copy)); }

// Re-reads the current record into read_buffer: the image the store rebuilds
// the old keys from right before a rewrite or delete.
int16_t reread_record() { return isam_read_var(files_datno, record_state.read_buffer, FR_BUFFER); }

void build_line_head(const unsigned char* record) {
  char name[13];
  memcpy(name, record + FR_NAME, 12);
  name[12] = 0;
  long size = get_i32(record + FR_SIZE);
  snprintf(line_head, sizeof line_head, "%-12s  %9li  %s  ", visible_text(name).c_str(), size,
           record_date_to_text(record + FR_UPLOAD_DATE));
}

// line_head of the current record, formatted on first use: a record that
// ends "NOT CHANGED" off a terminal is never shown nor logged, so most
// records of a nightly run never need it. Every record that writes ends
// with a logged verdict, which formats it before the update is committed.
const char* current_line_head() {
  if (line_head[0] == 0) build_line_head(record_state.read_buffer);
  return line_head;
}

// Reports a failed rewrite or delete on the record's line and counts it. On
// a terminal the status field is emptied first and forgotten afterwards, so
// that the verdict follows the error text instead of overwriting it;
// elsewhere the text goes into the record's one line with its verdict.
void report_write_error(const char* text) {
  if (console_on_terminal()) {
    show_status("");
    console_printf("%s", text);
    status_reset();
  }
  record_state.outcome.write_error = text;
  summary_write_failed();
}

// Ends a record whose verdict is logged: status, newline, log line, all
// from the record's outcome. A write error of the record stands in front of
// the verdict in the log as on the screen, so the log never shows a failed
// write as done.
void logged_verdict(Verdict verdict) {
  RecordOutcome& outcome = record_state.outcome;
  outcome.verdict = verdict;
  const unsigned char* wc = record_state.working_copy;
  char text[64];
  verdict_text(outcome, outcome.changes.date ? record_date_to_text(wc + FR_UPLOAD_DATE) : "",
               (long)get_i32(wc + FR_SIZE), text, sizeof text);
  std::string tail = visible_text(verdict_tail(outcome).c_str());
  char line[sizeof line_head + 192];
  snprintf(line, sizeof line, "%s%s%s%s", current_line_head(), outcome.write_error, text, tail.c_str());
  console_record_end(text, line, tail.c_str());
  log_printf("%s\n", line);
  summary_record_done();
}

// Ends a record that is not changed: status only, nothing logged.
void unchanged_verdict(LeftAlone reason = LeftAlone::none) {
  record_state.outcome.verdict = reason == LeftAlone::none ? Verdict::not_changed : Verdict::left_alone;
  record_state.outcome.reason = reason;
  show_status("NOT CHANGED");
}

// An unavailable drive never makes a file look missing; warn once per drive.
void warn_drive_unavailable(const unsigned char* record) {
  char letter = ascii_upper((char)record[FR_LOCATION]);
  if (letter < 'A' || letter > 'Z' || drive_warned[letter - 'A']) return;
  drive_warned[letter - 'A'] = true;
  console_printf("\nDrive %c: is not available (not mapped in V_DRIVES, or its root cannot be read); "
                 "its records are left unchanged.\n",
                 letter);
  log_printf("Drive %c: is not available; its records are left unchanged.\n", letter);
  console_record_head(current_line_head());
}

// The last word before a record whose file was found nowhere is marked
// OFFLINE or deleted: its drive and its own directory must be there right
// now. Otherwise the record is left alone, warned about once per drive or
// directory and counted; false then.
bool removal_confirmed() {
  char dir[FR_LOCATION_LEN + 3];
  record_directory(record_state.read_buffer, dir);
  switch (check_before_removal(dir, run_options.remove_missing_dirs != 0)) {
    case RemovalCheck::allowed:
      return true;
    case RemovalCheck::drive_unavailable:
      warn_drive_unavailable(record_state.read_buffer);
      ++run_summary.drive_unavailable;
      unchanged_verdict(LeftAlone::drive_unavailable);
      break;
    case RemovalCheck::directory_unavailable:
      // Named with its verdict; the directory's warning follows the walk.
      note_directory_unavailable(dir);
      ++run_summary.directory_unavailable;
      record_state.outcome.reason = LeftAlone::directory_unavailable;
      logged_verdict(Verdict::left_alone);
      break;
  }
  return false;
}

void offline_record() {
  if (wrap_wanted() && descriptions_differ()) {
    if (!run_options.safe_mode && isam_rewrite_var(files_datno, record_state.working_copy, rewrite_length()) != 0)
      report_write_error("Error updating record");
    ++run_summary.changed;
    ++run_summary.description;
    record_state.outcome.changes.description = true;
    record_state.outcome.stays_offline = true;
    logged_verdict(Verdict::changed);
  } else {
    unchanged_verdict();
  }
}

// Several host files of one directory have the record's name: which one is
// its file cannot be told. The verdict names the directory and their number.
void name_clash(const FileFound& found) {
  record_state.outcome.host_files = found.hosts;
  record_state.outcome.candidates.assign(1, found.dir);
}

// An OFFLINE record. With --reattach (and the record looked up), a file of
// its name in exactly one of the directories the run looks at gives it back
// that location: true, with found filled, and the record goes on as one
// whose file moved. Otherwise the record ends here as OFFLINE records do; a
// name in several directories is left OFFLINE and logged.
bool reattach_offline_record(FileFound& found) {
  RecordState& rs = record_state;
  if (!run_options.reattach || (rs.excl_flags & EXCL_NOT_LOOKED_UP)) {
    offline_record();
    return false;
  }
  switch (locate_offline_file(rs.working_copy, &found, rs.outcome.candidates, lookup_settings())) {
    case ReattachOutcome::found:
      rs.outcome.reattached = true;
      ++run_summary.reattached;
      return true;
    case ReattachOutcome::path_too_long:
      ++run_summary.path_too_long;
      logged_verdict(Verdict::path_too_long);
      return false;
    case ReattachOutcome::ambiguous:
      ++run_summary.ambiguous;
      if (found.hosts > 1) name_clash(found);
      logged_verdict(Verdict::ambiguous);
      return false;
    case ReattachOutcome::missing:
      break;
  }
  offline_record();
  return false;
}

// The report's list of the keywords a deleted record takes with it.
void note_keywords_removed(int32_t serial) {
  List existing, unused;
  keyword_lists_init(&existing, &unused);
  load_file_keywords(&existing, serial, keyword_settings().preloaded);
  for (ListNode* n = existing.head; n; n = n->next) {
    const char* keyword = static_cast<const char*>(list_node_data(n)) + KR_KEYWORD;
    record_state.outcome.keywords_removed.emplace_back(keyword, strnlen(keyword, KR_SLOT - KR_KEYWORD));
  }
  list_clear(&existing);
  list_clear(&unused);
}

void delete_missing_record() {
  if (report_active()) note_keywords_removed(get_i32(record_state.read_buffer + FR_SERIAL));
  if (!run_options.safe_mode) {
    reread_record();
    int32_t serial = get_i32(record_state.read_buffer + FR_SERIAL);
    if (isam_delete_var(files_datno) != 0)
      report_write_error("Error deleting file.");
    else
      count_keyword_outcome(delete_file_keywords(serial, keyword_settings()));  // only once the file record is gone
  }
  ++run_summary.deleted;
  logged_verdict(Verdict::deleted);
}

void offline_missing_record(uint16_t length_as_read) {
  unsigned char* loc = record_state.working_copy + FR_LOCATION;
  memcpy(loc, "OFFLINE", 8);
  if (!run_options.safe_mode) {
    reread_record();
    uint16_t length = descriptions_differ() ? rewrite_length() : length_as_read;
    if (isam_rewrite_var(files_datno, record_state.working_copy, length) != 0)
      report_write_error("Error updating record");
  }
  isam_set_current_image(files_datno, record_state.read_buffer);
  ++run_summary.offline;
  record_state.outcome.changes.location = true;
  logged_verdict(Verdict::offline);
}

void update_record(bool looked_up, const FileFound& found) {
  unsigned char* wc = record_state.working_copy;
  unsigned char* rb = record_state.read_buffer;
  if (looked_up && run_options.update_date && !(record_state.excl_flags & EXCL_DATE))
    record_date_from_dos_date(found.date, wc + FR_UPLOAD_DATE);
  if (looked_up && run_options.update_size && !(record_state.excl_flags & EXCL_SIZE) && size_fits(found))
    put_i32(wc + FR_SIZE, (int32_t)found.size);
  if (!run_options.safe_mode) {
    show_status("Updating file data");
    reread_record();
    if (isam_rewrite_var(files_datno, wc, rewrite_length()) != 0) report_write_error("Error updating record");
  }
  isam_set_current_image(files_datno, rb);

  // The columns show what the rewrite stores.
  RecordChanges& changes = record_state.outcome.changes;
  changes.date = memcmp(wc + FR_UPLOAD_DATE, rb + FR_UPLOAD_DATE, 4) != 0;
  changes.size = get_i32(wc + FR_SIZE) != get_i32(rb + FR_SIZE);
  changes.short_description = strncmp(reinterpret_cast<char*>(wc + FR_SHORT_DESCRIPTION),
                                      reinterpret_cast<char*>(rb + FR_SHORT_DESCRIPTION), FR_SHORT_DESCRIPTION_LEN) != 0;
  run_summary.new_date += changes.date;
  run_summary.new_size += changes.size;
  run_summary.new_location += changes.location;
  run_summary.keywords += changes.keywords;
  run_summary.diz += changes.diz;
  run_summary.description += description_mark(changes);
  if (changes.location) {
    char dir[FR_LOCATION_LEN + 1] = {};
    memcpy(dir, wc + FR_LOCATION, FR_LOCATION_LEN);
    record_state.outcome.new_location = dir;
  }
  ++run_summary.changed;
  logged_verdict(Verdict::changed);
}

// A record that cannot be read whole is shown and logged, never rewritten.
void unreadable_record(int16_t code) {
  build_line_head(record_state.read_buffer);
  console_record_head(line_head);
  record_state.outcome.verdict = Verdict::unreadable;
  record_state.outcome.read_error = code;
  char text[64];
  verdict_text(record_state.outcome, "", 0, text, sizeof text);
  char line[sizeof line_head + 64];
  snprintf(line, sizeof line, "%s%s", line_head, text);
  console_record_end("NOT CHANGED - CAN'T READ RECORD", line);
  log_printf("%s\n", line);
  ++run_summary.unreadable;
}

// The set of a subject gave a record again: its index is damaged.
void warn_walk_repeats(int16_t area, int16_t subject, const unsigned char* name) {
  char text[kNameBytes + 1];
  std::memcpy(text, name, kNameBytes);
  text[kNameBytes] = 0;
  std::string shown = visible_text(text);
  console_printf("\nThe index of FILES leads back to %s: the rest of area %i, subject %i is left as it is.\n",
                 shown.c_str(), area, subject);
  log_printf("The index of FILES leads back to %s: the rest of area %i, subject %i is left as it is.\n",
             shown.c_str(), area, subject);
}

// The record's report object, once its fate is known: a record whose write
// failed (or whose update was abandoned) counts among the failed writes.
void report_current_record() {
  if (!report_active()) return;
  RecordOutcome& outcome = record_state.outcome;
  outcome.failed = run_summary.record_write_failed || run_summary.record_failure_counted;
  report_record(outcome, record_state.read_buffer, record_state.working_copy, run_options.report_all != 0);
}

}  // namespace

void verify_record(DirectoryListState& list) {
  if (interrupt_requested) std::exit(EXIT_INTERRUPTED);
  walk_record_started();
  ++run_summary.verified;

  RecordState& rs = record_state;
  rs.moved_flag = false;
  rs.diz_applied = false;
  rs.excl_flags = 0;
  rs.line_count = 0;
  rs.zip_summary[0] = 0;
  keywords_changed = 0;
  rs.outcome = RecordOutcome();
  memset(rs.working_copy, 0, FR_BUFFER);
  memset(rs.read_buffer + FR_FIXED, 0, FR_BUFFER - FR_FIXED);

  uint16_t length = isam_var_length(files_datno);
  int16_t rc = isam_read_var(files_datno, rs.read_buffer, FR_BUFFER);
  if (rc == 0 && length > FR_FIXED && strnlen(description_of(rs.read_buffer), FR_DESCRIPTION_MAX) >= FR_DESCRIPTION_MAX)
    rc = 153;  // no terminator inside the buffer: the text would run past it
  if (rc != 0 || length < FR_FIXED) {
    unreadable_record(rc ? rc : isam_error);
    return;
  }
  upper_field(rs.read_buffer + FR_LOCATION, FR_LOCATION_LEN);
  memcpy(rs.working_copy, rs.read_buffer, length);

  bool line_failed = false;
  rs.excl_flags = find_exclusions(rs.read_buffer, exclude_settings(), line_failed);
  if (line_failed) std::exit(EXIT_EXCLUDE_FILE_FAILED);  // before the record is worked on

  if (wrap_wanted())
    reformat_description(description_of(rs.working_copy), FR_DESCRIPTION_MAX, description_of(rs.read_buffer),
                         &rs.line_count, run_options.filter_high_ascii != 0);

  // Off a terminal the head is shown only with a logged verdict.
  console_record_head(console_on_terminal() ? current_line_head() : "");

  FileFound found;
  memset(&found, 0, sizeof found);
  LocateOutcome outcome;
  if (strncmp(reinterpret_cast<char*>(rs.read_buffer + FR_LOCATION), "OFFLINE", FR_LOCATION_LEN) == 0) {
    if (!reattach_offline_record(found)) return;
    outcome = LocateOutcome::moved;  // its file is back: on as for a file found in another directory
  } else {
    outcome = locate_file(rs.working_copy, rs.excl_flags, &found, lookup_settings());
    // A file the list may have missed is looked for once more in a list
    // built anew before its record is marked OFFLINE or deleted.
    if (outcome == LocateOutcome::missing && refresh_stale_directory_list(list, lookup_settings())) {
      console_record_head(console_on_terminal() ? current_line_head() : "");
      outcome = locate_file(rs.working_copy, rs.excl_flags, &found, lookup_settings());
    }
    end_on_list_failure(list.failure);
  }
  switch (outcome) {
    case LocateOutcome::in_place:
    case LocateOutcome::not_looked_up:
      break;
    case LocateOutcome::drive_unavailable:
      // Left exactly as it is, description and keywords included, as the
      // warning tells the sysop.
      if (char dir[FR_LOCATION_LEN + 3]; record_directory(rs.read_buffer, dir))
        warn_drive_unavailable(rs.read_buffer);
      else
        warn_location_without_drive(rs.read_buffer, current_line_head());
      ++run_summary.drive_unavailable;
      unchanged_verdict(LeftAlone::drive_unavailable);
      return;
    case LocateOutcome::moved:
      rs.moved_flag = true;
      break;
    case LocateOutcome::path_too_long:
      ++run_summary.path_too_long;
      logged_verdict(Verdict::path_too_long);
      return;
    case LocateOutcome::ambiguous:
      ++run_summary.name_ambiguous;
      name_clash(found);
      logged_verdict(Verdict::ambiguous);
      return;
    case LocateOutcome::missing:
      if (!removal_confirmed()) return;
      if (run_options.offline_missing)
        offline_missing_record(length);
      else
        delete_missing_record();
      return;
  }
  bool looked_up = outcome == LocateOutcome::in_place || outcome == LocateOutcome::moved;
  if (looked_up && run_options.update_size && !(rs.excl_flags & EXCL_SIZE) && !size_fits(found)) {
    char dir[FR_LOCATION_LEN + 3];
    record_directory(rs.working_copy, dir);
    warn_size_too_large(dir, found.name, found.size, current_line_head());
  }

  description_steps();

  move_current_directory_to_front();

  RecordChanges& changes = rs.outcome.changes;
  changes.keywords = keywords_changed != 0;
  changes.location = rs.moved_flag;
  changes.diz = rs.diz_applied;
  changes.description = (wrap_wanted() || (run_options.extract_diz && !(rs.excl_flags & EXCL_DIZ))) &&
                        descriptions_differ();
  changes.date = looked_up && run_options.update_date && !(rs.excl_flags & EXCL_DATE) &&
                 !record_date_equals_dos_date(rs.read_buffer + FR_UPLOAD_DATE, found.date);
  changes.size = looked_up && run_options.update_size && !(rs.excl_flags & EXCL_SIZE) && size_fits(found) &&
                 get_i32(rs.read_buffer + FR_SIZE) != (int32_t)found.size;
  if (!record_needs_update(changes)) {
    unchanged_verdict();
    return;
  }
  update_record(looked_up, found);
}

void verify_area(int16_t area, DirectoryListState& list) {
  list_goto(&subject_list, 0);
  for (int16_t* subject = (int16_t*)list_next(&subject_list, nullptr); subject;
       subject = (int16_t*)list_next(&subject_list, nullptr)) {
    console_heading("\nArea: %3i    Subject: %3i\n", area, *subject);
    log_printf("\nArea: %3i    Subject: %3i\n", area, *subject);
    unsigned char prefix[4];
    put_i16(prefix, *subject);
    put_i16(prefix + 2, area);
    int16_t rc = isam_first_in_set(sub_idx(), prefix, record_state.read_buffer, 4, FR_BUFFER);
    unsigned char name[kNameBytes];
    while (rc == 0) {
      std::memcpy(name, record_state.read_buffer + FR_NAME, sizeof name);
      // one record's whole update is kept or abandoned as one
      isam_record_begin();
      summary_record_begin();
      line_head[0] = 0;
      verify_record(list);
      end_record_update(line_head);
      report_current_record();
      // A log that no longer takes its lines: the record just done is
      // committed, and nothing more is written unlogged.
      if (!log_flush()) {
        commit_filebase();
        log_check_or_exit();
      }
      rc = isam_next_in_set(sub_idx(), record_state.read_buffer, FR_BUFFER);
      // The set delivers names in ascending order; a record met again (a
      // damaged index) ends the subject rather than the walk going round.
      if (rc == 0 && std::memcmp(record_state.read_buffer + FR_NAME, name, sizeof name) <= 0) {
        warn_walk_repeats(area, *subject, name);
        break;
      }
    }
    if (!run_options.keep_info && !run_options.preload_dirs) release_loaded_directories();
  }
}

void verify_areas(const std::vector<AreaPlan>& plan, DirectoryListState& list) {
  for (const AreaPlan& p : plan) {
    // All of an area's subjects: only those that hold records are walked.
    const std::vector<int16_t> subjects =
        p.subjects.empty() ? subjects_with_records(p.area, p.subject_count, record_state.read_buffer) : p.subjects;
    list_clear(&subject_list);
    for (int16_t subject : subjects)
      if (!list_append(&subject_list, &subject)) out_of_memory_exit();
    summary_area_begin(p.area);
    verify_area(p.area, list);
    summary_area_end();
  }
  warn_directories_unavailable();
  commit_filebase();
}
