// Sets laid out as another writer of the format lays them out (header area
// padded to whole nodes, nodes aligned to the node size, gaps between
// nodes, free chains at the end): check calls them sound, the engine reads
// and updates them, rebuild and salvage bring every record through, damage
// is still named, and salvage's count of lost records is the records gone.
#include <gtest/gtest.h>

#include <random>
#include <regex>

#include "store/filebase_record.h"
#include "store/filebase_schema.h"
#include "store/isam.h"
#include "tests/layout_writer.h"
#include "tests/tools/zanfb_fixture.h"

namespace {

struct Variant {
  const char* what;
  OtherLayout layout;
};

// Fills an OtherLayout field by field in argument order, so layout(256, true, 4, 3, 100, 5, 12,
// 70) gives node_size 256, pad_headers true, gap_every 4, free_nodes 3, tail_bytes 100,
// free_piece_every 5, slack_max 12 and fill_percent 70.
OtherLayout layout(uint16_t ns, bool pad, int gap, int free_nodes, int tail, int free_every, int slack, int fill) {
  OtherLayout o;
  o.node_size = ns;
  o.pad_headers = pad;
  o.gap_every = gap;
  o.free_nodes = free_nodes;
  o.tail_bytes = tail;
  o.free_piece_every = free_every;
  o.slack_max = slack;
  o.fill_percent = fill;
  return o;
}

// Later tests take entries by index: variant 0 for its gaps and free nodes, variant 1 for 512-byte
// nodes, and variant 3 for its 384-byte node size. Reordering these entries changes what those
// tests cover.
const Variant kVariants[] = {
    {"256-byte nodes from 512, a gap after every 4th, 3 free nodes", layout(256, true, 4, 3, 100, 5, 12, 70)},
    {"512-byte nodes, a gap after every 2nd, full nodes", layout(512, true, 2, 1, 0, 3, 0, 100)},
    {"1024-byte nodes right after the headers, half full", layout(1024, false, 0, 0, 600, 0, 40, 50)},
    {"384-byte nodes, a gap after every node", layout(384, true, 1, 2, 383, 4, 5, 60)},
};

// A filebase made by zanfb create, then both sets laid out again by the
// other writer with the same records in the same physical order.
struct OtherFilebase {
  // Declared before fb so that it is built first; fb's initializer reads dir.
  TempDir dir;
  std::string fb;
  // Taken before relayout, so every comparison is against the records exactly as zanfb create
  // wrote them, the physical order included.
  std::map<std::string, std::string> files_dump, filekey_dump;  // before the new layout
  // Create uses 256-byte nodes, then both sets are dumped and then rewritten by relayout. EXPECT
  // rather than ASSERT lets a failed create run on, so its error shows up in the later checks as
  // well.
  OtherFilebase(const OtherLayout& o, int files = 150) : fb(dir / "fb") {
    RunResult r = create_filebase(dir, sample_description(files), {"--node-size", "256"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    files_dump = dumps(set("FILES"));
    filekey_dump = dumps(set("FILEKEY"));
    FileSetDef f, k;
    files_set_def(f, fb + "/", false);
    filekey_set_def(k, fb + "/", false);
    relayout(f, o);
    relayout(k, o);
  }
  // No extension is added; callers append .DAT or .IDX themselves, while zanfb is given the bare
  // name.
  std::string set(const std::string& name) const { return fb + "/" + name; }
  // Any name other than "FILES" gets FILEKEY's dump.
  const std::map<std::string, std::string>& dump_before(const std::string& name) const {
    return name == "FILES" ? files_dump : filekey_dump;
  }
};

// The number before " lost" in the last line of a rebuild or salvage.
long lost_of(const std::string& out) {
  std::smatch m;
  // The pattern is anchored by the trailing newline and $, so only a count at the very end of the
  // output is taken. A missing count returns -1, which never equals a count of records gone.
  if (!std::regex_search(out, m, std::regex(R"((\d+) lost\n$)"))) return -1;
  return std::stol(m[1]);
}

// Checks the rewritten sets with zanfb's checker. There must be 150 file records and 450 keyword
// records, three per file, and no "grid" anywhere in the output.
TEST(ZanfbLayouts, OtherWritersSetsAreSoundAndReadWhole) {
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.what);
    OtherFilebase b(v.layout);
    RunResult c = zanfb({"check", b.set("FILES"), b.set("FILEKEY")});
    EXPECT_EQ(c.exit_code, 0) << c.out;
    EXPECT_NE(c.out.find("FILES: sound: 150 records"), std::string::npos) << c.out;
    EXPECT_NE(c.out.find("FILEKEY: sound: 450 records"), std::string::npos) << c.out;
    EXPECT_EQ(c.out.find("grid"), std::string::npos) << c.out;
    // The gap note is expected only when the layout actually has gaps; variant 2 has gap_every 0
    // and puts its nodes right after the headers.
    if (v.layout.gap_every > 0) {
      EXPECT_NE(c.out.find("note: FILES.IDX: "), std::string::npos) << "the gaps are noted";
    }
    // The full dump, physical order included, must match the one taken before relayout.
    for (const char* name : {"FILES", "FILEKEY"}) EXPECT_EQ(dumps(b.set(name)), b.dump_before(name)) << name;
  }
}

// The engine adds, grows, moves and deletes records of both sets; the same
// updates on zanfb's own layout give the same records in every index order.
TEST(ZanfbLayouts, TheEngineUpdatesThemAsItUpdatesItsOwn) {
  // An ASSERT inside this lambda returns only from the lambda, so each caller checks
  // HasFatalFailure afterwards.
  auto update = [](const std::string& fb) {
    ASSERT_EQ(isam_init(12, 26, 8), 0);
    FileSetDef files, filekey;
    files_set_def(files, fb + "/", false);
    filekey_set_def(filekey, fb + "/", false);
    ASSERT_EQ(filebase_open(files, filekey), 0) << isam_error;
    std::vector<unsigned char> buf(FR_BUFFER);
    // every second file record in sub_idx order grows (and moves), every
    // fifth is deleted
    int n = 0;
    // n counts the records visited in sub_idx order. Every n with n % 5 == 4 (4, 9, 14, and so on)
    // is deleted, which removes 30 of the 150 records and leaves the 120 that the check expects.
    for (int16_t rc = isam_first(sub_idx(), buf.data()); rc == 0; n++) {
      ASSERT_EQ(isam_read_var(files_datno, buf.data(), FR_BUFFER), 0);
      uint16_t len = isam_var_length(files_datno);
      if (n % 5 == 4) {
        // The image is copied before the delete. After the delete it is made current, so that
        // isam_next has a position to move on from.
        std::vector<unsigned char> keep(buf.begin(), buf.begin() + len);
        ASSERT_EQ(isam_delete_var(files_datno), 0) << isam_error;
        ASSERT_EQ(isam_set_current_image(files_datno, keep.data()), 0);
        rc = isam_next(sub_idx(), buf.data());
        continue;
      }
      // Even n is grown, apart from even n already deleted above, such as 4 and 14.
      if (n % 2 == 0) {
        // Drops the record's last byte, appends 100 + n bytes of 'g', and ends with a zero. For n
        // = 2 a record of len bytes becomes len + 102 bytes.
        std::vector<unsigned char> grown(buf.begin(), buf.begin() + len - 1);
        grown.insert(grown.end(), 100 + (size_t)n, 'g');
        grown.push_back(0);
        ASSERT_EQ(isam_rewrite_var(files_datno, grown.data(), (uint16_t)grown.size()), 0) << isam_error;
        // buf takes the grown image, padded back to FR_BUFFER, and that image becomes current so
        // the walk continues from the rewritten record.
        buf.assign(grown.begin(), grown.end());
        buf.resize(FR_BUFFER);
        ASSERT_EQ(isam_set_current_image(files_datno, buf.data()), 0);
      }
      rc = isam_next(sub_idx(), buf.data());
      // The walk stops on any nonzero code; only ISAM_NO_KEY, the end of the index, is accepted.
      if (rc != 0) {
        ASSERT_EQ(rc, ISAM_NO_KEY);
      }
    }
    // 200 keyword records are added with subjects 1 to 4, areas 0 to 2, serials from 5000, and the
    // keyword ADDEDi. The keyword is zero-terminated because the vector starts zeroed.
    for (int i = 0; i < 200; i++) {
      std::string word = "ADDED" + std::to_string(i);
      std::vector<unsigned char> rec(KR_FIXED + word.size() + 1, 0);
      put_i16(rec.data() + KR_SUBJECT, (int16_t)(1 + i % 4));
      put_i16(rec.data() + KR_AREA, (int16_t)(i % 3));
      put_i32(rec.data() + KR_SERIAL, 5000 + i);
      std::copy(word.begin(), word.end(), rec.begin() + KR_KEYWORD);
      ASSERT_EQ(isam_add_var(filekey_datno, rec.data(), (uint16_t)rec.size()), 0) << isam_error;
    }
    // Each pass deletes the first record in seq_idx order. That gives 450 + 200 - 120 = 530
    // keyword records.
    for (int i = 0; i < 120; i++) {
      ASSERT_EQ(isam_first(seq_idx(), buf.data()), 0);
      ASSERT_EQ(isam_read_var(filekey_datno, buf.data(), FR_BUFFER), 0);
      ASSERT_EQ(isam_delete_var(filekey_datno), 0) << isam_error;
    }
    ASSERT_EQ(isam_close_all(), 0);
  };
  // zanfb's own layout gets the same updates first and serves as the reference for every variant.
  TempDir own;
  ASSERT_EQ(create_filebase(own, sample_description(150), {"--node-size", "256"}).exit_code, 0);
  update(own / "fb");
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.what);
    OtherFilebase b(v.layout);
    update(b.fb);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    RunResult c = zanfb({"check", b.set("FILES"), b.set("FILEKEY")});
    EXPECT_EQ(c.exit_code, 0) << c.out;
    EXPECT_NE(c.out.find("FILES: sound: 120 records"), std::string::npos) << c.out;
    EXPECT_NE(c.out.find("FILEKEY: sound: 530 records"), std::string::npos) << c.out;
    for (const char* name : {"FILES", "FILEKEY"}) {
      // The "physical" dumps are removed before comparing, because record placement differs
      // between layouts; every index order must still match.
      auto got = dumps(b.set(name)), want = dumps(own / (std::string("fb/") + name));
      got.erase("physical");
      want.erase("physical");
      EXPECT_EQ(got, want) << name;
    }
  }
}

