// The JSON Lines report: every object is built here.
#include "run/run_report.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "os/binary_file.h"
#include "os/dos_path.h"
#include "os/file_ops.h"
#include "os/path_failure.h"
#include "os/process.h"
#include "run/path_cause.h"
#include "store/filebase_record.h"
#include "support/console.h"

#ifndef ZAN_VERSION
// ZAN_VERSION can be defined by the build. Otherwise the summary object's "version" key gets this
// value.
#define ZAN_VERSION "2.0"
#endif

namespace {

using Json = nlohmann::ordered_json;

// The run began when the program did.
const std::time_t run_start = std::time(nullptr);

// Shared state of one report. It is set up by report_open, filled by append_line and ended by
// report_finish or remove_unfinished. active turns true only once the temporary file exists, and
// turns false after the rename or the removal.
struct Report {
  bool active = false;
  std::string path;      // as given
  std::string temp;      // path + ".tmp"
  BinFile file;
  std::string pending;   // objects not yet written
  // Each argument is kept as code points at open time, so the summary object can name the command
  // line at the end.
  Json command_line = Json::array();
  Json v_parms;          // null when V_PARMS is not set
};

// The report of the run: the exit handler removes it when unfinished.
Report report;

// Lines are written in blocks of about this size.
const size_t kBlock = 64 * 1024;

// Record texts are CP437 bytes; each byte goes into the JSON text as the
// code point of the same value (0x80-0xFF as U+0080-U+00FF), as zanfb's
// dump has them.
std::string code_points(const char* bytes, size_t max) {
  // Copying stops at max bytes or at the first NUL. Callers pass std::string::npos for
  // NUL-terminated text, so only the NUL ends it there.
  std::string out;
  for (size_t i = 0; i < max && bytes[i]; i++) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // A byte of 0x80 or more becomes a two-byte UTF-8 sequence. For example, 0xE9 gives 0xC0|3 =
      // 0xC3, then 0x80|0x29 = 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// A fixed-width field with no NUL is cut at len bytes.
std::string field_text(const unsigned char* record, unsigned offset, unsigned len) {
  return code_points(reinterpret_cast<const char*>(record + offset), len);
}

// The upload date (a big-endian Julian day number) as YYYY-MM-DD.
std::string iso_date(const unsigned char* upload_date) {
  // The first byte is the most significant. For example, day 2451545 runs through the steps below
  // as n=68, i=99, j=11, giving 2000-01-01.
  long jd = (long)((uint32_t)upload_date[0] << 24 | (uint32_t)upload_date[1] << 16 | (uint32_t)upload_date[2] << 8 |
                   (uint32_t)upload_date[3]);
  // Julian day number to the Gregorian calendar.
  long l = jd + 68569;
  long n = 4 * l / 146097;
  l = l - (146097 * n + 3) / 4;
  long i = 4000 * (l + 1) / 1461001;
  l = l - 1461 * i / 4 + 31;
  long j = 80 * l / 2447;
  long day = l - 2447 * j / 80;
  l = j / 11;
  long month = j + 2 - 12 * l;
  long year = 100 * (n - 49) + i + l;
  char text[80];
  std::snprintf(text, sizeof text, "%04ld-%02ld-%02ld", year, month, day);
  return text;
}

// Local time as ISO 8601 with its offset from UTC (2026-12-14T01:02:03+01:00).
std::string iso_time(std::time_t when) {
  // localtime's result is copied at once, before strftime runs. If localtime fails, the time key
  // holds an empty string.
  const std::tm* local = std::localtime(&when);
  if (!local) return "";
  std::tm tm = *local;
  char text[40];
  char zone[8];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
  std::strftime(zone, sizeof zone, "%z", &tm);  // +hhmm
  std::string out = text;
  // %z gives "+0100", which becomes "+01:00". If strftime gives anything other than five
  // characters, the offset is left off.
  if (std::strlen(zone) == 5) out += std::string(zone, 3) + ":" + (zone + 3);
  return out;
}

// ordered_json keeps the order of insertion, so "before" always comes ahead of "after". A deleted
// record passes null as after.
Json before_after(Json before, Json after) {
  Json pair;
  pair["before"] = std::move(before);
  pair["after"] = std::move(after);
  return pair;
}

Json text_list(const std::vector<std::string>& texts) {
  Json list = Json::array();
  for (const std::string& t : texts) list.push_back(code_points(t.c_str(), t.size()));
  return list;
}

// The verdict a failed record was on its way to.
const char* attempted_word(const RecordOutcome& outcome) {
  // A copy with failed cleared lets verdict_word name the verdict the record would have had. The
  // outcome itself is not changed.
  RecordOutcome as_if = outcome;
  as_if.failed = false;
  return verdict_word(as_if);
}

Json record_object(const RecordOutcome& o, const unsigned char* before, const unsigned char* after) {
  Json j;
  j["type"] = "record";
  j["area"] = get_i16(before + FR_AREA);
  j["subject"] = get_i16(before + FR_SUBJECT);
  j["serial"] = get_i32(before + FR_SERIAL);
  j["name"] = field_text(before, FR_NAME, 13);
  j["verdict"] = verdict_word(o);
  if (o.failed) j["attempted"] = attempted_word(o);
  if (o.verdict == Verdict::left_alone) j["reason"] = left_alone_word(o.reason);
  // A record that is both left alone and purged gets this reason, because this assignment replaces
  // the one above.
  if (o.purged) j["reason"] = "purged offline";
  // An empty write_error text adds no key.
  if (*o.write_error) j["write_error"] = o.write_error;
  // An unreadable record has no change keys. Its object ends at read_error.
  if (o.verdict == Verdict::unreadable) {
    j["read_error"] = o.read_error;
    return j;
  }
  if (o.verdict == Verdict::ambiguous) j["candidates"] = text_list(o.candidates);
  if (o.verdict == Verdict::ambiguous && o.host_files > 1) j["host_files"] = o.host_files;
  if (o.reattached) j["reattached"] = true;
  const RecordChanges& c = o.changes;
  // A deleted record always reports its location, with null after, whatever c.location says.
  if (o.verdict == Verdict::deleted) {
    j["location"] = before_after(field_text(before, FR_LOCATION, FR_LOCATION_LEN), nullptr);
  } else if (c.location) {
    j["location"] =
        before_after(field_text(before, FR_LOCATION, FR_LOCATION_LEN), field_text(after, FR_LOCATION, FR_LOCATION_LEN));
  }
  if (c.date) j["upload_date"] = before_after(iso_date(before + FR_UPLOAD_DATE), iso_date(after + FR_UPLOAD_DATE));
  if (c.size) j["size"] = before_after(get_i32(before + FR_SIZE), get_i32(after + FR_SIZE));
  // These three flags and both keyword lists are written for every readable record, even when
  // false or empty.
  j["description_changed"] = c.description;
  j["short_description_changed"] = c.short_description;
  j["keywords_added"] = text_list(o.keywords_added);
  j["keywords_removed"] = text_list(o.keywords_removed);
  j["diz_applied"] = c.diz;
  return j;
}

// Removes the temporary file of a report that was not finished.
void remove_unfinished() {
  // Clearing active first makes a second call do nothing. report_finish clears it too, so a
  // renamed report is never removed.
  if (!report.active) return;
  report.active = false;
  os_bin_close(report.file);
  os_remove_file(report.temp);
}

[[noreturn]] void write_failed(int error) {
  // An error of 0 means the write returned nothing without setting errno.
  std::string reason = error ? os_error_text(error) : "the write was refused";
  console_error("\n\nCan't write report file %s: %s.  Aborting...\n", report.path.c_str(), reason.c_str());
  std::exit(EXIT_REPORT_FAILED);
}

void write_pending() {
  size_t done = 0;
  // Partial writes go on from done. A result of zero or below ends the run. errno is reset before
  // each write so a stale value is not reported.
  while (done < report.pending.size()) {
    errno = 0;
    long n = os_bin_write(report.file, report.pending.data() + done, report.pending.size() - done);
    if (n <= 0) write_failed(errno);
    done += static_cast<size_t>(n);
  }
  report.pending.clear();
}

void append_line(const Json& object) {
  // A compact dump keeps each object on one line, as JSON Lines needs. Invalid UTF-8 in any string
  // is replaced instead of throwing.
  report.pending += object.dump(-1, ' ', false, Json::error_handler_t::replace);
  report.pending += '\n';
  // Lines build up in pending until it holds at least 64 KiB, then all of it is written at once.
  if (report.pending.size() >= kBlock) write_pending();
}

[[noreturn]] void create_failed(const std::string& path, const std::string& cause) {
  console_error("\n\nCan't create report file %s.  Aborting...\n", report.path.c_str());
  // If no cause was found, a generic "cannot be created" line naming the path is written instead.
  console_error("%s", cause.empty() ? (path + ": cannot be created\n").c_str() : cause.c_str());
  std::exit(EXIT_REPORT_FAILED);
}

// Why the file path is not a place a report can be written to, or "".
std::string in_the_way(const std::string& path) {
  std::string host;
  // A path that does not resolve gets its cause from path_cause with an empty failure.
  if (!os_resolve(path, host)) return path_cause(path, PathFailure{});
  switch (os_entry_kind(path)) {
    case OsEntryKind::other:
      return host + ": " + os_error_text(EISDIR) + " (or another thing that is not a file)\n";
    // A link or a missing entry passes. The final rename replaces a link rather than writing
    // through it.
    case OsEntryKind::link:
    case OsEntryKind::regular:
    case OsEntryKind::none:
      break;
  }
  return "";
}

}  // namespace

void report_open(const std::string& path, int argc, char** argv) {
  report.path = path;
  report.temp = path + ".tmp";
  // A null argv entry becomes an empty string.
  for (int i = 0; i < argc; i++) report.command_line.push_back(code_points(argv[i] ? argv[i] : "", std::string::npos));
  std::string parms;
  // report.v_parms stays null when V_PARMS is unset, so the summary object leaves that key out.
  if (os_getenv("V_PARMS", parms)) report.v_parms = code_points(parms.c_str(), std::string::npos);

  // The name itself is replaced by a rename at the end: it must be free or
  // a file (a link is replaced, never followed).
  std::string cause = in_the_way(path);
  // Both names are checked before anything is created.
  if (!cause.empty()) create_failed(path, cause);
  cause = in_the_way(report.temp);
  if (!cause.empty()) create_failed(report.temp, cause);
  // A temporary file left by a run that did not finish.
  if (os_entry_kind(report.temp) == OsEntryKind::regular) os_remove_file(report.temp);
  if (!os_bin_create_new(report.file, report.temp)) {
    // errno is saved at once, because the calls that follow can change it.
    int error = errno;
    if (os_entry_kind(report.temp) == OsEntryKind::link) {
      std::string host;
      os_resolve(report.temp, host);
      create_failed(report.temp, host + ": a symbolic link is in the way\n");
    }
    PathFailure failure = os_open_failure(report.temp, "w");
    // If the probe finds no error of its own, the error saved from the failed creation is used.
    if (failure.error == 0) failure.error = error;
    create_failed(report.temp, path_cause(report.temp, failure));
  }
  // active is set only after this run has created the temporary file, so remove_unfinished removes
  // only a file this run made.
  report.active = true;
  static bool registered = false;
  // Registration happens once per process. If it fails, the next report_open tries again.
  if (!registered) registered = os_at_exit(remove_unfinished);
}

bool report_active() { return report.active; }

void report_record(const RecordOutcome& outcome, const unsigned char* before, const unsigned char* after, bool all) {
  if (!report.active) return;
  // A record that was not changed is skipped unless all is set. A failed one is still reported.
  if (!all && outcome.verdict == Verdict::not_changed && !outcome.failed) return;
  append_line(record_object(outcome, before, after));
}

void report_import(const ImportedFile& f) {
  if (!report.active) return;
  Json j;
  j["type"] = "record";
  j["area"] = f.area;
  j["subject"] = f.subject;
  const unsigned char* r = f.record;
  // serial is null unless a record exists and the store gave it its serial.
  if (r && f.serial_known)
    j["serial"] = get_i32(r + FR_SERIAL);
  else
    j["serial"] = nullptr;
  j["name"] = code_points(f.name.c_str(), f.name.size());
  // A refused file gets only its verdict and reason, with no record fields.
  if (!f.refusal.empty()) {
    j["verdict"] = "refused";
    j["reason"] = code_points(f.refusal.c_str(), f.refusal.size());
    append_line(j);
    return;
  }
  j["verdict"] = f.failed ? "update failed" : "added";
  if (f.failed) j["attempted"] = "added";
  if (r) {
    j["location"] = field_text(r, FR_LOCATION, FR_LOCATION_LEN);
    j["upload_date"] = iso_date(r + FR_UPLOAD_DATE);
    j["size"] = get_i32(r + FR_SIZE);
    j["short_description"] = field_text(r, FR_SHORT_DESCRIPTION, FR_SHORT_DESCRIPTION_LEN);
    // The description is read from FR_FIXED, up to FR_DESCRIPTION_MAX bytes or the first NUL.
    j["description"] = field_text(r, FR_FIXED, FR_DESCRIPTION_MAX);
  }
  j["keywords"] = text_list(f.keywords);
  j["diz_applied"] = f.diz;
  if (!f.note.empty()) j["note"] = code_points(f.note.c_str(), f.note.size());
  append_line(j);
}

void report_finish(const SummaryCounts& counts, bool lost_listed, bool safe_mode, SummaryRun kind) {
  if (!report.active) return;
  Json j;
  j["type"] = "summary";
  const RunSummary& s = counts.totals;
  // An import's object has every counter, a verify run's all but the import's.
  for (const SummaryCounter& k : summary_counters())
    if ((kind == SummaryRun::import || summary_shows(k, kind)) &&
        (k.line != SummaryLine::when_lost_listed || lost_listed))
      j[k.json_key] = s.*k.member;
  Json areas = Json::array();
  for (const SummaryAreaCounts& a : counts.areas) {
    Json area;
    area["area"] = a.area;
    for (const SummaryCounter& k : summary_counters())
      if (k.per_area) area[k.json_key] = a.counts.*k.member;
    areas.push_back(area);
  }
  j["areas"] = areas;
  j["safe_mode"] = safe_mode;
  j["start"] = iso_time(run_start);
  j["end"] = iso_time(std::time(nullptr));
  j["version"] = ZAN_VERSION;
  j["command_line"] = report.command_line;
  if (!report.v_parms.is_null()) j["v_parms"] = report.v_parms;
  append_line(j);
  write_pending();
  // Each step resets errno so a failure reports its own cause. active is cleared only after the
  // rename, so any earlier failure leaves it true.
  errno = 0;
  if (!os_bin_sync(report.file)) write_failed(errno);
  errno = 0;
  if (!os_bin_close(report.file)) write_failed(errno);
  errno = 0;
  if (!os_rename_file(report.temp, report.path)) write_failed(errno);
  report.active = false;
}
