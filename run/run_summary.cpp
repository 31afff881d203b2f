#include "run/run_summary.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "support/console.h"

RunSummary run_summary;

namespace {

std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

// One line "  <label> <count>" in both places; the labels are padded so the
// counts line up.
void both(const char* fmt, const char* label, unsigned long count, const char* tail = "") {
  console_summary(fmt, label, count, tail);
  log_printf(fmt, label, count, tail);
}

// The counts of changes as they stood when the current record began.
RunSummary at_record_begin;

// Takes the current record's changes back from the counts.
void take_back_changes() {
  RunSummary& s = run_summary;
  const RunSummary& b = at_record_begin;
  s.changed = b.changed;
  s.new_location = b.new_location;
  s.new_date = b.new_date;
  s.new_size = b.new_size;
  s.keywords = b.keywords;
  s.diz = b.diz;
  s.description = b.description;
  s.offline = b.offline;
  s.deleted = b.deleted;
  s.reattached = b.reattached;
}

// One area's counts: the totals when it began, and what it added once it
// ended.
struct AreaCounts {
  int area;
  RunSummary at_begin;
  RunSummary added;
  bool open;
};
std::vector<AreaCounts> areas;

// What the counts of now add to those of before.
RunSummary added_since(const RunSummary& before, const RunSummary& now) {
  RunSummary d;
  d.verified = now.verified - before.verified;
  d.changed = now.changed - before.changed;
  d.offline = now.offline - before.offline;
  d.deleted = now.deleted - before.deleted;
  d.path_too_long = now.path_too_long - before.path_too_long;
  d.drive_unavailable = now.drive_unavailable - before.drive_unavailable;
  d.directory_unavailable = now.directory_unavailable - before.directory_unavailable;
  d.unreadable = now.unreadable - before.unreadable;
  d.failed_writes = now.failed_writes - before.failed_writes;
  d.new_location = now.new_location - before.new_location;
  d.new_date = now.new_date - before.new_date;
  d.new_size = now.new_size - before.new_size;
  d.keywords = now.keywords - before.keywords;
  d.diz = now.diz - before.diz;
  d.description = now.description - before.description;
  d.reattached = now.reattached - before.reattached;
  d.ambiguous = now.ambiguous - before.ambiguous;
  d.name_ambiguous = now.name_ambiguous - before.name_ambiguous;
  return d;
}

// One line per area, under a heading, aligned with each other.
void write_area_lines() {
  const char* heading_fmt = "  %-6s%10s%10s%10s%10s%12s%15s\n";
  const char* line_fmt = "  %-6d%10lu%10lu%10lu%10lu%12lu%15lu\n";
  console_summary(heading_fmt, "Area", "Verified", "Changed", "Offline", "Deleted", "Left alone", "Failed writes");
  log_printf(heading_fmt, "Area", "Verified", "Changed", "Offline", "Deleted", "Left alone", "Failed writes");
  for (const AreaCounts& a : areas) {
    const RunSummary c = a.open ? added_since(a.at_begin, run_summary) : a.added;
    unsigned long left_alone = c.path_too_long + c.drive_unavailable + c.directory_unavailable + c.unreadable +
                               c.ambiguous + c.name_ambiguous;
    console_summary(line_fmt, a.area, c.verified, c.changed, c.offline, c.deleted, left_alone, c.failed_writes);
    log_printf(line_fmt, a.area, c.verified, c.changed, c.offline, c.deleted, left_alone, c.failed_writes);
  }
}

// A record kept in the open group, and what it added to the counts of
// changes, with the area it belongs to (npos: none).
struct PendingRecord {
  size_t area;
  RunSummary added;
};
std::vector<PendingRecord> pending;

// Takes a lost record's changes d from the counts c and counts it as failed.
void count_lost(RunSummary& c, const RunSummary& d) {
  c.changed -= d.changed;
  c.new_location -= d.new_location;
  c.new_date -= d.new_date;
  c.new_size -= d.new_size;
  c.keywords -= d.keywords;
  c.diz -= d.diz;
  c.offline -= d.offline;
  c.deleted -= d.deleted;
  c.reattached -= d.reattached;
  c.failed_writes++;
}

void count_record_failed() {
  if (!run_summary.record_failure_counted) run_summary.failed_writes++;
  run_summary.record_failure_counted = true;
}

}  // namespace