// Each command gets a fresh filebase, because both rebuild and salvage replace the files.
TEST(ZanfbLayouts, RebuildAndSalvageBringEveryRecordThrough) {
  for (const Variant& v : kVariants) {
    for (const char* command : {"rebuild", "salvage"}) {
      SCOPED_TRACE(std::string(v.what) + ", " + command);
      OtherFilebase b(v.layout);
      for (const char* name : {"FILES", "FILEKEY"}) {
        RunResult r = zanfb({command, b.set(name)});
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("0 dropped, 0 lost"), std::string::npos) << r.out;
        EXPECT_EQ(zanfb({"check", b.set(name)}).exit_code, 0);
        auto after = dumps(b.set(name)), before = b.dump_before(name);
        // The physical lines are compared on their own so that a failure points at the record
        // order. The full dumps are compared next.
        if (std::string(command) == "salvage") {  // the compact file keeps the order, not the places
          EXPECT_EQ(lines_of(after["physical"]), lines_of(before["physical"])) << name;
        }
        EXPECT_EQ(after, before) << name;
      }
    }
  }
}

// The node-size fields of both headers damaged: the node size comes from
// where the pieces and the nodes lie.
TEST(ZanfbLayouts, ADamagedNodeSizeIsFoundFromTheData) {
  // 384 is the node size that has to be found again from the data.
  const OtherLayout o = kVariants[3].layout;  // 384, none of the usual sizes
  struct Case {
    const char* what;
    bool data, index;
  } cases[] = {{"data header", true, false}, {"index header", false, true}, {"both", true, true}};
  for (const Case& c : cases) {
    for (const char* command : {"rebuild", "salvage"}) {
      SCOPED_TRACE(std::string(c.what) + ", " + command);
      // With 60 files, FILEKEY holds 180 records, the count the report must give as kept.
      OtherFilebase b(o, 60);
      std::string set = b.set("FILEKEY");
      std::string dat = read_file(set + ".DAT"), idx = read_file(set + ".IDX");
      // The two-byte field at offset 2 is the node size, the same field read back below.
      if (c.data) put_le16(dat, 2, 0);
      if (c.index) put_le16(idx, 2, 0);
      write_file(set + ".DAT", dat);
      write_file(set + ".IDX", idx);
      // check must report the damage first, so the run that follows really faces a broken header.
      ASSERT_EQ(zanfb({"check", set}).exit_code, 1);
      RunResult r = zanfb({command, set});
      EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
      EXPECT_NE(r.out.find("180 kept, 0 dropped, 0 lost"), std::string::npos) << r.out;
      // The rebuilt index keeps 384 even in the "both" case, where neither header still holds it.
      EXPECT_EQ(le16(read_file(set + ".IDX"), 2), 384) << "the old index's node size is kept";
      EXPECT_EQ(zanfb({"check", set}).exit_code, 0);
      EXPECT_EQ(dumps(set), b.dump_before("FILEKEY"));
    }
  }
}

