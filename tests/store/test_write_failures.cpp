// Writes the disk refuses: a file that may not grow (a full disk, here a
// file-size limit in a child process, so that a write past it fails with
// EFBIG) must never leave a damaged set behind. Every failed add, rewrite
// and delete below returns its error and leaves a set that `zanfb check`
// finds sound, holding the records it held before.
//
// The limit is never below a file's present size, so that every byte
// already in the files can be written again and only growth fails, as on
// a full disk. An update's pages reach the files only as it ends, the
// writes that grow a file first: growth the disk refuses leaves every file
// as it was, and the update's pages are dropped. A limit below a file's
// size (which no full disk does) also refuses writes over bytes already
// there, after others of the same update may have landed: without a
// journal nothing can take those back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "store/isam_control.h"
#include "store/isam_format.h"
#include "tests/store/store_fixture.h"

namespace {

// What the child process saw.
struct Outcome {
  bool ran = false;
  int16_t error = -1;  // isam_error (or file_error) of the operation
  int16_t file = -1;   // isam_file
  uint32_t values[4] = {};
};

long file_size(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (long)st.st_size : -1;
}

struct WriteFailureTest : StoreTest {
  std::vector<uint8_t> buf = std::vector<uint8_t>(FR_BUFFER);

  std::string dat() const { return dir / "FILES.DAT"; }
  std::string idx() const { return dir / "FILES.IDX"; }
  const FileHeader& header(int16_t n) { return file_lookup(n)->header; }

  // Adds F0.ZIP .. F<count-1>.ZIP with descriptions of `description` bytes.
  void add_records(int count, size_t description) {
    for (int i = 0; i < count; i++) {
      auto r = file_record("F" + std::to_string(i) + ".ZIP", 1, 1, 5, std::string(description, 'd'));
      ASSERT_EQ(isam_add_var(files_datno, r.data(), (uint16_t)r.size()), 0) << i;
    }
  }
  // Makes the record named current, read in full into buf.
  int16_t read(const std::string& name) {
    auto key = file_record(name, 1, 1);
    uint8_t k[17];
    memcpy(k, key.data() + FR_SUBJECT, 2);
    memcpy(k + 2, key.data() + FR_AREA, 2);
    memcpy(k + 4, key.data() + FR_NAME, 13);
    if (isam_get_eq(files_datno + 2, k, buf.data()) != 0) return isam_error;
    return isam_read_var(files_datno, buf.data(), FR_BUFFER);
  }
  // Every record by name, read through name_idx.
  std::map<std::string, std::vector<uint8_t>> records() {
    std::map<std::string, std::vector<uint8_t>> all;
    for (int16_t rc = isam_first(files_datno + 1, buf.data()); rc == 0; rc = isam_next(files_datno + 1, buf.data())) {
      uint16_t n = isam_var_length(files_datno);
      EXPECT_EQ(isam_read_var(files_datno, buf.data(), FR_BUFFER), 0);
      all[(const char*)buf.data()] = std::vector<uint8_t>(buf.begin(), buf.begin() + n);
    }
    return all;
  }
  // The record with a description of `description` bytes ('n').
  std::vector<uint8_t> longer(size_t description) {
    std::vector<uint8_t> r(buf.begin(), buf.begin() + FR_FIXED);
    r.resize(FR_FIXED + description + 1, 'n');
    r.back() = 0;
    return r;
  }
  // zanfb check on FILES: "" when sound, else its report.
  std::string check() {
    RunResult r = run_program({zanfb_binary(), "check", dir / "FILES"});
    if (r.exit_code == 0 && r.out.find("FILES: sound") != std::string::npos) return "";
    return "exit " + std::to_string(r.exit_code) + "\n" + r.out + r.err;
  }

  // Lets the files of the child process grow again.
  static bool lift_limit() {
    struct rlimit rl = {RLIM_INFINITY, RLIM_INFINITY};
    return setrlimit(RLIMIT_FSIZE, &rl) == 0;
  }