void summary_start() {
  run_summary = RunSummary();
  areas.clear();
  pending.clear();
  at_record_begin = run_summary;
  started = std::chrono::steady_clock::now();
}

void summary_record_begin() {
  summary_record_done();  // a refusal of the record before, if it ended without a verdict line
  run_summary.record_write_failed = false;
  run_summary.record_failure_counted = false;
  at_record_begin = run_summary;
}

void summary_write_failed() { run_summary.record_write_failed = true; }

void summary_record_done() {
  if (run_summary.record_write_failed) {
    take_back_changes();
    run_summary.failed_writes++;
    run_summary.record_failure_counted = true;
  }
  run_summary.record_write_failed = false;
}

void summary_record_abandoned() {
  take_back_changes();
  count_record_failed();
  run_summary.record_write_failed = false;
}

void summary_record_kept(bool committed) {
  summary_record_done();
  if (committed) {
    pending.clear();
    return;
  }
  RunSummary d = added_since(at_record_begin, run_summary);
  if (d.changed || d.offline || d.deleted)
    pending.push_back({areas.empty() ? std::string::npos : areas.size() - 1, d});
}

void summary_group_committed() { pending.clear(); }

void summary_group_lost() {
  summary_record_done();
  for (const PendingRecord& p : pending) {
    count_lost(run_summary, p.added);
    if (p.area == std::string::npos || p.area >= areas.size()) continue;
    // An area still open counts from its beginning to now; a closed one
    // holds what it added; areas begun after it count from a beginning
    // that is moved by as much, so that their own counts stay.
    if (!areas[p.area].open) count_lost(areas[p.area].added, p.added);
    for (size_t later = p.area + 1; later < areas.size(); later++) count_lost(areas[later].at_begin, p.added);
  }
  pending.clear();
}

void summary_area_begin(int area) {
  summary_record_done();
  areas.push_back({area, run_summary, RunSummary(), true});
}

void summary_area_end() {
  summary_record_done();
  if (areas.empty() || !areas.back().open) return;
  areas.back().added = added_since(areas.back().at_begin, run_summary);
  areas.back().open = false;
}

std::vector<AreaSummary> summary_areas() {
  std::vector<AreaSummary> out;
  for (const AreaCounts& a : areas) out.push_back({a.area, a.open ? added_since(a.at_begin, run_summary) : a.added});
  return out;
}

const char* summary_elapsed_text(long seconds) {
  static char text[32];
  if (seconds < 0) seconds = 0;
  std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}

void summary_write(bool lost_listed, bool safe_mode) {
  summary_record_done();
  const RunSummary& s = run_summary;
  long seconds = static_cast<long>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count());
  const char* heading = safe_mode ? "\nSummary (safe mode: nothing was written to the filebase)\n" : "\nSummary\n";
  console_summary("%s", heading);
  log_printf("%s", heading);
  const char* line = "  %-30s%9lu%s\n";
  char details[160];
  std::snprintf(details, sizeof details,
                "  (new location %lu, date %lu, size %lu, keywords %lu, FILE_ID.DIZ %lu, description %lu)",
                s.new_location, s.new_date, s.new_size, s.keywords, s.diz, s.description);
  both(line, "Records verified", s.verified);
  both(line, "Changed", s.changed, details);
  both(line, "Marked offline", s.offline);
  both(line, "Deleted", s.deleted);
  both(line, "Path too long, not changed", s.path_too_long);
  both(line, "Left alone, drive unavailable", s.drive_unavailable);
  both("  %-33s%6lu%s\n", "Left alone, directory unavailable", s.directory_unavailable);  // same right edge
  if (s.reattached) both(line, "Re-attached (were OFFLINE)", s.reattached);
  if (s.ambiguous) both(line, "Left OFFLINE, name ambiguous", s.ambiguous);
  if (s.name_ambiguous) both(line, "Left alone, name ambiguous", s.name_ambiguous);
  both(line, "Unreadable records", s.unreadable);
  both(line, "Records with failed writes", s.failed_writes);
  if (lost_listed) both(line, "Lost files listed", s.lost_files);
  if (areas.size() > 1) write_area_lines();
  console_summary("  %-30s%9s\n", "Elapsed time", summary_elapsed_text(seconds));
  log_printf("  %-30s%9s\n", "Elapsed time", summary_elapsed_text(seconds));
}

int summary_exit_code() {
  summary_record_done();
  return run_summary.failed_writes ? EXIT_WRITES_FAILED : 0;
}