// patch receives the index bytes and the set's node size. message is text that check's output must
// contain.
struct IndexDamage {
  const char* what;
  std::function<void(std::string& idx, uint16_t ns)> patch;
  const char* message;
};

// The first entry's pointer of member m's root (a branch node).
size_t root_pointer(const std::string& idx, int m) {
  // A zero byte at offset 12 of the root marks a branch node. The first entry's child pointer is
  // at offset 14. The EXPECT does not stop the patch.
  uint32_t root = member_root(idx, m);
  EXPECT_EQ(idx[root + 12], 0) << "the root is a branch node";
  return root + 14;
}

// Each patch is applied to an intact copy of FILES.IDX from variant 0. That layout has gaps and
// free nodes, which some of these cases need.
const IndexDamage kIndexDamages[] = {
    {"a child link into the header area", [](std::string& idx, uint16_t) { put_le32(idx, root_pointer(idx, 1), 100); },
     "inside the header area"},
    {"a child link into the middle of another node",
     [](std::string& idx, uint16_t ns) {
       size_t at = root_pointer(idx, 1);
       // The next entry's pointer lies 4 + 17 bytes past the first one. Adding half a node to it
       // points into the middle of the second child.
       put_le32(idx, at, le32(idx, at + 4 + 17) + ns / 2);  // half way into the second child
     },
     "overlap"},
    {"a child link into a gap between nodes",
     [](std::string& idx, uint16_t ns) {
       size_t at = root_pointer(idx, 1);
       // Takes the first run of ns bytes of 0xEE as a gap. The ASSERT returns from the lambda
       // only; the test then sees HasFatalFailure and stops.
       uint32_t gap = (uint32_t)idx.find(std::string(ns, '\xEE'));
       ASSERT_NE(gap, (uint32_t)std::string::npos);
       put_le32(idx, at, gap);
     },
     "leaf byte 238"},
    {"a child link past the logical end",
     [](std::string& idx, uint16_t) { put_le32(idx, root_pointer(idx, 1), le32(idx, 28) - 10); },
     "beyond the logical end"},
    {"a root in the padding after the headers",
     [](std::string& idx, uint16_t) { put_le32(idx, 64 * 4 + 40, 5 * 64 + 32); }, "overlap"},
    {"a tree node at the head of the free-node chain",
     [](std::string& idx, uint16_t) { put_le32(idx, 24, leftmost_leaf(idx, 2)); }, "not marked free"},
    {"a free-node chain that leads into a tree",
     [](std::string& idx, uint16_t) {
       // Offset 24 holds the head of the free-node chain. Writing member 0's root into the head
       // node's first four bytes makes the chain's next link lead into that tree.
       uint32_t head = le32(idx, 24);
       put_le32(idx, head, member_root(idx, 0));
     },
     "also in use by a tree"},
};