  // Runs op on the set in a child process in which no file may be written
  // at or past `limit` bytes; the parent's engine is closed meanwhile and
  // the set opened afresh afterwards.
  Outcome limited(rlim_t limit, const std::function<void(Outcome&)>& op) {
    Outcome o;
    isam_close_all();
    int fds[2];
    if (pipe(fds) != 0) return o;
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      Outcome c;
      files.used_file_number = filekey.used_file_number = -1;
      if (isam_init(12, 26, 8) == 0 && filebase_open(files, filekey) == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl = {limit, RLIM_INFINITY};
        if (setrlimit(RLIMIT_FSIZE, &rl) == 0) {
          c.ran = true;
          op(c);
        }
        isam_close_all();
      }
      ssize_t put = write(fds[1], &c, sizeof c);
      _exit(put == (ssize_t)sizeof c ? 0 : 1);
    }
    close(fds[1]);
    ssize_t got = ::read(fds[0], &o, sizeof o);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (got != (ssize_t)sizeof o || !WIFEXITED(status) || WEXITSTATUS(status) != 0) o.ran = false;
    files.used_file_number = filekey.used_file_number = -1;
    EXPECT_EQ(isam_init(12, 26, 8), 0);
    reopen();
    return o;
  }
};

// 27 records of 263 bytes fill the data file to 67 bytes short of its
// first 8 KB; the index file is 8 KB too, with two spare nodes.
struct FullDataFile : WriteFailureTest {
  void SetUp() override {
    WriteFailureTest::SetUp();
    open_filebase();
    add_records(27, 100);
    ASSERT_EQ(header(files_datno).logical_end, 8124u);
    ASSERT_EQ(header(files_datno).physical_end, 8191u);
    ASSERT_EQ(file_size(dat()), 8192);
    ASSERT_EQ(file_size(idx()), 8192);
    ASSERT_EQ(check(), "");
  }
};

TEST_F(FullDataFile, GrowthRefusedLeavesBothEndsAndFailsWithTheShortWriteCode) {
  Outcome o = limited(8192, [&](Outcome& c) {
    FileControl* d = file_lookup(files_datno);
    c.values[0] = file_extend(d, 300);
    c.error = file_error;
    c.values[1] = d->header.logical_end;
    c.values[2] = d->header.physical_end;
  });
  ASSERT_TRUE(o.ran);
  EXPECT_EQ(o.values[0], 0u);
  EXPECT_EQ(o.error, ISAM_SHORT_WRITE);
  EXPECT_EQ(o.values[1], 8124u);
  EXPECT_EQ(o.values[2], 8191u);
  // without the limit the same growth pre-fills the next 4 KB step
  FileControl* d = file_lookup(files_datno);
  EXPECT_EQ(file_extend(d, 300), 8125u);
  EXPECT_EQ(d->header.physical_end, 12287u);
  EXPECT_EQ(file_size(dat()), 12288);
}

TEST_F(FullDataFile, AddThatNeedsNewSpaceFailsAndChangesNothing) {
  auto before = records();
  std::string dat_before = read_file(dat()), idx_before = read_file(idx());
  auto r = file_record("NEW.ZIP", 1, 1, 5, std::string(100, 'd'));
  Outcome o = limited(8192, [&](Outcome& c) {
    c.error = isam_add_var(files_datno, r.data(), (uint16_t)r.size());
    c.file = isam_file;
  });
  ASSERT_TRUE(o.ran);
  EXPECT_EQ(o.error, ISAM_SHORT_WRITE);
  EXPECT_EQ(o.file, files_datno);
  EXPECT_TRUE(read_file(dat()) == dat_before);
  EXPECT_TRUE(read_file(idx()) == idx_before);
  EXPECT_EQ(check(), "");
  EXPECT_EQ(records(), before);
  // the disk was all that was missing
  ASSERT_EQ(isam_add_var(files_datno, r.data(), (uint16_t)r.size()), 0);
  EXPECT_EQ(file_size(dat()), 12288);
  EXPECT_EQ(check(), "");
}

TEST_F(FullDataFile, RewriteThatMustMoveFailsAndChangesNothing) {
  auto before = records();
  std::string dat_before = read_file(dat()), idx_before = read_file(idx());
  Outcome o = limited(8192, [&](Outcome& c) {
    if (read("F3.ZIP") != 0) return;
    auto r = longer(300);
    c.error = isam_rewrite_var(files_datno, r.data(), (uint16_t)r.size());
    c.file = isam_file;
  });
  ASSERT_TRUE(o.ran);
  EXPECT_EQ(o.error, ISAM_SHORT_WRITE);
  EXPECT_EQ(o.file, files_datno);
  EXPECT_TRUE(read_file(dat()) == dat_before);
  EXPECT_TRUE(read_file(idx()) == idx_before);
  EXPECT_EQ(check(), "");
  EXPECT_EQ(records(), before);
  ASSERT_EQ(read("F3.ZIP"), 0);
  auto r = longer(300);
  ASSERT_EQ(isam_rewrite_var(files_datno, r.data(), (uint16_t)r.size()), 0);
  EXPECT_EQ(file_size(dat()), 12288);
  EXPECT_EQ(check(), "");
}

