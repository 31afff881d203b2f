// The run's counts: what a record's outcome adds, and what a group's commit
// or loss does to the counts of the run and of its areas.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "run/run_summary.h"

namespace {

RecordOutcome outcome_of(Verdict verdict) {
  RecordOutcome o;
  o.verdict = verdict;
  return o;
}

// The counters a RunSummary holds that are not 0, as "key=value" words.
std::string nonzero(const RunSummary& s) {
  std::string out;
  for (const SummaryCounter& k : summary_counters())
    if (s.*k.member) out += (out.empty() ? "" : " ") + std::string(k.json_key) + "=" + std::to_string(s.*k.member);
  return out;
}

TEST(RunSummary, EachCounterIsNamedOnceInTheTable) {
  RunSummary named;
  std::set<std::string> keys, labels;
  for (const SummaryCounter& k : summary_counters()) {
    ++(named.*k.member);
    keys.insert(k.json_key);
    labels.insert(k.label);
  }
  // Every member of RunSummary (all of them counters), once.
  unsigned long members[sizeof(RunSummary) / sizeof(unsigned long)];
  static_assert(sizeof members == sizeof named);
  std::memcpy(members, &named, sizeof members);
  for (unsigned long times : members) EXPECT_EQ(times, 1u);
  EXPECT_EQ(keys.size(), summary_counters().size());
  EXPECT_EQ(labels.size(), summary_counters().size());
}

TEST(RunSummary, ARecordCountsWhatItsOutcomeSays) {
  RecordOutcome moved = outcome_of(Verdict::changed);
  moved.changes.location = moved.changes.date = true;
  RecordOutcome reattached = moved;
  reattached.reattached = true;
  RecordOutcome diz = outcome_of(Verdict::changed);
  diz.changes.diz = diz.changes.description = diz.changes.keywords = true;
  RecordOutcome wrapped = outcome_of(Verdict::changed);
  wrapped.changes.description = true;
  RecordOutcome failed_change = moved;
  failed_change.failed = true;
  RecordOutcome failed_delete = outcome_of(Verdict::deleted);
  failed_delete.failed = true;
  RecordOutcome drive = outcome_of(Verdict::left_alone);
  drive.reason = LeftAlone::drive_unavailable;
  RecordOutcome directory = outcome_of(Verdict::left_alone);
  directory.reason = LeftAlone::directory_unavailable;
  RecordOutcome offline_name = outcome_of(Verdict::ambiguous);
  offline_name.was_offline = true;
  RecordOutcome failed_unchanged = outcome_of(Verdict::not_changed);
  failed_unchanged.failed = true;  // a keyword write refused on a record otherwise left
  RecordOutcome purged = outcome_of(Verdict::deleted);
  purged.purged = true;
  RecordOutcome failed_purge = purged;
  failed_purge.failed = true;
  RecordOutcome failed_add = outcome_of(Verdict::added);
  failed_add.failed = true;

  struct Case {
    const char* what;
    RecordOutcome outcome;
    const char* counts;
  } cases[] = {
      {"not changed", outcome_of(Verdict::not_changed), "verified=1"},
      {"moved, new date", moved, "verified=1 changed=1 new_location=1 new_date=1"},
      {"re-attached", reattached, "verified=1 changed=1 new_location=1 new_date=1 reattached=1"},
      {"FILE_ID.DIZ", diz, "verified=1 changed=1 keywords=1 diz=1"},
      {"reformatted", wrapped, "verified=1 changed=1 new_description=1"},
      {"offline", outcome_of(Verdict::offline), "verified=1 offline=1"},
      {"deleted", outcome_of(Verdict::deleted), "verified=1 deleted=1"},
      {"a failed change counts none of it", failed_change, "verified=1 failed_writes=1"},
      {"a failed delete", failed_delete, "verified=1 failed_writes=1"},
      {"a failed keyword write", failed_unchanged, "verified=1 failed_writes=1"},
      {"path too long", outcome_of(Verdict::path_too_long), "verified=1 path_too_long=1"},
      {"drive unavailable", drive, "verified=1 drive_unavailable=1"},
      {"directory unavailable", directory, "verified=1 directory_unavailable=1"},
      {"OFFLINE name in several directories", offline_name, "verified=1 ambiguous=1"},
      {"several host files", outcome_of(Verdict::ambiguous), "verified=1 name_ambiguous=1"},
      {"unreadable", outcome_of(Verdict::unreadable), "verified=1 unreadable=1"},
      {"purged (--purge-offline)", purged, "verified=1 deleted=1 purged=1"},
      {"a failed purge", failed_purge, "verified=1 failed_writes=1"},
      {"an import's file added", outcome_of(Verdict::added), "added=1"},
      {"an import's file refused", outcome_of(Verdict::refused), "not_added=1"},
      {"an import's failed add", failed_add, "failed_writes=1"},
  };
  for (const Case& c : cases) EXPECT_EQ(nonzero(record_counts(c.outcome)), c.counts) << c.what;
}

// The summary of a verify run leaves out the import's counters, an
// import's shows only its own and the failed writes.
TEST(RunSummary, EachKindOfRunShowsItsCounters) {
  std::string verify, import;
  for (const SummaryCounter& k : summary_counters()) {
    if (summary_shows(k, SummaryRun::verify)) verify += std::string(verify.empty() ? "" : " ") + k.json_key;
    if (summary_shows(k, SummaryRun::import)) import += std::string(import.empty() ? "" : " ") + k.json_key;
  }
  EXPECT_EQ(import, "added not_added failed_writes");
  EXPECT_EQ(verify,
            "verified changed new_location new_date new_size keywords diz new_description offline deleted "
            "path_too_long drive_unavailable directory_unavailable reattached purged ambiguous name_ambiguous "
            "unreadable failed_writes lost_files");
}

// A group's loss takes an import's added records back, as any change.
TEST(RunSummary, ALostGroupTakesBackAddedAndPurgedRecords) {
  RecordOutcome purged = outcome_of(Verdict::deleted);
  purged.purged = true;
  SummaryCounts counts;
  summary_add_record(counts, outcome_of(Verdict::added), true);
  summary_add_record(counts, outcome_of(Verdict::refused), true);
  summary_add_record(counts, purged, true);
  EXPECT_EQ(counts.held.size(), 2u);  // a refusal changes nothing
  summary_lose_group(counts);
  EXPECT_EQ(nonzero(counts.totals), "not_added=1 verified=1 failed_writes=2");
}

// Records held for their group: a commit lets their changes stand, a loss
// takes them from the run's and their areas' counts and counts each record
// once as a failed write; what is not a change stays.
TEST(RunSummary, AGroupsChangesStandOnlyOnceCommitted) {
  RecordOutcome changed = outcome_of(Verdict::changed);
  changed.changes.date = true;
  changed.changes.description = true;
  RecordOutcome too_long = outcome_of(Verdict::path_too_long);

  for (bool lost : {false, true}) {
    SCOPED_TRACE(lost ? "group lost" : "group committed");
    SummaryCounts counts;
    counts.areas.push_back({1, RunSummary()});
    summary_add_record(counts, changed, false);  // committed on its own
    counts.areas.push_back({2, RunSummary()});
    summary_add_record(counts, changed, true);
    summary_add_record(counts, outcome_of(Verdict::deleted), true);
    summary_add_record(counts, too_long, true);
    EXPECT_EQ(counts.held.size(), 2u);  // the records with changes
    if (lost)
      summary_lose_group(counts);
    else
      summary_commit_group(counts);
    EXPECT_TRUE(counts.held.empty());
    EXPECT_EQ(nonzero(counts.areas[0].counts), "verified=1 changed=1 new_date=1 new_description=1");
    if (lost) {
      EXPECT_EQ(nonzero(counts.totals),
                "verified=4 changed=1 new_date=1 new_description=1 path_too_long=1 failed_writes=2");
      EXPECT_EQ(nonzero(counts.areas[1].counts), "verified=3 path_too_long=1 failed_writes=2");
    } else {
      EXPECT_EQ(nonzero(counts.totals), "verified=4 changed=2 new_date=2 new_description=2 deleted=1 path_too_long=1");
      EXPECT_EQ(nonzero(counts.areas[1].counts), "verified=3 changed=1 new_date=1 new_description=1 deleted=1 path_too_long=1");
    }
  }
}

// A record that is not held commits the group before it with itself.
TEST(RunSummary, ARecordCommittedWithItsGroupReleasesTheHeldOnes) {
  SummaryCounts counts;
  summary_add_record(counts, outcome_of(Verdict::offline), true);
  EXPECT_EQ(counts.held.size(), 1u);
  summary_add_record(counts, outcome_of(Verdict::not_changed), false);
  EXPECT_TRUE(counts.held.empty());
  summary_lose_group(counts);  // nothing open any more
  EXPECT_EQ(nonzero(counts.totals), "verified=2 offline=1");
}

}  // namespace