TEST(ZanfbLayouts, DamageIsStillNamed) {
  const OtherLayout o = kVariants[0].layout;
  OtherFilebase b(o);
  const std::string set = b.set("FILES");
  const std::string idx = read_file(set + ".IDX");
  for (const IndexDamage& d : kIndexDamages) {
    SCOPED_TRACE(d.what);
    // Each damage starts from the untouched index, so earlier patches never add up.
    std::string damaged = idx;
    d.patch(damaged, o.node_size);
    if (testing::Test::HasFatalFailure()) return;
    // A patch that changed nothing would test an intact file.
    ASSERT_NE(damaged, idx);
    write_file(set + ".IDX", damaged);
    RunResult r = zanfb({"check", set});
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_NE(r.out.find(d.message), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("DAMAGED"), std::string::npos) << r.out;
  }
  // With the original restored, check passes again, so each failure above came from its patch.
  write_file(set + ".IDX", idx);
  EXPECT_EQ(zanfb({"check", set}).exit_code, 0);
}

// One kind of damage to a data file, at a place the seed picks among the
// piece headers.
struct DataDamage {
  const char* what;
  std::function<void(std::string& dat, std::mt19937& rng)> patch;
};

// The choice is the same for a given rng state, so a seed always damages the same piece.
size_t some_piece(const std::string& dat, std::mt19937& rng) {
  std::vector<size_t> p = piece_headers(dat);
  return p[rng() % p.size()];
}

