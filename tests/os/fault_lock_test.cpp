/*
 * Exercises the fault gate used to simulate failed and interrupted I/O, along with the directory
 * lock and basic file operations. fault_arm(n, action) makes the n-th gated operation after arming
 * take that action; writes, syncs and the rename step are all counted. Each test disarms the gate
 * with fault_arm(0, FaultAction::none) before continuing. Crash actions end the process, so they
 * run in a forked child, and the parent checks the exit status and the file that was left behind.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "os/binary_file.h"
#include "os/file_ops.h"
#include "os/file_lock.h"
#include "tests/hooks/fault_gate.h"
#include "tests/test_support.h"

namespace {

TEST(Fault, FailsTheArmedWriteAndCountsSyncs) {
  TempDir d;
  write_file(d / "f", "0123456789");
  BinFile f;
  ASSERT_TRUE(os_bin_open(f, d / "f", false));
  fault_arm(2, FaultAction::fail);
  EXPECT_EQ(os_bin_write(f, "ab", 2), 2);
  EXPECT_EQ(os_bin_write(f, "cd", 2), -1);  // the second operation fails
  EXPECT_EQ(os_bin_write(f, "ef", 2), 2);   // and only that one
  EXPECT_TRUE(os_flush_all());
  EXPECT_EQ(fault_operations(), 4);  // three writes and one sync
  fault_arm(0, FaultAction::none);
  os_bin_close(f);
  // The failed "cd" did not move the file position, so "ef" landed at offset 2: "ab" + "ef" + the
  // untouched "456789".
  EXPECT_EQ(read_file(d / "f"), "abef456789");
}

TEST(Fault, CrashAndTornWriteEndTheProcess) {
  struct Case {
    FaultAction action;
    const char* expected;
  } cases[] = {{FaultAction::crash, "ab23456789"}, {FaultAction::tear_and_crash, "abc3456789"}};
  for (const Case& c : cases) {
    TempDir d;
    write_file(d / "f", "0123456789");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      BinFile f;
      // Exit code 1 differs from FAULT_CRASH_EXIT, so a failed open shows up as a test failure in
      // the parent.
      if (!os_bin_open(f, d / "f", false)) _exit(1);
      fault_arm(2, c.action);
      os_bin_write(f, "ab", 2);
      os_bin_write(f, "cd", 2);  // crashes here: nothing, or "c" of it, reaches the file
      // Reached only if the armed write did not end the process.
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), FAULT_CRASH_EXIT);
    // tear_and_crash writes the first byte "c" before exiting, giving "abc3456789", while crash
    // writes nothing of "cd".
    EXPECT_EQ(read_file(d / "f"), c.expected);
  }
}

TEST(Lock, SecondTakerIsRefusedWithTheHolderNamed) {
  TempDir d;
  OsLock first, second;
  std::string holder;
  ASSERT_EQ(os_lock_take(first, d.path, "zanchk", holder), OsLockResult::taken);
  EXPECT_TRUE(path_exists(d / OS_LOCK_FILE_NAME));
  EXPECT_EQ(os_lock_take(second, d.path, "zanfb", holder), OsLockResult::held_elsewhere);
  // The refusal fills holder with the holding program's name and process id.
  EXPECT_NE(holder.find("zanchk (pid " + std::to_string(getpid())), std::string::npos) << holder;
  os_lock_release(first);
  EXPECT_FALSE(path_exists(d / OS_LOCK_FILE_NAME));
  EXPECT_EQ(os_lock_take(second, d.path, "zanfb", holder), OsLockResult::taken);
  os_lock_release(second);
  // A lock inside a directory that does not exist cannot be created.
  EXPECT_EQ(os_lock_take(second, d / "missing/dir", "zanfb", holder), OsLockResult::cannot_create);
}

}  // namespace

namespace {

TEST(FileOps, CreateSyncRenameRemoveAndTheirFaults) {
  TempDir d;
  BinFile f;
  ASSERT_TRUE(os_bin_create(f, d / "NEW.DA$"));
  EXPECT_EQ(os_bin_write(f, "xyz", 3), 3);
  EXPECT_TRUE(os_bin_sync(f));
  os_bin_close(f);
  write_file(d / "OLD.DAT", "old");
  // Renaming onto an existing file replaces it.
  EXPECT_TRUE(os_rename_file(d / "NEW.DA$", d / "OLD.DAT"));
  EXPECT_EQ(read_file(d / "OLD.DAT"), "xyz");
  EXPECT_FALSE(path_exists(d / "NEW.DA$"));
  EXPECT_TRUE(os_sync_dir(d.path));
  EXPECT_TRUE(os_remove_file(d / "OLD.DAT"));
  // Removing a file that is already gone still counts as success.
  EXPECT_TRUE(os_remove_file(d / "OLD.DAT"));  // already gone
  EXPECT_FALSE(os_sync_dir(d / "missing"));

  write_file(d / "A", "a");
  fault_arm(1, FaultAction::fail);
  EXPECT_FALSE(os_rename_file(d / "A", d / "B"));  // the gated step fails, nothing moves
  fault_arm(0, FaultAction::none);
  EXPECT_TRUE(path_exists(d / "A"));
  EXPECT_FALSE(path_exists(d / "B"));
}

}  // namespace