// The free-space index is empty: the released piece needs its first node,
// for which the data file has no room.
TEST_F(FullDataFile, DeleteWhoseSpaceCannotBeKeyedIsUndone) {
  auto before = records();
  std::string dat_before = read_file(dat()), idx_before = read_file(idx());
  Outcome o = limited(8192, [&](Outcome& c) {
    if (read("F5.ZIP") != 0) return;
    c.error = isam_delete_var(files_datno);
    c.file = isam_file;
  });
  ASSERT_TRUE(o.ran);
  EXPECT_EQ(o.error, ISAM_SHORT_WRITE);
  EXPECT_EQ(o.file, files_datno);
  EXPECT_TRUE(read_file(dat()) == dat_before) << "the piece was marked free";
  EXPECT_TRUE(read_file(idx()) == idx_before) << "the keys are not back as they were";
  EXPECT_EQ(check(), "");
  EXPECT_EQ(records(), before);
  ASSERT_EQ(read("F5.ZIP"), 0);
  ASSERT_EQ(isam_delete_var(files_datno), 0);
  EXPECT_EQ(file_size(dat()), 12288);
  EXPECT_EQ(check(), "");
}

// The record moves to new space at the end of the data file, but then the
// free-space index needs its first node for the old piece and the file
// cannot grow: the keys return to the old piece, which still holds the
// record, and the new space is given back.
TEST_F(WriteFailureTest, RewriteThatMovesButCannotReleaseItsOldPieceIsUndone) {
  open_filebase();
  add_records(16, 100);
  ASSERT_EQ(header(files_datno).logical_end, 5231u);
  ASSERT_EQ(file_size(dat()), 8192);
  ASSERT_EQ(file_size(idx()), 8192);
  auto before = records();
  std::string idx_before = read_file(idx());
  Outcome o = limited(8192, [&](Outcome& c) {
    if (read("F0.ZIP") != 0) return;
    auto r = longer(1800);
    c.error = isam_rewrite_var(files_datno, r.data(), (uint16_t)r.size());
    c.file = isam_file;
    c.values[0] = isam_engine.records[files_datno].current_pos;
  });
  ASSERT_TRUE(o.ran);
  EXPECT_EQ(o.error, ISAM_SHORT_WRITE);
  EXPECT_EQ(o.file, files_datno);
  EXPECT_EQ(o.values[0], 1030u);  // the current record stays the old one
  EXPECT_EQ(header(files_datno).logical_end, 5231u);
  EXPECT_TRUE(read_file(idx()) == idx_before);
  EXPECT_EQ(check(), "");
  EXPECT_EQ(records(), before);
  ASSERT_EQ(read("F0.ZIP"), 0);
  auto r = longer(1800);
  ASSERT_EQ(isam_rewrite_var(files_datno, r.data(), (uint16_t)r.size()), 0);
  EXPECT_EQ(file_size(dat()), 12288);
  EXPECT_EQ(check(), "");
}

// 51 short records: the data file has room, but the next add splits a leaf
// whose new node the index file cannot take. The keys already added are
// removed and the record's space is released; the leaf that could not be
// split is read over from the disk, so the delete that follows in the same
// run does not write the refused key into it.
TEST_F(WriteFailureTest, AddWhoseIndexCannotGrowIsUndone) {
  open_filebase();
  add_records(51, 0);
  ASSERT_EQ(header(files_datno + 1).logical_end, 11583u);
  ASSERT_EQ(file_size(dat()), 12288);
  ASSERT_EQ(file_size(idx()), 12288);
  auto before = records();
  auto r = file_record("F50X.ZIP", 1, 1, 5);
  Outcome o = limited(12288, [&](Outcome& c) {
    c.error = isam_add_var(files_datno, r.data(), (uint16_t)r.size());
    c.file = isam_file;
    if (read("F50.ZIP") != 0) return;
    c.values[0] = (uint16_t)isam_delete_var(files_datno);
  });
  ASSERT_TRUE(o.ran);
  EXPECT_EQ(o.error, ISAM_SHORT_WRITE);
  EXPECT_GT(o.file, files_datno);  // one of the indexes
  EXPECT_EQ(o.values[0], 0u);
  EXPECT_EQ(check(), "");
  before.erase("F50.ZIP");
  EXPECT_EQ(records(), before);
  EXPECT_EQ(file_size(idx()), 12288);
  ASSERT_EQ(isam_add_var(files_datno, r.data(), (uint16_t)r.size()), 0);
  EXPECT_EQ(check(), "");
}