const DataDamage kDataDamages[] = {
    {"cut at a piece boundary", [](std::string& d, std::mt19937& rng) { d.resize(some_piece(d, rng)); }},
    {"cut inside a piece", [](std::string& d, std::mt19937& rng) { d.resize(some_piece(d, rng) + 3 + rng() % 40); }},
    {"a piece marker overwritten", [](std::string& d, std::mt19937& rng) { put_le16(d, some_piece(d, rng), 0x4F4F); }},
    {"a piece size overwritten",
     [](std::string& d, std::mt19937& rng) { put_le16(d, some_piece(d, rng) + 2, (uint16_t)(rng() % 3000)); }},
    {"a stretch zeroed from a piece header",
     [](std::string& d, std::mt19937& rng) {
       // The length is clipped at the end of the file. For example, at = size - 10 with a draw of
       // 500 gives n = 10.
       size_t at = some_piece(d, rng);
       size_t n = std::min(d.size() - at, (size_t)(1 + rng() % 1500));
       std::fill(d.begin() + (long)at, d.begin() + (long)(at + n), '\0');
     }},
    {"a stretch of 0xFF from a piece header",
     [](std::string& d, std::mt19937& rng) {
       size_t at = some_piece(d, rng);
       size_t n = std::min(d.size() - at, (size_t)(1 + rng() % 700));
       std::fill(d.begin() + (long)at, d.begin() + (long)(at + n), '\xFF');
     }},
};

