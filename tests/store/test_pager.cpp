// The pager against a model of the bytes, with a cache of two pages and
// small groups: records of random writes kept, dropped and abandoned,
// commits, and writes and commits refused at random points. Every read,
// the sizes and the files on the disk are compared with the model.
// Seeded: ZAN_SEED=<n> runs one seed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "store/journal.h"
#include "store/pager.h"
#include "tests/hooks/fault_gate.h"
#include "tests/test_support.h"

namespace {

const char* const kNames[] = {"FILES.DAT", "FILES.IDX", "FILEKEY.DAT"};
constexpr int kFiles = 3;

struct PagerModel {
  TempDir dir;
  bool journaled;
  std::mt19937 rng;
  Pager pager;
  std::vector<std::string> disk;    // as the files hold them
  std::vector<std::string> kept;    // with the records kept since (the group)
  std::vector<std::string> record;  // with the open record's writes
  bool in_record = false, failed = false;
  int commits = 0, failed_commits = 0, abandoned = 0, recoveries = 0;

  PagerModel(bool journaled, uint32_t seed)
      : journaled(journaled), rng(seed), pager(PagerOptions{2 * 4096, 3, 600000, 8 * 4096}) {
    for (int f = 0; f < kFiles; f++) {
      std::string bytes(20000 + rng() % 30000, '\0');
      for (char& c : bytes) c = (char)rng();
      write_file(path(f), bytes);
      disk.push_back(bytes);
    }
    kept = record = disk;
    open();
  }
  std::string path(int f) const { return dir / kNames[f]; }

  void open() {
    if (journaled) {
      ASSERT_TRUE(pager_begin(pager, dir.path));
    }
    for (int f = 0; f < kFiles; f++) ASSERT_TRUE(pager_open(pager, (int16_t)f, path(f), false)) << f;
  }
  void close() {
    ASSERT_FALSE(pager_in_record(pager));
    for (int f = 0; f < kFiles; f++) pager_close(pager, (int16_t)f);
    pager = Pager(pager.options);
  }

  // What reads must see.
  const std::vector<std::string>& view() const { return in_record ? record : kept; }

  void check_read() {
    int f = (int)(rng() % kFiles);
    const std::string& want = view()[(size_t)f];
    uint32_t pos = rng() % (uint32_t)want.size(), len = 1 + rng() % 9000;
    std::string got(len, '\0');
    bool ok = pager_read(pager, (int16_t)f, pos, got.data(), len);
    if (pos + len > want.size()) {
      EXPECT_FALSE(ok) << "a read past the end";
      return;
    }
    ASSERT_TRUE(ok);
    ASSERT_EQ(got, want.substr(pos, len)) << kNames[f] << " at " << pos;
    ASSERT_EQ(pager_size(pager, (int16_t)f), (long long)want.size());
  }

  void check_disk() {
    for (int f = 0; f < kFiles; f++) ASSERT_EQ(read_file(path(f)), disk[(size_t)f]) << kNames[f];
  }

  void write() {
    if (!in_record) {
      pager_record_begin(pager);
      in_record = true;
      failed = false;
    }
    int f = (int)(rng() % kFiles);
    std::string& bytes = record[(size_t)f];
    // anywhere up to the end (files grow at their end, as the engine grows them)
    uint32_t pos = rng() % (uint32_t)(bytes.size() + 1), len = 1 + rng() % 9000;
    std::string data(len, '\0');
    for (char& c : data) c = (char)rng();
    bool refuse = rng() % 12 == 0;
    if (refuse) fault_arm(1, FaultAction::fail, FaultPoints::memory);
    bool ok = pager_write(pager, (int16_t)f, pos, data.data(), len);
    if (refuse) fault_arm(0, FaultAction::none);
    ASSERT_EQ(ok, !refuse);
    if (!ok) {
      // the record's owner drops what it wrote and gives it up
      failed = true;
      pager_record_drop(pager);
      record = kept;
      return;
    }
    if (bytes.size() < pos + len) bytes.resize(pos + len);
    bytes.replace(pos, len, data);
  }

  void end_record() {
    if (!in_record) return;
    in_record = false;
    if (failed || rng() % 5 == 0) {
      pager_record_abandon(pager);
      record = kept;
      abandoned++;
      return;
    }
    ASSERT_TRUE(pager_record_keep(pager, true));
    kept = record;
    if (!journaled) {
      disk = kept;
      check_disk();
    } else if (pager_group_full(pager)) {
      commit(rng() % 4 == 0);
    }
  }

  void commit(bool refuse) {
    ASSERT_FALSE(pager_in_record(pager));
    long at = 1 + (long)(rng() % 12);
    if (refuse) fault_arm(at, FaultAction::fail);
    bool ok = pager_commit(pager);
    bool fired = refuse && fault_operations() >= at;
    if (refuse) fault_arm(0, FaultAction::none);
    ASSERT_EQ(ok, !fired) << pager_error(pager);
    if (ok) {
      commits++;
      disk = kept;
      check_disk();
      return;
    }
    failed_commits++;
    // The files hold the old bytes or the new ones, or are part way with a
    // journal that completes them.
    std::vector<std::string> before = disk;
    if (path_exists(dir / JOURNAL_FILE_NAME)) {
      close();
      std::string report;
      EXPECT_EQ(pager_recover(dir.path, report), JOURNAL_COMPLETED) << report;
      recoveries++;
      disk = kept;
      check_disk();
      open();
      return;
    }
    std::vector<std::string> now;
    for (int f = 0; f < kFiles; f++) now.push_back(read_file(path(f)));
    ASSERT_TRUE(now == before || now == kept) << "the files are neither as they were nor as committed";
    // the same pager reads on: its cache must not hold the group's pages
    disk = kept = record = now;
  }

  void step() {
    unsigned r = rng() % 100;
    if (r < 50)
      write();
    else if (r < 80)
      check_read();
    else if (r < 93)
      end_record();
    else if (journaled && !in_record)
      commit(rng() % 3 != 0);
  }
};

std::vector<uint32_t> seeds() {
  if (const char* s = getenv("ZAN_SEED")) return {(uint32_t)strtoul(s, nullptr, 10)};
  return {1, 2, 3, 4};
}

TEST(PagerModelTest, DirectAndJournaledWithATinyCache) {
  for (bool journaled : {false, true}) {
    for (uint32_t seed : seeds()) {
      SCOPED_TRACE(std::string(journaled ? "journaled" : "direct") + ", seed " + std::to_string(seed) +
                   " (repeat with ZAN_SEED=" + std::to_string(seed) + ")");
      PagerModel m(journaled, seed);
      for (int i = 0; i < 1500 && !testing::Test::HasFatalFailure(); i++) m.step();
      if (testing::Test::HasFatalFailure()) return;
      m.end_record();
      if (journaled) m.commit(false);
      m.check_disk();
      m.close();
      EXPECT_GT(m.abandoned, 10);
      if (journaled) {
        EXPECT_GT(m.commits, 20);
        EXPECT_GT(m.failed_commits, 3);
      }
    }
  }
}

}  // namespace
