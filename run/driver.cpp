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
#include "os/ascii.h"
#include "run/area_subjects.h"
#include "run/dates.h"
#include "run/description_steps.h"
#include "run/exit_codes.h"
#include "run/filebase_guard.h"
#include "run/record_outcome.h"
#include "run/record_state.h"
#include "run/record_warnings.h"
#include "run/run_log.h"
#include "run/run_report.h"
#include "run/run_settings.h"
#include "run/run_summary.h"
#include "run/startup.h"
#include "run/walk_interrupt.h"
#include "store/filebase_schema.h"
#include "store/isam.h"
#include "store/isam_txn.h"
#include "support/console.h"

namespace {

// The name field's bytes, all of them part of the walk's key.
const size_t kNameBytes = 13;

char* description_of(unsigned char* record) { return reinterpret_cast<char*>(record + FR_FIXED); }

// Length of the description including its NUL, bounded by the buffer.
unsigned description_size(const unsigned char* record) {
  return (unsigned)strnlen(reinterpret_cast<const char*>(record + FR_FIXED), FR_DESCRIPTION_MAX - 1) + 1;
}

bool descriptions_differ(RecordState& rs) {
  return strcmp(description_of(rs.working_copy), description_of(rs.read_buffer)) != 0;
}

// Upper-cases the letters a-z of a NUL-terminated field of at most len bytes.
void upper_field(unsigned char* p, unsigned len) {
  for (unsigned i = 0; i < len && p[i]; i++)
    p[i] = (unsigned char)ascii_upper((char)p[i]);
}

// A record's 32-bit size field holds the file's size (files over 4 GiB do not fit).
bool size_fits(const FileFound& found) { return found.size <= 0xFFFFFFFFull; }

// Length of a rewrite from working_copy: fixed part, description, NUL.
uint16_t rewrite_length(const RecordState& rs) { return (uint16_t)(FR_FIXED + description_size(rs.working_copy)); }

// Re-reads the current record into read_buffer: the image the store rebuilds
// the old keys from right before a rewrite or delete.
int16_t reread_record(RecordState& rs) { return isam_read_var(files_datno, rs.read_buffer, FR_BUFFER); }

void build_line_head(RecordState& rs) {
  const unsigned char* record = rs.read_buffer;
  char name[13];
  memcpy(name, record + FR_NAME, 12);
  name[12] = 0;
  long size = get_i32(record + FR_SIZE);
  snprintf(rs.line_head, sizeof rs.line_head, "%-12s  %9li  %s  ", visible_text(name).c_str(), size,
           record_date_to_text(record + FR_UPLOAD_DATE).c_str());
}

// line_head of the current record, formatted on first use: a record that
// ends "NOT CHANGED" off a terminal is never shown nor logged, so most
// records of a nightly run never need it. Every record that writes ends
// with a logged verdict, which formats it before the update is committed.
const char* current_line_head(RecordState& rs) {
  if (rs.line_head[0] == 0) build_line_head(rs);
  return rs.line_head;
}

// Reports a failed rewrite or delete on the record's line and marks the
// record failed. On a terminal the status field is emptied first and
// forgotten afterwards, so that the verdict follows the error text instead
// of overwriting it; elsewhere the text goes into the record's one line
// with its verdict.
void report_write_error(RecordState& rs, const char* text) {
  if (console_on_terminal()) {
    show_status("");
    console_printf("%s", text);
    status_reset();
  }
  rs.outcome.write_error = text;
  rs.outcome.failed = true;
}

// Ends a record whose verdict is logged: status, newline, log line, all
// from the record's outcome. A write error of the record stands in front of
// the verdict in the log as on the screen, so the log never shows a failed
// write as done.
void logged_verdict(RecordState& rs, Verdict verdict) {
  RecordOutcome& outcome = rs.outcome;
  outcome.verdict = verdict;
  const unsigned char* wc = rs.working_copy;
  char text[64];
  verdict_text(outcome, outcome.changes.date ? record_date_to_text(wc + FR_UPLOAD_DATE).c_str() : "",
               (long)get_i32(wc + FR_SIZE), text, sizeof text);
  std::string tail = visible_text(verdict_tail(outcome).c_str());
  char line[sizeof rs.line_head + 192];
  snprintf(line, sizeof line, "%s%s%s%s", current_line_head(rs), outcome.write_error, text, tail.c_str());
  console_record_end(text, line, tail.c_str());
  log_printf("%s\n", line);
}

// Ends a record that is not changed: status only, nothing logged.
void unchanged_verdict(RecordState& rs, LeftAlone reason = LeftAlone::none) {
  rs.outcome.verdict = reason == LeftAlone::none ? Verdict::not_changed : Verdict::left_alone;
  rs.outcome.reason = reason;
  show_status("NOT CHANGED");
}

// An unavailable drive never makes a file look missing; warn once per drive.
void warn_drive_unavailable(Walk& walk) {
  RecordState& rs = walk.record;
  char letter = ascii_upper((char)rs.read_buffer[FR_LOCATION]);
  if (letter < 'A' || letter > 'Z' || walk.drive_warned[letter - 'A']) return;
  walk.drive_warned[letter - 'A'] = true;
  console_printf("\nDrive %c: is not available (not mapped in V_DRIVES, or its root cannot be read); "
                 "its records are left unchanged.\n",
                 letter);
  log_printf("Drive %c: is not available; its records are left unchanged.\n", letter);
  console_record_head(current_line_head(rs));
}

// The last word before a record whose file was found nowhere is marked
// OFFLINE or deleted: its drive and its own directory must be there right
// now. Otherwise the record is left alone, warned about once per drive or
// directory; false then.
bool removal_confirmed(Walk& walk) {
  RecordState& rs = walk.record;
  char dir[FR_LOCATION_LEN + 3];
  record_directory(rs.read_buffer, dir);
  switch (check_before_removal(dir, walk.settings.remove_missing_dirs)) {
    case RemovalCheck::allowed:
      return true;
    case RemovalCheck::drive_unavailable:
      warn_drive_unavailable(walk);
      unchanged_verdict(rs, LeftAlone::drive_unavailable);
      break;
    case RemovalCheck::directory_unavailable:
      // Named with its verdict; the directory's warning follows the walk.
      note_directory_unavailable(walk.warnings, dir);
      rs.outcome.reason = LeftAlone::directory_unavailable;
      logged_verdict(rs, Verdict::left_alone);
      break;
  }
  return false;
}

void delete_missing_record(RecordState& rs, const RunSettings& settings);

void offline_record(RecordState& rs, const RunSettings& settings) {
  if (rs.wants.purge) {
    // --purge-offline: it goes as a missing file's record does under /o,
    // keywords and all.
    rs.outcome.purged = true;
    delete_missing_record(rs, settings);
    return;
  }
  if (rs.wants.wrap && descriptions_differ(rs)) {
    if (!settings.safe_mode && isam_rewrite_var(files_datno, rs.working_copy, rewrite_length(rs)) != 0)
      report_write_error(rs, "Error updating record");
    rs.outcome.changes.description = true;
    rs.outcome.stays_offline = true;
    logged_verdict(rs, Verdict::changed);
  } else {
    unchanged_verdict(rs);
  }
}

// Several host files of one directory have the record's name: which one is
// its file cannot be told. The verdict names the directory and their number.
void name_clash(RecordState& rs, const FileFound& found) {
  rs.outcome.host_files = found.hosts;
  rs.outcome.candidates.assign(1, found.dir);
}

// An OFFLINE record. With --reattach (and the record looked up), a file of
// its name in exactly one of the directories the run looks at gives it back
// that location: true, with found filled, and the record goes on as one
// whose file moved. Otherwise the record ends here as OFFLINE records do; a
// name in several directories is left OFFLINE and logged.
bool reattach_offline_record(RecordState& rs, const RunSettings& settings, FileFound& found) {
  rs.outcome.was_offline = true;
  if (!settings.reattach || (rs.excl_flags & EXCL_NOT_LOOKED_UP)) {
    offline_record(rs, settings);
    return false;
  }
  switch (locate_offline_file(rs.working_copy, &found, rs.outcome.candidates, settings.lookup)) {
    case ReattachOutcome::found:
      rs.outcome.reattached = true;
      return true;
    case ReattachOutcome::path_too_long:
      logged_verdict(rs, Verdict::path_too_long);
      return false;
    case ReattachOutcome::ambiguous:
      if (found.hosts > 1) name_clash(rs, found);
      logged_verdict(rs, Verdict::ambiguous);
      return false;
    case ReattachOutcome::missing:
      break;
  }
  offline_record(rs, settings);
  return false;
}

// The report's list of the keywords a deleted record takes with it.
void note_keywords_removed(RecordState& rs, const KeywordSettings& settings, int32_t serial) {
  List existing, unused;
  keyword_lists_init(&existing, &unused);
  load_file_keywords(&existing, serial, settings.preloaded);
  for (ListNode* n = existing.head; n; n = n->next) {
    const char* keyword = static_cast<const char*>(list_node_data(n)) + KR_KEYWORD;
    rs.outcome.keywords_removed.emplace_back(keyword, strnlen(keyword, KR_SLOT - KR_KEYWORD));
  }
  list_clear(&existing);
  list_clear(&unused);
}

void delete_missing_record(RecordState& rs, const RunSettings& settings) {
  if (report_active()) note_keywords_removed(rs, settings.keywords, get_i32(rs.read_buffer + FR_SERIAL));
  if (!settings.safe_mode) {
    reread_record(rs);
    int32_t serial = get_i32(rs.read_buffer + FR_SERIAL);
    if (isam_delete_var(files_datno) != 0) {
      report_write_error(rs, "Error deleting file.");
    } else {
      // only once the file record is gone
      KeywordOutcome removed = delete_file_keywords(serial, settings.keywords);
      note_keyword_outcome(rs.outcome, removed.changed, removed.write_failed);
    }
  }
  logged_verdict(rs, Verdict::deleted);
}

void offline_missing_record(RecordState& rs, const RunSettings& settings, uint16_t length_as_read) {
  unsigned char* loc = rs.working_copy + FR_LOCATION;
  memcpy(loc, "OFFLINE", 8);
  if (!settings.safe_mode) {
    reread_record(rs);
    uint16_t length = descriptions_differ(rs) ? rewrite_length(rs) : length_as_read;
    if (isam_rewrite_var(files_datno, rs.working_copy, length) != 0) report_write_error(rs, "Error updating record");
  }
  isam_set_current_image(files_datno, rs.read_buffer);
  rs.outcome.changes.location = true;
  logged_verdict(rs, Verdict::offline);
}

// The date and size the record takes from its file, decided once: into
// working_copy when wanted, and a change when what is stored then differs.
// They decide the rewrite and show in the verdict's columns alike.
void take_from_file(RecordState& rs, bool looked_up, const FileFound& found) {
  unsigned char* wc = rs.working_copy;
  const unsigned char* rb = rs.read_buffer;
  RecordChanges& changes = rs.outcome.changes;
  if (looked_up && rs.wants.date) {
    record_date_from_dos_date(found.date, wc + FR_UPLOAD_DATE);
    changes.date = memcmp(wc + FR_UPLOAD_DATE, rb + FR_UPLOAD_DATE, 4) != 0;
  }
  if (looked_up && rs.wants.size && size_fits(found)) {
    put_i32(wc + FR_SIZE, (int32_t)found.size);
    changes.size = get_i32(wc + FR_SIZE) != get_i32(rb + FR_SIZE);
  }
}

void update_record(RecordState& rs, const RunSettings& settings) {
  unsigned char* wc = rs.working_copy;
  unsigned char* rb = rs.read_buffer;
  if (!settings.safe_mode) {
    show_status("Updating file data");
    reread_record(rs);
    if (isam_rewrite_var(files_datno, wc, rewrite_length(rs)) != 0) report_write_error(rs, "Error updating record");
  }
  isam_set_current_image(files_datno, rb);

  RecordChanges& changes = rs.outcome.changes;
  changes.short_description = strncmp(reinterpret_cast<char*>(wc + FR_SHORT_DESCRIPTION),
                                      reinterpret_cast<char*>(rb + FR_SHORT_DESCRIPTION), FR_SHORT_DESCRIPTION_LEN) != 0;
  if (changes.location) {
    char dir[FR_LOCATION_LEN + 1] = {};
    memcpy(dir, wc + FR_LOCATION, FR_LOCATION_LEN);
    rs.outcome.new_location = dir;
  }
  logged_verdict(rs, Verdict::changed);
}

// A record that cannot be read whole is shown and logged, never rewritten.
void unreadable_record(RecordState& rs, int16_t code) {
  build_line_head(rs);
  console_record_head(rs.line_head);
  rs.outcome.verdict = Verdict::unreadable;
  rs.outcome.read_error = code;
  char text[64];
  verdict_text(rs.outcome, "", 0, text, sizeof text);
  char line[sizeof rs.line_head + 64];
  snprintf(line, sizeof line, "%s%s", rs.line_head, text);
  console_record_end("NOT CHANGED - CAN'T READ RECORD", line);
  log_printf("%s\n", line);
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

}  // namespace

void verify_record(Walk& walk) {
  if (interrupt_requested) std::exit(EXIT_INTERRUPTED);
  walk_record_started();

  RecordState& rs = walk.record;
  record_state_clear(rs);

  uint16_t length = isam_var_length(files_datno);
  int16_t rc = isam_read_var(files_datno, rs.read_buffer, FR_BUFFER);
  if (rc == 0 && length > FR_FIXED && strnlen(description_of(rs.read_buffer), FR_DESCRIPTION_MAX) >= FR_DESCRIPTION_MAX)
    rc = 153;  // no terminator inside the buffer: the text would run past it
  if (rc != 0 || length < FR_FIXED) {
    unreadable_record(rs, rc ? rc : isam_error);
    return;
  }
  upper_field(rs.read_buffer + FR_LOCATION, FR_LOCATION_LEN);
  memcpy(rs.working_copy, rs.read_buffer, length);

  bool line_failed = false;
  rs.excl_flags = find_exclusions(walk.exclude, rs.read_buffer, walk.settings.exclude, line_failed);
  if (line_failed) std::exit(EXIT_EXCLUDE_FILE_FAILED);  // before the record is worked on
  rs.wants = record_wants(walk.settings, rs.excl_flags);

  if (rs.wants.wrap)
    reformat_description(description_of(rs.working_copy), FR_DESCRIPTION_MAX, description_of(rs.read_buffer),
                         &rs.line_count, walk.settings.filter_high_ascii);

  // Off a terminal the head is shown only with a logged verdict.
  console_record_head(console_on_terminal() ? current_line_head(rs) : "");

  FileFound found;
  memset(&found, 0, sizeof found);
  LocateOutcome outcome;
  if (strncmp(reinterpret_cast<char*>(rs.read_buffer + FR_LOCATION), "OFFLINE", FR_LOCATION_LEN) == 0) {
    if (!reattach_offline_record(rs, walk.settings, found)) return;
    outcome = LocateOutcome::moved;  // its file is back: on as for a file found in another directory
  } else {
    outcome = locate_file(rs.working_copy, rs.excl_flags, &found, walk.settings.lookup);
    // A file the list may have missed is looked for once more in a list
    // built anew before its record is marked OFFLINE or deleted.
    if (outcome == LocateOutcome::missing && refresh_stale_directory_list(walk.list, walk.settings.lookup)) {
      console_record_head(console_on_terminal() ? current_line_head(rs) : "");
      outcome = locate_file(rs.working_copy, rs.excl_flags, &found, walk.settings.lookup);
    }
    end_on_list_failure(walk.list.failure);
  }
  switch (outcome) {
    case LocateOutcome::in_place:
    case LocateOutcome::not_looked_up:
      break;
    case LocateOutcome::drive_unavailable:
      // Left exactly as it is, description and keywords included, as the
      // warning tells the sysop.
      if (char dir[FR_LOCATION_LEN + 3]; record_directory(rs.read_buffer, dir))
        warn_drive_unavailable(walk);
      else
        warn_location_without_drive(walk.warnings, rs.read_buffer, current_line_head(rs));
      unchanged_verdict(rs, LeftAlone::drive_unavailable);
      return;
    case LocateOutcome::moved:
      rs.outcome.changes.location = true;
      break;
    case LocateOutcome::path_too_long:
      logged_verdict(rs, Verdict::path_too_long);
      return;
    case LocateOutcome::ambiguous:
      name_clash(rs, found);
      logged_verdict(rs, Verdict::ambiguous);
      return;
    case LocateOutcome::missing:
      if (!removal_confirmed(walk)) return;
      if (walk.settings.offline_missing)
        offline_missing_record(rs, walk.settings, length);
      else
        delete_missing_record(rs, walk.settings);
      return;
  }
  bool looked_up = outcome == LocateOutcome::in_place || outcome == LocateOutcome::moved;
  if (looked_up && rs.wants.size && !size_fits(found)) {
    char dir[FR_LOCATION_LEN + 3];
    record_directory(rs.working_copy, dir);
    warn_size_too_large(dir, found.name, found.size, current_line_head(rs));
  }
  take_from_file(rs, looked_up, found);

  description_steps(rs, walk.settings);

  move_current_directory_to_front();

  RecordChanges& changes = rs.outcome.changes;
  changes.description = (rs.wants.wrap || rs.wants.diz) && descriptions_differ(rs);
  if (!record_needs_update(changes)) {
    unchanged_verdict(rs);
    return;
  }
  update_record(rs, walk.settings);
}

void verify_area(int16_t area, const std::vector<int16_t>& subjects, Walk& walk) {
  RecordState& rs = walk.record;
  for (int16_t subject : subjects) {
    console_heading("\nArea: %3i    Subject: %3i\n", area, subject);
    log_printf("\nArea: %3i    Subject: %3i\n", area, subject);
    unsigned char prefix[4];
    put_i16(prefix, subject);
    put_i16(prefix + 2, area);
    int16_t rc = isam_first_in_set(sub_idx(), prefix, rs.read_buffer, 4, FR_BUFFER);
    unsigned char name[kNameBytes];
    while (rc == 0) {
      std::memcpy(name, rs.read_buffer + FR_NAME, sizeof name);
      // one record's whole update is kept or abandoned as one
      isam_record_begin();
      rs.line_head[0] = 0;
      verify_record(walk);
      end_record_update(rs.line_head, rs.outcome);  // counts the record from its outcome
      if (report_active()) report_record(rs.outcome, rs.read_buffer, rs.working_copy, walk.settings.report_all);
      // A log that no longer takes its lines: the record just done is
      // committed, and nothing more is written unlogged.
      if (!log_flush()) {
        commit_filebase();
        log_check_or_exit();
      }
      rc = isam_next_in_set(sub_idx(), rs.read_buffer, FR_BUFFER);
      // The set delivers names in ascending order; a record met again (a
      // damaged index) ends the subject rather than the walk going round.
      if (rc == 0 && std::memcmp(rs.read_buffer + FR_NAME, name, sizeof name) <= 0) {
        warn_walk_repeats(area, subject, name);
        break;
      }
    }
    if (!walk.settings.keep_directories) release_loaded_directories();
  }
}

void verify_areas(const std::vector<AreaPlan>& plan, const RunSettings& settings, DirectoryListState& list,
                  ExcludeTable& exclude) {
  // Its read_buffer is the store's image of FILES' current record until the
  // walk is over; nothing reads that image after it.
  Walk walk{settings, RecordState(), list, exclude, {}, WalkWarnings()};
  for (const AreaPlan& p : plan) {
    // All of an area's subjects: only those that hold records are walked.
    const std::vector<int16_t> subjects =
        p.subjects.empty() ? subjects_with_records(p.area, p.subject_count, walk.record.read_buffer) : p.subjects;
    summary_area_begin(p.area);
    verify_area(p.area, subjects, walk);
  }
  warn_directories_unavailable(walk.warnings);
  commit_filebase();
}