// A data file that grows by exactly what is added (no pre-filled steps):
// the new space only reaches the disk with the first write into it. 26
// records of 263 bytes and one of 330 make it exactly 8 KB long, as long as
// the index file.
struct UnfilledDataFile : WriteFailureTest {
  void SetUp() override {
    WriteFailureTest::SetUp();
    files_set_def(files, main_path(), false);
    filekey_set_def(filekey, main_path(), false);
    IsamCreateOptions o;
    o.data_extension_size = 1;
    ASSERT_EQ(isam_create_set(files, o), 0);
    ASSERT_EQ(isam_create_set(filekey, o), 0);
    reopen();
    add_records(26, 100);
    auto r = file_record("LAST.ZIP", 1, 1, 5, std::string(167, 'd'));
    ASSERT_EQ(isam_add_var(files_datno, r.data(), (uint16_t)r.size()), 0);
    ASSERT_EQ(header(files_datno).logical_end, 8191u);
    ASSERT_EQ(header(files_datno).physical_end, 8191u);
    ASSERT_EQ(file_size(dat()), 8192);
    ASSERT_EQ(file_size(idx()), 8192);
    ASSERT_EQ(check(), "");
  }
};

// The piece header of the new record cannot be written: the headers never
// claimed its space, and once the disk has room again the next add lands
// right at the end of the file.
TEST_F(UnfilledDataFile, AddThatCannotWriteItsPieceFailsAndTheNextOneCarriesOn) {
  auto before = records();
  std::string dat_before = read_file(dat()), idx_before = read_file(idx());
  auto r = file_record("NEW.ZIP", 1, 1, 5, std::string(100, 'd'));
  Outcome o = limited(8192, [&](Outcome& c) {
    c.error = isam_add_var(files_datno, r.data(), (uint16_t)r.size());
    c.file = isam_file;
    c.values[0] = header(files_datno).logical_end;
    c.values[1] = header(files_datno).physical_end;
    c.values[2] = read_file(dat()) == dat_before && read_file(idx()) == idx_before;
    if (!lift_limit()) return;
    c.values[3] = (uint16_t)isam_add_var(files_datno, r.data(), (uint16_t)r.size());
  });
  ASSERT_TRUE(o.ran);
  EXPECT_EQ(o.error, ISAM_SHORT_WRITE);
  EXPECT_EQ(o.file, files_datno);
  EXPECT_EQ(o.values[0], 8191u);
  EXPECT_EQ(o.values[1], 8191u);
  EXPECT_EQ(o.values[2], 1u) << "the failed add changed the files";
  EXPECT_EQ(o.values[3], 0u);
  EXPECT_EQ(check(), "");
  auto after = records();
  ASSERT_EQ(after.count("NEW.ZIP"), 1u);
  before["NEW.ZIP"] = after["NEW.ZIP"];  // with its serial number
  EXPECT_EQ(after, before);
  EXPECT_EQ(file_size(dat()), 8192 + 263);
}

// The first node of the free-space index cannot be written: the delete is
// undone, the headers never claimed the node, and once the disk has room
// again the same delete succeeds.
TEST_F(UnfilledDataFile, DeleteWhoseFirstFreeSpaceNodeCannotBeWrittenIsUndone) {
  auto before = records();
  Outcome o = limited(8192, [&](Outcome& c) {
    if (read("F7.ZIP") != 0) return;
    c.error = isam_delete_var(files_datno);
    c.file = isam_file;
    c.values[0] = header(files_datno).logical_end;
    c.values[1] = header(files_datno).physical_end;
    c.values[2] = read("F7.ZIP") == 0;
    if (!lift_limit()) return;
    c.values[3] = (uint16_t)isam_delete_var(files_datno);
  });
  ASSERT_TRUE(o.ran);
  EXPECT_EQ(o.error, ISAM_SHORT_WRITE);
  EXPECT_EQ(o.file, files_datno);
  EXPECT_EQ(o.values[0], 8191u);
  EXPECT_EQ(o.values[1], 8191u);
  EXPECT_EQ(o.values[2], 1u) << "the record was not readable after the failed delete";
  EXPECT_EQ(o.values[3], 0u);
  EXPECT_EQ(check(), "");
  before.erase("F7.ZIP");
  EXPECT_EQ(records(), before);
  EXPECT_EQ(file_size(dat()), 8192 + 1030);
}

}  // namespace