// Records of was that are not in now (each counted as often as it is missing).
long records_gone(const std::string& was, const std::string& now) {
  // A multiset lets each line of now match only one line of was. For example, was {A, A, B} and
  // now {A, B} gives 1.
  std::multiset<std::string> left;
  for (const std::string& l : lines_of(now)) left.insert(l);
  long gone = 0;
  for (const std::string& l : lines_of(was)) {
    auto it = left.find(l);
    if (it == left.end())
      gone++;
    else
      left.erase(it);
  }
  return gone;
}

// With the old index readable, "lost" is the number of records gone; a run
// that lost records never ends with status 0.
TEST(ZanfbLayouts, SalvageCountsTheRecordsGone) {
  const OtherLayout o = kVariants[0].layout;
  OtherFilebase b(o);
  const int kSeeds = 6;
  for (const char* name : {"FILEKEY", "FILES"}) {
    const std::string set = b.set(name);
    // Each seed restores both files from these copies, because salvage replaces them.
    const std::string dat = read_file(set + ".DAT"), idx = read_file(set + ".IDX");
    const std::string was = b.dump_before(name).at("physical");
    int with_loss = 0;
    for (const DataDamage& d : kDataDamages) {
      for (int seed = 1; seed <= kSeeds; seed++) {
        SCOPED_TRACE(std::string(name) + ": " + d.what + ", seed " + std::to_string(seed));
        // A fixed seed from 1 to 6 makes each case repeatable.
        std::mt19937 rng((uint32_t)seed);
        std::string damaged = dat;
        d.patch(damaged, rng);
        write_file(set + ".DAT", damaged);
        write_file(set + ".IDX", idx);
        // Backups from the previous run are removed; a backup already under these names stops a
        // rebuild.
        for (const char* e : {".DA~", ".ID~"}) remove((set + e).c_str());
        RunResult r = zanfb({"salvage", set});
        // Only 0 or 1 may come back; any other status ends the test.
        ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 1) << r.out << r.err;
        // Gone records are counted against the physical dump taken before relayout.
        long gone = records_gone(was, zanfb({"dump", "--physical", set}).out);
        EXPECT_EQ(lost_of(r.out), gone) << r.out;
        if (gone > 0) {
          EXPECT_EQ(r.exit_code, 1) << r.out;
          with_loss++;
        }
        RunResult c = zanfb({"check", set});
        EXPECT_EQ(c.exit_code, 0) << c.out;
      }
    }
    // Six kinds with six seeds each make 36 cases, so at least 18 must lose records. This keeps
    // the damage from being too mild to test the count.
    EXPECT_GE(with_loss, (int)std::size(kDataDamages) * kSeeds / 2) << "most damage takes records";
    write_file(set + ".DAT", dat);
    write_file(set + ".IDX", idx);
    for (const char* e : {".DA~", ".ID~"}) remove((set + e).c_str());
  }
}

// With the index file unreadable too, a data file shorter than its header
// says is still a loss.
TEST(ZanfbLayouts, ADataFileCutShortIsALossWithoutTheIndex) {
  // Variant 1 with 60 files, which gives 180 keyword records in 512-byte nodes.
  OtherFilebase b(kVariants[1].layout, 60);
  const std::string set = b.set("FILEKEY");
  std::string dat = read_file(set + ".DAT"), idx = read_file(set + ".IDX");
  // The data file ends where piece 100 begins, so it is shorter than its header says.
  dat.resize(piece_headers(dat)[100]);
  // Everything after the first 128 bytes of the index is zeroed, so salvage cannot use the old
  // index.
  std::fill(idx.begin() + 64 * 2, idx.end(), '\0');
  write_file(set + ".DAT", dat);
  write_file(set + ".IDX", idx);
  RunResult r = zanfb({"salvage", set});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("the file ends there, short of its logical end"), std::string::npos) << r.out;
  EXPECT_GE(lost_of(r.out), 1) << r.out;
}

}  // namespace
