// zanfb check: sound sets pass, and each kind of damage made on purpose is
// named.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "tests/tools/zanfb_fixture.h"

namespace {

// The four files of a FILES/FILEKEY pair, read whole, so a damage patch can edit them in memory
// before they are written back.
struct Files {
  std::string dat, idx, kdat, kidx;
};

// Entry size of a FILES sub_idx leaf entry: pointer + 17 key bytes.
const size_t kSubEntry = 4 + 17;

// Appends one node-sized block to an index file's logical end (as a new
// node would be) and returns its position.
uint32_t grow_index(std::string& idx) {
  // The 16-bit value at offset 2 is the node size, and the 32-bit value at offset 28 is the
  // logical end, taken as the position of its last byte. The new block therefore starts one byte
  // past it.
  uint32_t ns = le16(idx, 2), x = le32(idx, 28) + 1;
  // If the file is shorter than the new block's end, it is padded with 0xFF first. The block
  // itself is then zeroed.
  if (idx.size() < x + ns) idx.resize(x + ns, '\xFF');
  std::fill(idx.begin() + x, idx.begin() + x + ns, '\0');
  // For example, with 128-byte nodes and a logical end of 1663, the block is 1664..1791 and the
  // logical end becomes 1791.
  put_le32(idx, 28, x + ns - 1);
  // The physical end at offset 32 is only raised, never lowered, so it stays at or above the
  // logical end.
  if (le32(idx, 32) < x + ns - 1) put_le32(idx, 32, x + ns - 1);
  return x;
}

// One kind of damage: its name for the trace, an in-place patch of the files, and the text check
// must print for it.
struct Damage {
  const char* what;
  std::function<void(Files&)> patch;
  const char* message;
};

const Damage damages[] = {
    {"two keys swapped in a leaf",
     [](Files& f) {
       // The leftmost leaf of member 1 is used. Its key count, at offset 8, must be at least 2 for
       // a swap to be possible.
       uint32_t leaf = leftmost_leaf(f.idx, 1);
       ASSERT_GE(le16(f.idx, leaf + 8), 2);
       // Entries start at byte 14 of the node. The first two are exchanged whole, pointer and key
       // together.
       std::string a = f.idx.substr(leaf + 14, kSubEntry), b = f.idx.substr(leaf + 14 + kSubEntry, kSubEntry);
       f.idx.replace(leaf + 14, kSubEntry, b);
       f.idx.replace(leaf + 14 + kSubEntry, kSubEntry, a);
     },
     "keys out of order"},
    {"a right link that skips a leaf",
     [](Files& f) {
       uint32_t leaf = leftmost_leaf(f.idx, 1);
       // The first four bytes of a node are its right link. Pointing it at the next leaf's right
       // neighbour skips one leaf.
       uint32_t next = le32(f.idx, leaf);
       ASSERT_NE(next, 0u);
       put_le32(f.idx, leaf, le32(f.idx, next));
     },
     "right link"},
    {"a left link that does not lead back",
     [](Files& f) {
       uint32_t next = le32(f.idx, leftmost_leaf(f.idx, 2));
       ASSERT_NE(next, 0u);
       // Bytes 4..7 of a node are its left link. Zeroing it in the second leaf breaks the way back
       // to the first.
       put_le32(f.idx, next + 4, 0);
     },
     "left link"},
    {"a bad piece marker",
     [](Files& f) { put_le16(f.dat, le16(f.dat, 2), 0x1234); },
     "bad piece marker 0x1234"},
    {"a record changed behind the indexes' back",
     [](Files& f) { f.dat[le16(f.dat, 2) + 6] = 'Z'; },
     "has no entry"},
    {"two records with one serial number",
     [](Files& f) {
       // The 16-bit value at offset 2 of the data file locates the first record's head, and the
       // record's bytes start 6 further on.
       size_t first = le16(f.dat, 2) + 6;
       // The record's length is read from 4 bytes before its data. Adding that length and the next
       // 6-byte head gives the second record's data.
       size_t second = first + le16(f.dat, first - 4) + 6;
       // The 32-bit value 21 bytes into the record data is treated as the serial. Copying the
       // first record's serial gives both records the same one.
       put_le32(f.dat, second + 21, le32(f.dat, first + 21));
     },
     "is used by"},
    {"a compressed entry whose pad count overruns the key",
     [](Files& f) { f.kidx[leftmost_leaf(f.kidx, 0) + 14] = (char)200; },
     "compressible key bytes"},
    {"a tree node on the free-node chain",
     [](Files& f) { put_le32(f.idx, 24, leftmost_leaf(f.idx, 0)); },
     "not marked free"},
    {"a free-node chain that loops",
     [](Files& f) {
       // A freshly grown block is made to link to itself and becomes the chain head at offset 24,
       // so following the chain never ends.
       uint32_t x = grow_index(f.idx);
       put_le32(f.idx, x, x);
       put_le32(f.idx, x + 4, 0xFFFFFFFF);
       // The member byte is set to 0 here, so the node itself looks free and the check's complaint
       // has to be the loop.
       f.idx[x + 13] = 0;
       put_le32(f.idx, 24, x);
     },
     "loops"},
    {"a record marked free behind the free-space index's back",
     [](Files& f) {
       // Setting the head's 16-bit marker to 0xFDFD and the field at head+4 to 0 makes a live
       // record look free. The free-space index still has no entry for it.
       size_t head = le16(f.dat, 2);
       put_le16(f.dat, head, 0xFDFD);
       put_le16(f.dat, head + 4, 0);
     },
     "missing from the free-space index"},
    {"an index deeper than the engine can insert into",
     [](Files& f) {
       // one-entry branch nodes stacked on the root keep the tree sound but
       // put its leaves 11 levels down
       uint32_t root = member_root(f.idx, 1);
       // Each of the 10 new branch nodes holds one all-0xFF entry pointing at the previous root.
       // The last one is made the root below.
       for (int i = 0; i < 10; i++) {
         uint32_t x = grow_index(f.idx);
         f.idx[x + 8] = 1;                  // key_count
         put_le16(f.idx, x + 10, kSubEntry);  // bytes_used
         f.idx[x + 12] = 0;                 // branch
         f.idx[x + 13] = 1;                 // member
         put_le32(f.idx, x + 14, root);
         std::fill(f.idx.begin() + x + 18, f.idx.begin() + x + 14 + kSubEntry, '\xFF');
         root = x;
       }
       // The new top node's position is stored at offset 104, replacing the root that member_root
       // read.
       put_le32(f.idx, 64 + 40, root);
     },
     "deeper than the engine can insert into"},
    {"a physical end below the logical end",
     [](Files& f) { put_le32(f.kdat, 32, le32(f.kdat, 28) - 1); },
     "below the logical end"},
};

}  // namespace

