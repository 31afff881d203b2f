// What the driver decided for one file record: the verdict, the parts of
// the record that change, and why a record is left alone. Computed once per
// record; the log line and the report object are both made from it, so
// they cannot disagree.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class Verdict : uint8_t {
  not_changed,    // nothing to do (not logged)
  changed,        // rewritten ("CHANGED")
  offline,        // marked OFFLINE ("FILE OFFLINE")
  deleted,        // deleted with its keywords ("FILE DELETED")
  path_too_long,  // found in a directory too long for the record
  left_alone,     // not changed for a reason (LeftAlone), shown with a warning
  ambiguous,      // an OFFLINE record's name is in several directories, or several host
                  // files of one directory have the record's name
  unreadable,     // the record could not be read whole
  added,          // an import's file given its record ("ADDED")
  refused,        // an import's file refused a record ("NOT ADDED")
};

enum class LeftAlone : uint8_t { none, drive_unavailable, directory_unavailable };

// The parts of a record that its update changes, each decided once: the
// first five decide whether the record is rewritten, and the rewrite and
// the verdict's columns follow them.
struct RecordChanges {
  bool keywords = false;           // keyword records changed (KEYS)
  bool location = false;           // found in another directory (LOC)
  bool description = false;        // reformatted or taken from FILE_ID.DIZ
  bool date = false;               // new upload date: the file's date, as stored, differs
  bool size = false;               // new size: the file's size differs
  bool short_description = false;  // new short description (from FILE_ID.DIZ)
  bool diz = false;                // description and keywords from FILE_ID.DIZ (DIZ)
};

// The DESC mark: the description changed other than from FILE_ID.DIZ
// (reformatted, filtered, or given the archive's summary line), so that
// every CHANGED line carries at least one mark.
inline bool description_mark(const RecordChanges& c) { return c.description && !c.diz; }

struct RecordOutcome {
  Verdict verdict = Verdict::not_changed;
  LeftAlone reason = LeftAlone::none;
  RecordChanges changes;
  bool stays_offline = false;  // an OFFLINE record rewritten for its description only
  bool reattached = false;     // an OFFLINE record given back its file's directory
  bool purged = false;         // an OFFLINE record deleted by --purge-offline
  bool was_offline = false;    // the record read OFFLINE (an ambiguous name leaves it so)
  int16_t read_error = 0;      // the store's code for an unreadable record
  const char* write_error = "";  // a refused rewrite or delete, shown before the verdict
  bool failed = false;         // a write of the record (or its group's commit) failed: nothing of it stands
  // Filled only while a report is written:
  std::vector<std::string> keywords_added;
  std::vector<std::string> keywords_removed;
  std::vector<std::string> candidates;  // the directories of an ambiguous name
  unsigned host_files = 0;  // an ambiguous name: the host files of one directory that have it
  std::string new_location;  // a CHANGED ... LOC record: the directory it names now
};

// Whether the record is to be rewritten: any of the deciding changes.
bool record_needs_update(const RecordChanges& changes);

// A keyword update or delete of the record: a change is its KEYS column, a
// refused write makes the record failed.
void note_keyword_outcome(RecordOutcome& outcome, bool changed, bool write_failed);

// The verdict text of the status field and the log line (after line_head):
// "CHANGED" with its columns, "FILE OFFLINE", "FILE DELETED", "NOT CHANGED -
// PATH TOO LONG", ...; new_date_text is the new upload date as MM/DD/YY and
// new_size the new size, read when their columns changed.
void verdict_text(const RecordOutcome& outcome, const char* new_date_text, long new_size, char* out, size_t size);

// What follows the verdict text on the line: " -> <directory>" for a
// record found in another directory, " in <directory>" for a name that
// several host files there have; "" otherwise.
std::string verdict_tail(const RecordOutcome& outcome);

// The verdict as one stable lower-case word or phrase for the report
// ("changed", "offline", "deleted", "path too long", "left alone",
// "ambiguous", "unreadable", "update failed", "not changed").
const char* verdict_word(const RecordOutcome& outcome);

// Why a record was left alone ("drive unavailable", "directory
// unavailable"), or "" when it was not.
const char* left_alone_word(LeftAlone reason);
