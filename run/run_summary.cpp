/*
 * Counts how each finished record ended and writes those counts as the run's summary. The constant
 * counter table drives everything: record_counts fills counters from a record's outcome, apply
 * adds or subtracts them, and summary_write prints them to the console and the log. One
 * process-wide SummaryCounts holds the totals, one entry per area begun, and the held records
 * whose changes wait for their group's commit. Call summary_start first, and summary_area_begin
 * before an area's records; records that arrive before any area count only in the totals.
 */
#include "run/run_summary.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/console.h"

namespace {

using L = SummaryLine;
using C = AreaColumn;
using R = SummaryRun;

// A constant table, so that it is still there for the exit handler's summary.
const SummaryCounter kCounters[] = {
    {&RunSummary::added, "Added", L::always, "added", false, C::none, "", true, R::import},
    {&RunSummary::not_added, "Not added (refused)", L::always, "not_added", false, C::none, "", false,
     R::import},
    {&RunSummary::verified, "Records verified", L::always, "verified", true, C::own, "Verified", false, R::verify},
    {&RunSummary::changed, "Changed", L::always, "changed", true, C::own, "Changed", true, R::verify},
    {&RunSummary::new_location, "new location", L::detail, "new_location", false, C::none, "", true, R::verify},
    {&RunSummary::new_date, "date", L::detail, "new_date", false, C::none, "", true, R::verify},
    {&RunSummary::new_size, "size", L::detail, "new_size", false, C::none, "", true, R::verify},
    {&RunSummary::keywords, "keywords", L::detail, "keywords", false, C::none, "", true, R::verify},
    {&RunSummary::diz, "FILE_ID.DIZ", L::detail, "diz", false, C::none, "", true, R::verify},
    {&RunSummary::description, "description", L::detail, "new_description", false, C::none, "", true, R::verify},
    {&RunSummary::offline, "Marked offline", L::always, "offline", true, C::own, "Offline", true, R::verify},
    {&RunSummary::deleted, "Deleted", L::always, "deleted", true, C::own, "Deleted", true, R::verify},
    {&RunSummary::path_too_long, "Path too long, not changed", L::always, "path_too_long", true, C::left_alone, "",
     false, R::verify},
    {&RunSummary::drive_unavailable, "Left alone, drive unavailable", L::always, "drive_unavailable", true,
     C::left_alone, "", false, R::verify},
    {&RunSummary::directory_unavailable, "Left alone, directory unavailable", L::always, "directory_unavailable",
     true, C::left_alone, "", false, R::verify},
    {&RunSummary::reattached, "Re-attached (were OFFLINE)", L::when_nonzero, "reattached", true, C::none, "", true,
     R::verify},
    {&RunSummary::purged, "Purged (were OFFLINE)", L::when_nonzero, "purged", false, C::none, "", true,
     R::verify},
    {&RunSummary::ambiguous, "Left OFFLINE, name ambiguous", L::when_nonzero, "ambiguous", true, C::left_alone, "",
     false, R::verify},
    {&RunSummary::name_ambiguous, "Left alone, name ambiguous", L::when_nonzero, "name_ambiguous", true,
     C::left_alone, "", false, R::verify},
    {&RunSummary::unreadable, "Unreadable records", L::always, "unreadable", true, C::left_alone, "", false,
     R::verify},
    {&RunSummary::failed_writes, "Records with failed writes", L::always, "failed_writes", true, C::own,
     "Failed writes", false, R::both},
    {&RunSummary::lost_files, "Lost files listed", L::when_lost_listed, "lost_files", false, C::none, "", false,
     R::verify},
};

// The run's counts and clock: the exit handler writes the summary of a run
// that ends early, so they outlive every caller (a process-wide record).
SummaryCounts counts_of_run;
// Set at static initialisation, so an early exit before summary_start still measures from program
// start.
std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

// One text in both places.
void both(const char* text) {
  console_summary("%s", text);
  log_printf("%s", text);
}

// Adds (sign 1) or takes away (sign -1) the counters of d to or from c;
// changes_only limits it to the counters that are changes.
void apply(RunSummary& c, const RunSummary& d, int sign, bool changes_only) {
  // With changes_only, counters that are not changes are left untouched, such as verified and
  // failed_writes; a lost group keeps its records verified.
  for (const SummaryCounter& k : summary_counters())
    if (k.change || !changes_only) {
      if (sign > 0)
        c.*k.member += d.*k.member;
      else
        c.*k.member -= d.*k.member;
    }
}

// A line "  <label> <count><tail>": labels of up to 30 characters padded to
// 30, the counts right-aligned to one edge.
std::string count_line(const char* label, unsigned long count, const std::string& tail) {
  // The label and the count fields together always fill 39 characters, so counts end in one
  // column. "Added" gets width 30 and a count field of 9; the 33-character "Left alone, directory
  // unavailable" gets width 33 and a count field of 6.
  int width = std::max(30, static_cast<int>(std::strlen(label)));
  char line[256];
  std::snprintf(line, sizeof line, "  %-*s%*lu%s\n", width, label, 39 - width, count, tail.c_str());
  return line;
}

// The parentheses of the detail counters that follow counter at.
std::string details_after(const RunSummary& s, size_t at) {
  std::span<const SummaryCounter> all = summary_counters();
  std::string text;
  // Only the unbroken run of detail entries right behind the counter is taken, zeros included.
  // After "Changed" this gives "  (new location 2, date 0, size 0, keywords 0, FILE_ID.DIZ 0,
  // description 3)".
  for (size_t i = at + 1; i < all.size() && all[i].line == SummaryLine::detail; i++) {
    text += text.empty() ? "  (" : ", ";
    text += std::string(all[i].label) + " " + std::to_string(s.*all[i].member);
  }
  // A counter with no detail entries behind it gets an empty tail.
  return text.empty() ? text : text + ")";
}

// One line per area, under a heading, aligned with each other.
void write_area_lines() {
  std::string heading = "  Area  ";
  std::vector<std::string> lines(counts_of_run.areas.size());
  for (size_t a = 0; a < lines.size(); a++) {
    char text[16];
    // Each line opens with the area number, left-aligned in 6 characters, under the heading's
    // "Area".
    std::snprintf(text, sizeof text, "  %-6d", counts_of_run.areas[a].area);
    lines[a] = text;
  }
  bool left_alone_shown = false;
  for (const SummaryCounter& k : summary_counters()) {
    // All left_alone counters collapse into one "Left alone" column, placed where the first of
    // them stands. The columns come out as Verified, Changed, Offline, Deleted, Left alone, Failed
    // writes.
    if (k.column == AreaColumn::none || (k.column == AreaColumn::left_alone && left_alone_shown)) continue;
    const char* title = k.column == AreaColumn::left_alone ? "Left alone" : k.area_heading;
    // A column is at least 10 wide, or its title plus two spaces: "Failed writes" gets 15.
    int width = std::max(10, static_cast<int>(std::strlen(title)) + 2);
    char text[32];
    std::snprintf(text, sizeof text, "%*s", width, title);
    heading += text;
    for (size_t a = 0; a < lines.size(); a++) {
      const RunSummary& c = counts_of_run.areas[a].counts;
      unsigned long n = 0;
      if (k.column == AreaColumn::left_alone) {
        // The "Left alone" cell sums path_too_long, drive_unavailable, directory_unavailable,
        // ambiguous, name_ambiguous and unreadable for this area.
        for (const SummaryCounter& s : summary_counters())
          if (s.column == AreaColumn::left_alone) n += c.*s.member;
      } else {
        n = c.*k.member;
      }
      std::snprintf(text, sizeof text, "%*lu", width, n);
      lines[a] += text;
    }
    left_alone_shown = left_alone_shown || k.column == AreaColumn::left_alone;
  }
  both((heading + "\n").c_str());
  for (const std::string& line : lines) both((line + "\n").c_str());
}

}  // namespace