// Each damage gets a freshly created 60-record set with 128-byte nodes, so damages never pile up.
TEST(ZanfbCheck, NamesEachDamage) {
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    TempDir dir;
    RunResult c = create_filebase(dir, sample_description(60), {"--node-size", "128"});
    ASSERT_EQ(c.exit_code, 0) << c.err;
    Files f{read_file(dir / "fb/FILES.DAT"), read_file(dir / "fb/FILES.IDX"), read_file(dir / "fb/FILEKEY.DAT"),
            read_file(dir / "fb/FILEKEY.IDX")};
    Files before = f;
    // An ASSERT inside a patch returns only from the lambda. The fatal-failure check then skips
    // the rest of that case.
    d.patch(f);
    if (testing::Test::HasFatalFailure()) continue;
    // A patch that changed nothing would make the test pass or fail for the wrong reason, so an
    // unchanged set stops the test.
    ASSERT_TRUE(f.dat != before.dat || f.idx != before.idx || f.kdat != before.kdat || f.kidx != before.kidx);
    write_file(dir / "fb/FILES.DAT", f.dat);
    write_file(dir / "fb/FILES.IDX", f.idx);
    write_file(dir / "fb/FILEKEY.DAT", f.kdat);
    write_file(dir / "fb/FILEKEY.IDX", f.kidx);
    RunResult r = zanfb({"check", dir / "fb/FILES", dir / "fb/FILEKEY"});
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(d.message), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("DAMAGED"), std::string::npos) << r.out;
    // The index is read back after check, to confirm check opened it without writing.
    EXPECT_EQ(read_file(dir / "fb/FILES.IDX"), f.idx) << "check must not change the files";
  }
}

