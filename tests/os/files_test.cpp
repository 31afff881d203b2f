/*
 * Tests the text and binary file layers over drive-mapped DOS paths. os_text_open resolves a DOS
 * path and refuses directories in every mode, and it opens only regular files for reading.
 * os_text_gets reads lines, turning CR LF into LF and stopping at Ctrl-Z. Binary access goes
 * through a BinFile handle: os_bin_open fills it, reads, writes, seeks and size queries use it,
 * writes mark it dirty, and os_flush_all must skip handles closed since their write. The fixture
 * maps drive C to a temporary directory holding zan/Sub, whose mixed case makes the uppercase DOS
 * paths exercise case-insensitive lookup.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "os/binary_file.h"
#include "os/dos_path.h"
#include "os/text_file.h"
#include "tests/test_support.h"

namespace {

class FilesTest : public ::testing::Test {
 protected:
  TempDir bbs;
  void SetUp() override {
    make_dirs(bbs / "zan/Sub");
    setenv("V_DRIVES", ("C=" + bbs.path).c_str(), 1);
    os_reload_drive_map();
  }
  void TearDown() override {
    unsetenv("V_DRIVES");
    os_reload_drive_map();
  }

  // Lines os_text_gets delivers for a file's bytes with a buffer of size.
  std::vector<std::string> read_lines(const std::string& bytes, int size) {
    write_file(bbs / "zan/t.txt", bytes);
    // The file was written as t.txt but is opened by its uppercase DOS name.
    FILE* f = os_text_open("C:\\ZAN\\T.TXT", "rt");
    EXPECT_NE(f, nullptr);
    std::vector<std::string> lines;
    if (!f) return lines;
    std::vector<char> buf((size_t)size + 1, '#');
    while (os_text_gets(buf.data(), size, f)) lines.push_back(buf.data());
    // Another call after the end returns null again.
    EXPECT_EQ(os_text_gets(buf.data(), size, f), nullptr);  // the end stays the end
    fclose(f);
    return lines;
  }
};

using Lines = std::vector<std::string>;

TEST_F(FilesTest, TextReadingTakesCrLfAndStopsAtCtrlZ) {
  struct Case {
    const char* name;
    std::string bytes;
    int size;
    Lines expected;
  } cases[] = {
      {"crlf", "one\r\ntwo\r\n", 80, {"one\n", "two\n"}},
      {"lf and no final end", "one\ntwo", 80, {"one\n", "two"}},
      {"ctrl-z ends the file", "one\r\ntw\x1Ao\r\nthree\r\n", 80, {"one\n", "tw"}},
      {"ctrl-z alone", "\x1A", 80, {}},
      {"empty", "", 80, {}},
      {"lone cr kept", "a\rb\r\n\r", 80, {"a\rb\n", "\r"}},
      {"cr before ctrl-z", "a\r\x1A", 80, {"a\r"}},
      {"cr cr lf", "a\r\r\n", 80, {"a\r\n"}},
      {"short buffer", "abcd\r\nef\n", 3, {"ab", "cd", "\n", "ef", "\n"}},
      {"blank lines", "\r\n\n", 80, {"\n", "\n"}},
  };
  // With a buffer of size 3, each call returns at most two characters, so "abcd\r\n" yields "ab",
  // "cd" and then the translated "\n" alone. Only a CR directly before LF is dropped, and Ctrl-Z
  // ends the file even in the middle of a line.
  for (const Case& c : cases) EXPECT_EQ(read_lines(c.bytes, c.size), c.expected) << c.name;
}

TEST_F(FilesTest, TextOpenRefusesDirectoriesAndUnmappedDrives) {
  for (const char* mode : {"r", "rt", "r+", "a", "w"}) {
    EXPECT_EQ(os_text_open("C:\\ZAN\\SUB", mode), nullptr) << mode;
    EXPECT_EQ(os_text_open(bbs / "zan", mode), nullptr) << mode;
  }
  EXPECT_EQ(os_text_open("D:\\ZAN\\X.LOG", "w"), nullptr);
  // A missing file cannot be opened for reading, and a file cannot be created in a missing
  // directory.
  EXPECT_EQ(os_text_open("C:\\ZAN\\MISSING.TXT", "r"), nullptr);
  EXPECT_EQ(os_text_open("C:\\NODIR\\X.LOG", "w"), nullptr);
}

// A file opened for reading must be a regular file: a FIFO (which would wait
// for a writer) or a device (which never ends) is refused at once and said
// to be one; a directory or a missing file is not. A FIFO opened for writing
// with no reader fails at once instead of waiting; a device may be written.
TEST_F(FilesTest, TextOpenNeverBlocksAndReadsOnlyRegularFiles) {
  ASSERT_EQ(mkfifo((bbs / "zan/PIPE").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", (bbs / "zan/ZERO").c_str()), 0);
  write_file(bbs / "zan/PLAIN.TXT", "text\n");
  struct Case {
    const char* path;
    const char* mode;
    bool opens;
    bool not_regular;
  };
  const Case cases[] = {
      {"C:\\ZAN\\PIPE", "rt", false, true},     {"C:\\ZAN\\PIPE", "r+t", false, true},
      {"C:\\ZAN\\ZERO", "rb", false, true},     {"C:\\ZAN\\PIPE", "at", false, false},
      {"C:\\ZAN\\ZERO", "w", true, false},      {"C:\\ZAN\\SUB", "r", false, false},
      {"C:\\ZAN\\MISSING.TXT", "r", false, false}, {"C:\\ZAN\\PLAIN.TXT", "r+t", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.mode);
    // The flag starts at the opposite of the expected value, so the check proves that os_text_open
    // set it.
    bool not_regular = !c.not_regular;
    FILE* f = os_text_open(c.path, c.mode, &not_regular);
    EXPECT_EQ(f != nullptr, c.opens);
    EXPECT_EQ(not_regular, c.not_regular);
    if (f) std::fclose(f);
  }
  // The regular file opened for reading reads as a blocking stream.
  FILE* f = os_text_open("C:\\ZAN\\PLAIN.TXT", "rt");
  ASSERT_NE(f, nullptr);
  char line[16];
  ASSERT_NE(os_text_gets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "text\n");
  std::fclose(f);
}

TEST_F(FilesTest, TextWriteCreatesInTheResolvedDirectory) {
  // The lowercase "sub" finds the existing Sub directory, while the new file keeps its name as
  // written.
  FILE* f = os_text_open("c:\\ZAN\\sub\\ZANCHK.LOG", "wt");
  ASSERT_NE(f, nullptr);
  fputs("line\n", f);
  fclose(f);
  f = os_text_open("C:\\ZAN\\SUB\\ZANCHK.LOG", "at");
  ASSERT_NE(f, nullptr);
  fputs("more\n", f);
  fclose(f);
  // Both opens reached the same file, so the appended line follows the first one.
  EXPECT_EQ(read_file(bbs / "zan/Sub/ZANCHK.LOG"), "line\nmore\n");
}

TEST_F(FilesTest, BinaryReadWriteSeekSize) {
  write_file(bbs / "zan/files.dat", "0123456789");
  BinFile f;
  ASSERT_TRUE(os_bin_open(f, "C:\\ZAN\\FILES.DAT", false));
  EXPECT_EQ(os_bin_size(f), 10);
  char buf[16] = {};
  ASSERT_TRUE(os_bin_seek(f, 3));
  EXPECT_EQ(os_bin_read(f, buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "3456");
  ASSERT_TRUE(os_bin_seek(f, 8));
  EXPECT_EQ(os_bin_read(f, buf, 16), 2);  // short at the end
  EXPECT_EQ(os_bin_read(f, buf, 16), 0);
  ASSERT_TRUE(os_bin_seek(f, 2));
  EXPECT_EQ(os_bin_write(f, "XY", 2), 2);
  EXPECT_TRUE(f.dirty);
  // Seeking to 12 in a 10-byte file and writing one byte gives 13 bytes, and offsets 10 and 11
  // read back as zero bytes.
  ASSERT_TRUE(os_bin_seek(f, 12));  // writing past the end grows the file
  EXPECT_EQ(os_bin_write(f, "Z", 1), 1);
  EXPECT_EQ(os_bin_size(f), 13);
  EXPECT_TRUE(os_flush_all());
  EXPECT_TRUE(os_bin_close(f));
  EXPECT_EQ(f.fd, -1);
  EXPECT_FALSE(os_bin_close(f));  // already closed
  EXPECT_EQ(read_file(bbs / "zan/files.dat"), std::string("01XY456789\0\0Z", 13));
}

TEST_F(FilesTest, BinaryReadOnlyRefusesWrites) {
  write_file(bbs / "zan/files.idx", "abc");
  BinFile f;
  ASSERT_TRUE(os_bin_open(f, "C:\\ZAN\\FILES.IDX", true));
  // A read-only handle refuses the write and is not marked dirty, and the file keeps its bytes.
  EXPECT_EQ(os_bin_write(f, "X", 1), -1);
  EXPECT_FALSE(f.dirty);
  char buf[3];
  EXPECT_EQ(os_bin_read(f, buf, 3), 3);
  EXPECT_TRUE(os_bin_close(f));
  EXPECT_EQ(read_file(bbs / "zan/files.idx"), "abc");
}

TEST_F(FilesTest, BinaryOpenFailures) {
  BinFile f;
  for (bool ro : {false, true}) {
    EXPECT_FALSE(os_bin_open(f, "C:\\ZAN\\SUB", ro)) << ro;  // a directory
    // A failed open leaves the handle with fd -1.
    EXPECT_EQ(f.fd, -1);
    EXPECT_FALSE(os_bin_open(f, "C:\\ZAN\\MISSING.DAT", ro)) << ro;
    EXPECT_FALSE(os_bin_open(f, "D:\\ZAN\\FILES.DAT", ro)) << ro;
  }
  // Every operation on the never-opened handle fails: -1 for counts and size, and false for seek.
  EXPECT_EQ(os_bin_read(f, nullptr, 0), -1);  // never opened
  EXPECT_EQ(os_bin_write(f, "x", 1), -1);
  EXPECT_FALSE(os_bin_seek(f, 0));
  EXPECT_EQ(os_bin_size(f), -1);
}

TEST_F(FilesTest, FlushAllSkipsFilesClosedSinceTheirWrite) {
  write_file(bbs / "zan/a.dat", "a");
  write_file(bbs / "zan/b.dat", "b");
  BinFile a, b;
  ASSERT_TRUE(os_bin_open(a, "C:\\ZAN\\A.DAT", false));
  ASSERT_TRUE(os_bin_open(b, "C:\\ZAN\\B.DAT", false));
  EXPECT_EQ(os_bin_write(a, "A", 1), 1);
  EXPECT_EQ(os_bin_write(b, "B", 1), 1);
  ASSERT_TRUE(os_bin_close(a));  // dirty, never flushed
  EXPECT_TRUE(os_flush_all());   // would fail on the closed descriptor
  EXPECT_TRUE(os_flush_all());   // nothing left to do
  EXPECT_TRUE(os_bin_close(b));
  // Data written to a before its close still reaches the file.
  EXPECT_EQ(read_file(bbs / "zan/a.dat"), "A");
  EXPECT_EQ(read_file(bbs / "zan/b.dat"), "B");
}

}  // namespace