std::span<const SummaryCounter> summary_counters() { return kCounters; }

RunSummary record_counts(const RecordOutcome& o) {
  RunSummary c;
  // An import's file is added or refused, never verified.
  c.verified = o.verdict != Verdict::added && o.verdict != Verdict::refused;
  switch (o.verdict) {
    case Verdict::changed:
      c.changed = 1;
      c.new_location = o.changes.location;
      c.new_date = o.changes.date;
      c.new_size = o.changes.size;
      c.keywords = o.changes.keywords;
      c.diz = o.changes.diz;
      c.description = description_mark(o.changes);
      c.reattached = o.reattached;
      break;
    case Verdict::offline:
      c.offline = 1;
      break;
    case Verdict::deleted:
      c.deleted = 1;
      c.purged = o.purged;
      break;
    case Verdict::path_too_long:
      c.path_too_long = 1;
      break;
    case Verdict::left_alone:
      c.drive_unavailable = o.reason == LeftAlone::drive_unavailable;
      c.directory_unavailable = o.reason == LeftAlone::directory_unavailable;
      break;
    case Verdict::ambiguous:
      (o.was_offline ? c.ambiguous : c.name_ambiguous) = 1;
      break;
    case Verdict::unreadable:
      c.unreadable = 1;
      break;
    case Verdict::added:
      c.added = 1;
      break;
    case Verdict::refused:
      c.not_added = 1;
      break;
    case Verdict::not_changed:
      break;
  }
  // The zeroing covers only the counters marked change; verified stays 1, so a failed record is
  // still counted as walked.
  if (o.failed) {
    // A failed record stands for none of its changes.
    for (const SummaryCounter& k : summary_counters())
      if (k.change) c.*k.member = 0;
    c.failed_writes = 1;
  }
  return c;
}

