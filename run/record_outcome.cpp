/*
 * Turns a record's decided outcome into its texts: the status field with its fixed-width columns,
 * a tail naming a directory, and stable words for the report. record_needs_update reads only the
 * five deciding changes, so short_description or diz alone never cause a rewrite.
 * note_keyword_outcome only sets flags and never clears them, so several keyword steps can report
 * into one outcome.
 */
#include "run/record_outcome.h"

#include <cstdio>
#include <string>

bool record_needs_update(const RecordChanges& c) { return c.keywords || c.location || c.description || c.date || c.size; }

void note_keyword_outcome(RecordOutcome& outcome, bool changed, bool write_failed) {
  if (changed) outcome.changes.keywords = true;
  if (write_failed) outcome.failed = true;
}

void verdict_text(const RecordOutcome& o, const char* new_date_text, long new_size, char* out, size_t size) {
  switch (o.verdict) {
    case Verdict::changed: {
      // Blank fillers as wide as the texts they stand for keep the columns aligned.
      char date_col[9] = "        ";
      // Ten blanks match the %10li width below, and snprintf bounds each column to its buffer,
      // cutting the text rather than overrunning it.
      char size_col[16] = "          ";
      // date_col holds eight characters, the width of MM/DD/YY. A size-only change of 1234 gives
      // CHANGED, eight blanks, six blanks and 1234, then blank LOC, KEYS, DIZ and DESC fields.
      if (o.changes.date) std::snprintf(date_col, sizeof date_col, "%s", new_date_text);
      if (o.changes.size) std::snprintf(size_col, sizeof size_col, "%10li", new_size);
      std::snprintf(out, size, "CHANGED %s %s %s %s %s %s", date_col, size_col, o.changes.location ? "LOC" : "   ",
                    o.changes.keywords ? "KEYS" : "    ", o.changes.diz ? "DIZ" : "   ",
                    description_mark(o.changes) ? "DESC" : "    ");
      return;
    }
    case Verdict::offline:
      std::snprintf(out, size, "FILE OFFLINE");
      return;
    case Verdict::deleted:
      std::snprintf(out, size, "FILE DELETED");
      return;
    case Verdict::path_too_long:
      std::snprintf(out, size, "NOT CHANGED - PATH TOO LONG");
      return;
    case Verdict::ambiguous:
      // Several same-named host files in one directory take precedence over several candidate
      // directories in the message.
      if (o.host_files > 1)
        std::snprintf(out, size, "NOT CHANGED - %u HOST FILES HAVE THIS NAME", o.host_files);
      else
        std::snprintf(out, size, "NOT CHANGED - FOUND IN %u DIRECTORIES", static_cast<unsigned>(o.candidates.size()));
      return;
    case Verdict::unreadable:
      std::snprintf(out, size, "NOT CHANGED - CAN'T READ RECORD (error %i)", o.read_error);
      return;
    case Verdict::added:
      std::snprintf(out, size, "ADDED");
      return;
    case Verdict::refused:
      std::snprintf(out, size, "NOT ADDED");
      return;
    case Verdict::left_alone:
      // Any other reason, such as drive_unavailable, breaks out to plain NOT CHANGED.
      if (o.reason == LeftAlone::directory_unavailable) {
        std::snprintf(out, size, "NOT CHANGED - DIRECTORY UNAVAILABLE");
        return;
      }
      break;
    case Verdict::not_changed:
      break;
  }
  // Reached by not_changed, and by left_alone whose reason is not directory_unavailable.
  std::snprintf(out, size, "NOT CHANGED");
}

std::string verdict_tail(const RecordOutcome& o) {
  // Only a CHANGED record with its LOC column set gets the arrow, and only when new_location is
  // non-empty.
  if (o.verdict == Verdict::changed && o.changes.location && !o.new_location.empty()) return " -> " + o.new_location;
  // The first candidate is named only in the several-host-files case; several directories give no
  // tail.
  if (o.verdict == Verdict::ambiguous && o.host_files > 1 && !o.candidates.empty()) return " in " + o.candidates[0];
  return "";
}

const char* verdict_word(const RecordOutcome& o) {
  // A failed write overrides every verdict, so a record whose write failed is never reported as
  // changed or deleted.
  if (o.failed) return "update failed";
  switch (o.verdict) {
    case Verdict::changed: return "changed";
    case Verdict::offline: return "offline";
    case Verdict::deleted: return "deleted";
    case Verdict::path_too_long: return "path too long";
    case Verdict::left_alone: return "left alone";
    case Verdict::ambiguous: return "ambiguous";
    case Verdict::unreadable: return "unreadable";
    case Verdict::added: return "added";
    case Verdict::refused: return "refused";
    // not_changed breaks out so that the default word serves it, as it does any unlisted value.
    case Verdict::not_changed: break;
  }
  return "not changed";
}

const char* left_alone_word(LeftAlone reason) {
  switch (reason) {
    case LeftAlone::drive_unavailable: return "drive unavailable";
    case LeftAlone::directory_unavailable: return "directory unavailable";
    case LeftAlone::none: break;
  }
  // none, and any unlisted value, yield the empty string.
  return "";
}