// Space in the index file that holds no node (a node a writer left behind,
// or room another writer keeps) is allowed: a note, not damage.
TEST(ZanfbCheck, ANodeThatBelongsToNothingIsANote) {
  TempDir dir;
  ASSERT_EQ(create_filebase(dir, sample_description(20), {"--node-size", "128"}).exit_code, 0);
  std::string idx = read_file(dir / "fb/FILES.IDX");
  // Two 128-byte blocks at the logical end form one 256-byte stretch that no node uses. The
  // expected note text depends on that.
  grow_index(idx);
  grow_index(idx);
  write_file(dir / "fb/FILES.IDX", idx);
  RunResult r = zanfb({"check", dir / "fb/FILES"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  // A stretch with no node is a note only: exit stays 0 and the set still counts as sound.
  EXPECT_NE(r.out.find("note: FILES.IDX: 256 bytes in 1 stretch hold no node"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("FILES: sound: 20 records"), std::string::npos) << r.out;
}

TEST(ZanfbCheck, EmptyAndLowerCaseSetsAreSound) {
  TempDir dir;
  // An empty description still creates both sets. These have zero records.
  ASSERT_EQ(create_filebase(dir, nlohmann::json::object(), {}).exit_code, 0);
  for (const char* n : {"FILES", "FILEKEY"}) {
    std::string up = dir / (std::string("fb/") + n);
    std::string low = dir / "fb/";
    // Shifting by 'a' - 'A' lower-cases the set name. This only works because the names are all
    // capital letters.
    for (const char* p = n; *p; p++) low += (char)(*p - 'A' + 'a');
    ASSERT_EQ(rename((up + ".DAT").c_str(), (low + ".dat").c_str()), 0);
    ASSERT_EQ(rename((up + ".IDX").c_str(), (low + ".idx").c_str()), 0);
    // Check is still given the upper-case name and must find the lower-case files.
    RunResult r = zanfb({"check", up});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("sound: 0 records"), std::string::npos) << r.out;
  }
}

TEST(ZanfbCheck, CannotReadIsExitTwo) {
  TempDir dir;
  // A directory in place of FILES.DAT makes the read fail even though the name exists.
  make_dirs(dir / "fb/FILES.DAT");  // a directory where the data file belongs
  write_file(dir / "fb/FILES.IDX", "");
  struct {
    std::string set;
    const char* message;
  } cases[] = {
      {dir / "fb/FILES", "cannot read"},
      {dir / "missing/FILEKEY", "cannot read"},
      {dir / "fb/NOTES", "not a filebase set"},
  };
  for (auto& c : cases) {
    RunResult r = zanfb({"check", c.set});
    EXPECT_EQ(r.exit_code, 2) << c.set;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // check with no set named is a usage error and also exits with 2.
  EXPECT_EQ(zanfb({"check"}).exit_code, 2);
}

// Damage anywhere must be reported, never crash the check: bytes flipped at
// random (seeded) all over the four files of a set.
TEST(ZanfbCheck, SurvivesRandomDamage) {
  TempDir dir;
  ASSERT_EQ(create_filebase(dir, sample_description(40), {"--node-size", "128"}).exit_code, 0);
  const char* names[] = {"FILES.DAT", "FILES.IDX", "FILEKEY.DAT", "FILEKEY.IDX"};
  std::string original[4];
  for (int i = 0; i < 4; i++) original[i] = read_file(dir / (std::string("fb/") + names[i]));
  uint32_t state = 12345;
  // This linear congruential step keeps the damage the same on every run. Its low 8 bits are
  // dropped.
  auto next = [&state] { return state = state * 1103515245u + 12345u, state >> 8; };
  int damaged = 0;
  for (int round = 0; round < 120; round++) {
    int f = round % 4;
    std::string bytes = original[f];
    // Each round flips 1 to 3 bytes of one file, XORing with 1..255, so a byte that is hit once
    // always changes.
    for (int k = 0; k < 1 + round % 3; k++) bytes[next() % bytes.size()] ^= (char)(1 + next() % 255);
    write_file(dir / (std::string("fb/") + names[f]), bytes);
    RunResult r = zanfb({"check", dir / "fb/FILES", dir / "fb/FILEKEY"});
    ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 1) << "round " << round << " exit " << r.exit_code << r.err;
    // Exit codes are 0 or 1 here, so their sum counts the rounds judged damaged.
    damaged += r.exit_code;
    write_file(dir / (std::string("fb/") + names[f]), original[f]);
  }
  // A flip can land on bytes check cannot judge. More than half of the 120 rounds must still be
  // found.
  EXPECT_GT(damaged, 60) << "most random damage should be found";
}