void summary_add_record(SummaryCounts& counts, const RecordOutcome& outcome, bool held) {
  RunSummary added = record_counts(outcome);
  apply(counts.totals, added, 1, false);
  // areas.size() is the "no area" index; summary_lose_group recognises it and then adjusts only
  // the totals.
  size_t area = counts.areas.size();
  if (!counts.areas.empty()) {
    area = counts.areas.size() - 1;
    apply(counts.areas[area].counts, added, 1, false);
  }
  bool has_changes = false;
  // A held record with no change counter set is not kept. If its group is lost, it is not counted
  // among the failed writes.
  for (const SummaryCounter& k : summary_counters()) has_changes = has_changes || (k.change && added.*k.member);
  // A record that is not held means its group is committed, so the records held before it stand as
  // well.
  if (!held)
    counts.held.clear();  // committed with its group
  else if (has_changes)
    counts.held.push_back({area, added});
}

void summary_commit_group(SummaryCounts& counts) { counts.held.clear(); }

void summary_lose_group(SummaryCounts& counts) {
  for (const HeldRecord& h : counts.held) {
    // Each lost record is counted once as a failed write, but only if it was held with changes.
    apply(counts.totals, h.added, -1, true);
    counts.totals.failed_writes++;
    if (h.area >= counts.areas.size()) continue;
    apply(counts.areas[h.area].counts, h.added, -1, true);
    counts.areas[h.area].counts.failed_writes++;
  }
  counts.held.clear();
}

SummaryCounts& run_counts() { return counts_of_run; }

void summary_start() {
  // Clears the totals, the areas and the held records together, so nothing from an earlier run
  // leaks in.
  counts_of_run = SummaryCounts();
  started = std::chrono::steady_clock::now();
}

void summary_record(const RecordOutcome& outcome, bool held) { summary_add_record(counts_of_run, outcome, held); }

void summary_group_committed() { summary_commit_group(counts_of_run); }

void summary_group_lost() { summary_lose_group(counts_of_run); }

// From here until the next call, records also count in this area, because summary_add_record uses
// the last entry.
void summary_area_begin(int area) { counts_of_run.areas.push_back({area, RunSummary()}); }

// Goes to the totals only; no area column shows lost files.
void summary_lost_files(unsigned long listed) { counts_of_run.totals.lost_files += listed; }

// Returns a static buffer that the next call overwrites. Negative input becomes 0:00:00; hours do
// not wrap, so 3725 gives "1:02:05" and 90000 gives "25:00:00".
const char* summary_elapsed_text(long seconds) {
  static char text[32];
  if (seconds < 0) seconds = 0;
  std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}

bool summary_shows(const SummaryCounter& counter, SummaryRun kind) {
  return counter.run == SummaryRun::both || counter.run == kind;
}

void summary_write(bool lost_listed, bool safe_mode, SummaryRun kind) {
  const RunSummary& s = counts_of_run.totals;
  long seconds = static_cast<long>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count());
  both(safe_mode ? "\nSummary (safe mode: nothing was written to the filebase)\n" : "\nSummary\n");
  std::span<const SummaryCounter> all = summary_counters();
  for (size_t i = 0; i < all.size(); i++) {
    const SummaryCounter& k = all[i];
    unsigned long n = s.*k.member;
    // Detail counters appear only inside their parent's parentheses. when_nonzero lines drop out
    // at 0, and the lost-file line appears only if a list was made.
    if (!summary_shows(k, kind) || k.line == SummaryLine::detail ||
        (k.line == SummaryLine::when_nonzero && n == 0) || (k.line == SummaryLine::when_lost_listed && !lost_listed))
      continue;
    both(count_line(k.label, n, details_after(s, i)).c_str());
  }
  // A run with one area, or none, shows the totals alone.
  if (counts_of_run.areas.size() > 1) write_area_lines();
  char line[96];
  // Keeps the same 2 + 30 + 9 layout as count_line, so the time lines up with the counts.
  std::snprintf(line, sizeof line, "  %-30s%9s\n", "Elapsed time", summary_elapsed_text(seconds));
  both(line);
}

// Any failed write, including one from a lost group, turns the run's exit code into
// EXIT_WRITES_FAILED.
int summary_exit_code() { return counts_of_run.totals.failed_writes ? EXIT_WRITES_FAILED : 0; }
