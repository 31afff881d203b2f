// Journal layout (all integers little-endian):
//   prelude: "ZANJNL02", size of the whole journal (4), file count F (2),
//     range count R (4);
//     F times: name length (1), name bytes, inode (8), device (8), size of
//       the file as the group began (4), header length H (1), the file's
//       first H bytes as the group began;
//     R times: file index (2), position (4), length (4), CRC-32 of the
//       bytes the range overwrites as the group began (4);
//     CRC-32 of the prelude (4)
//   body: the bytes of the R ranges, in order
//   commit mark: "COMMITTD", CRC-32 of every byte before the mark (4),
//     count of those bytes (4)
// The files are written only after the whole journal is durable. The
// prelude tells which files the journal belongs to and lets a journal that
// lost its end be told from one whose files were already partly written.
#include "store/journal.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <zlib.h>

#include "os/dos_path.h"
#include "os/file_ops.h"
#include "support/byte_order.h"

namespace {

const char kMagic[8] = {'Z', 'A', 'N', 'J', 'N', 'L', '0', '2'};
const char kMark[8] = {'C', 'O', 'M', 'M', 'I', 'T', 'T', 'D'};
constexpr size_t kMarkSize = 16;
constexpr size_t kHeaderBytes = 64;               // the ISAM file header
constexpr uint64_t kGrowthSlack = 1u << 20;       // past the journal's own bytes
constexpr long long kJournalMax = 1ll << 30;      // larger is not one of ours

// ": <the system's reason>" for an errno, "" for none.
std::string because(int error) { return error ? std::string(": ") + std::strerror(error) : std::string(); }

// CRC-32 (zlib's, the one ZIP uses) of n bytes at p.
uint32_t crc32_of(const uint8_t* p, size_t n) { return (uint32_t)crc32_z(0, p, n); }

void put8(std::vector<uint8_t>& v, uint32_t x) { v.push_back((uint8_t)x); }

void put16(std::vector<uint8_t>& v, uint32_t x) {
  v.resize(v.size() + 2);
  put_le16(v.data() + v.size() - 2, (uint16_t)x);
}

void put32(std::vector<uint8_t>& v, uint32_t x) {
  v.resize(v.size() + 4);
  put_le32(v.data() + v.size() - 4, x);
}

void put64(std::vector<uint8_t>& v, uint64_t x) {
  v.resize(v.size() + 8);
  put_le64(v.data() + v.size() - 8, x);
}

std::string join(const std::string& dir, const std::string& name) {
  return (std::filesystem::path(dir) / name).string();
}

std::string host_dir_of(const std::string& dir) {
  std::string host;
  if (!os_resolve(dir, host)) return "";
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  return host.empty() ? "." : host;
}

// The files a journal may carry: the filebase's own four, in the
// journal's directory (either case: the files may have been copied so).
const char* const kFilebaseFiles[] = {"FILES.DAT", "FILES.IDX", "FILEKEY.DAT", "FILEKEY.IDX"};

bool filebase_file_name(const std::string& name) {
  for (const char* f : kFilebaseFiles)
    if (strcasecmp(name.c_str(), f) == 0) return true;
  return false;
}

// What the journal says of one file as its group began.
struct ParsedFile {
  std::string name;
  uint64_t inode = 0, device = 0;
  uint32_t size = 0;
  std::vector<uint8_t> header;
};

struct ParsedRange {
  uint32_t file;
  uint32_t pos;
  uint32_t length;
  uint32_t before_crc;  // of the overwritten bytes as the group began
  size_t offset;        // of its bytes in the journal
};

struct Parsed {
  uint32_t declared_size = 0;
  std::vector<ParsedFile> files;
  std::vector<ParsedRange> ranges;
};

// Reads the prelude; false when it is cut short or fails its checksum.
bool parse_prelude(const std::vector<uint8_t>& j, Parsed& p) {
  const size_t n = j.size();
  if (n < 18 || memcmp(j.data(), kMagic, 8) != 0) return false;
  p.declared_size = le32(j.data() + 8);
  uint32_t files = le16(j.data() + 12), count = le32(j.data() + 14);
  size_t at = 18;
  for (uint32_t i = 0; i < files; i++) {
    if (at + 1 > n) return false;
    size_t len = j[at++];
    if (at + len + 21 > n) return false;
    ParsedFile f;
    f.name.assign((const char*)j.data() + at, len);
    at += len;
    f.inode = le64(j.data() + at);
    f.device = le64(j.data() + at + 8);
    f.size = le32(j.data() + at + 16);
    size_t h = j[at + 20];
    at += 21;
    if (h > kHeaderBytes || at + h > n) return false;
    f.header.assign(j.begin() + (long)at, j.begin() + (long)(at + h));
    at += h;
    p.files.push_back(std::move(f));
  }
  if (count > (n - at) / 14) return false;
  for (uint32_t i = 0; i < count; i++) {
    const uint8_t* r = j.data() + at;
    p.ranges.push_back(ParsedRange{le16(r), le32(r + 2), le32(r + 6), le32(r + 10), 0});
    at += 14;
  }
  if (at + 4 > n || le32(j.data() + at) != crc32_of(j.data(), at)) return false;
  at += 4;
  // The body may be cut short (a journal that lost its end): the offsets
  // are where the bytes would be.
  for (ParsedRange& r : p.ranges) {
    r.offset = at;
    if (r.file >= files) return false;
    at += r.length;
  }
  return true;
}

// True when the journal ends in a commit mark that counts and checks every
// byte before it.
bool committed(const std::vector<uint8_t>& j) {
  if (j.size() < kMarkSize) return false;
  size_t body = j.size() - kMarkSize;
  const uint8_t* mark = j.data() + body;
  return memcmp(mark, kMark, 8) == 0 && le32(mark + 12) == body && le32(mark + 8) == crc32_of(j.data(), body);
}

// True when a journal that fails its checks was once whole: its commit mark
// still counts its bytes, or its declared size is its size. (A journal cut
// short while it was written shows neither.)
bool once_whole(const std::vector<uint8_t>& j) {
  if (j.size() >= kMarkSize) {
    const uint8_t* mark = j.data() + j.size() - kMarkSize;
    if (memcmp(mark, kMark, 8) == 0 || le32(mark + 12) == j.size() - kMarkSize) return true;
  }
  return j.size() >= 12 && memcmp(j.data(), kMagic, 8) == 0 && le32(j.data() + 8) == j.size();
}

// Why the journal cannot be this filebase's (empty when it can): a name
// that is not one of its four files, a file named twice, or a range beyond
// its file's size as the group began plus what the journal itself can add.
std::string foreign(const Parsed& p, const std::vector<uint8_t>& j) {
  for (size_t i = 0; i < p.files.size(); i++) {
    if (!filebase_file_name(p.files[i].name))
      return p.files[i].name + " is not one of its files (FILES.DAT, FILES.IDX, FILEKEY.DAT, FILEKEY.IDX)";
    for (size_t k = 0; k < i; k++)
      if (strcasecmp(p.files[k].name.c_str(), p.files[i].name.c_str()) == 0)
        return p.files[i].name + " is named twice";
  }
  for (const ParsedRange& r : p.ranges)
    if ((uint64_t)r.pos + r.length > (uint64_t)p.files[r.file].size + j.size() + kGrowthSlack)
      return "a range lies far past the end of " + p.files[r.file].name;
  return "";
}

bool read_whole(BinFile& f, std::vector<uint8_t>& out) {
  long long size = os_bin_size(f);
  if (size < 0 || size > kJournalMax) return false;
  out.resize((size_t)size);
  return os_bin_pread(f, 0, out.data(), out.size()) == (long)out.size();
}

// CRC-32 of the bytes of [pos, pos + length) that lie below size, read from f.
bool crc_of_range(BinFile& f, uint64_t size, uint32_t pos, uint32_t length, uint32_t& crc) {
  crc = 0;
  if (pos >= size) return true;
  uint64_t end = (uint64_t)pos + length < size ? (uint64_t)pos + length : size;
  std::vector<uint8_t> buf((size_t)(end - pos));
  if (os_bin_pread(f, pos, buf.data(), buf.size()) != (long)buf.size()) return false;
  crc = crc32_of(buf.data(), buf.size());
  return true;
}

// The file open as f is the one the journal was written for, as it was
// then or part way to what the journal makes of it: the same inode, a size
// from the old one to the journal's end, and each header byte either the
// old byte or the journal's new one.
bool same_file(BinFile& f, const ParsedFile& pf, uint32_t index, const Parsed& p, const std::vector<uint8_t>& j) {
  uint64_t inode, device;
  long long size = os_bin_size(f);
  if (!os_bin_identity(f, inode, device) || size < 0) return false;
  if (inode != pf.inode) return false;  // the device number may change across a reboot
  uint64_t end = pf.size;
  std::vector<uint8_t> after = pf.header;
  for (const ParsedRange& r : p.ranges) {
    if (r.file != index) continue;
    if ((uint64_t)r.pos + r.length > end) end = (uint64_t)r.pos + r.length;
    for (uint32_t k = 0; k < r.length && r.pos + k < after.size(); k++) after[r.pos + k] = j[r.offset + k];
  }
  if ((uint64_t)size < pf.size || (uint64_t)size > end) return false;
  std::vector<uint8_t> now(pf.header.size());
  if (os_bin_pread(f, 0, now.data(), now.size()) != (long)now.size()) return false;
  for (size_t i = 0; i < now.size(); i++)
    if (now[i] != pf.header[i] && now[i] != after[i]) return false;
  return true;
}

// The file open as f is exactly as the group found it: same inode and size,
// and every range still holds its old bytes.
bool untouched(BinFile& f, const ParsedFile& pf, uint32_t index, const Parsed& p) {
  uint64_t inode, device;
  long long size = os_bin_size(f);
  if (!os_bin_identity(f, inode, device) || inode != pf.inode || size != (long long)pf.size) return false;
  std::vector<uint8_t> now(pf.header.size());
  if (os_bin_pread(f, 0, now.data(), now.size()) != (long)now.size() || now != pf.header) return false;
  for (const ParsedRange& r : p.ranges) {
    uint32_t crc;
    if (r.file == index && (!crc_of_range(f, pf.size, r.pos, r.length, crc) || crc != r.before_crc)) return false;
  }
  return true;
}

std::string damaged_report(const std::string& path) {
  return "The filebase journal " + path +
         " is damaged, and the files may have been partly written by the update it holds.  It is kept and "
         "nothing was changed: move it away, then check the filebase with \"zanfb check\" and repair it with "
         "\"zanfb rebuild\" or \"zanfb salvage\".";
}

std::string dropped_report() {
  return "Dropped an unfinished filebase update (" + std::string(JOURNAL_FILE_NAME) +
         "); the filebase is as it was before it.";
}

struct OpenFiles {
  std::vector<BinFile> f;
  ~OpenFiles() {
    for (BinFile& b : f) os_bin_close(b);
  }
};

}  // namespace

std::string journal_path(const std::string& dir) {
  std::string host = host_dir_of(dir);
  return host.empty() ? "" : join(host, JOURNAL_FILE_NAME);
}

bool journal_present(const std::string& dir) {
  std::string path = journal_path(dir);
  return !path.empty() && os_entry_kind(path) != OsEntryKind::none;
}

bool journal_commit(const std::string& host_dir, const std::vector<JournalFile>& files, std::string& error,
                    bool& complete) {
  complete = false;
  std::string path = join(host_dir, JOURNAL_FILE_NAME);
  std::vector<uint8_t> j(kMagic, kMagic + 8);
  uint32_t count = 0;
  for (const JournalFile& f : files) count += (uint32_t)f.ranges.size();
  put32(j, 0);  // the journal's size, set below
  put16(j, (uint32_t)files.size());
  put32(j, count);
  std::vector<long long> sizes;
  for (const JournalFile& f : files) {
    uint64_t inode, device;
    long long size = os_bin_size(*f.handle);
    uint8_t header[kHeaderBytes];
    size_t h = size < (long long)kHeaderBytes ? (size_t)(size < 0 ? 0 : size) : kHeaderBytes;
    if (!filebase_file_name(f.name)) {
      error = "cannot journal " + f.name + ": not a file of the filebase in " + host_dir;
      return false;
    }
    if (!os_bin_identity(*f.handle, inode, device) || size < 0 || size > 0xFFFFFFFFll ||
        os_bin_pread(*f.handle, 0, header, h) != (long)h) {
      error = "cannot read " + f.name + " for the journal " + path;
      return false;
    }
    sizes.push_back(size);
    put8(j, (uint32_t)f.name.size());
    j.insert(j.end(), f.name.begin(), f.name.end());
    put64(j, inode);
    put64(j, device);
    put32(j, (uint32_t)size);
    put8(j, (uint32_t)h);
    j.insert(j.end(), header, header + h);
  }
  uint64_t body_bytes = 0;
  for (size_t i = 0; i < files.size(); i++)
    for (const JournalRange& r : files[i].ranges) {
      uint32_t crc;
      if (!crc_of_range(*files[i].handle, (uint64_t)sizes[i], r.pos, r.length, crc)) {
        error = "cannot read " + files[i].name + " for the journal " + path;
        return false;
      }
      put16(j, (uint32_t)i);
      put32(j, r.pos);
      put32(j, r.length);
      put32(j, crc);
      body_bytes += r.length;
    }
  put32(j, crc32_of(j.data(), j.size()));
  uint64_t total = j.size() + body_bytes + kMarkSize;
  if (total > (uint64_t)kJournalMax) {
    error = "the journal " + path + " would be too large";
    return false;
  }
  put_le32(j.data() + 8, (uint32_t)total);
  // the prelude's checksum covers the size too
  size_t prelude = j.size() - 4;
  j.resize(prelude);
  put32(j, crc32_of(j.data(), prelude));
  for (const JournalFile& f : files)
    for (const JournalRange& r : f.ranges) j.insert(j.end(), r.bytes, r.bytes + r.length);
  uint32_t body = (uint32_t)j.size();
  uint32_t crc = crc32_of(j.data(), j.size());
  j.insert(j.end(), kMark, kMark + 8);
  put32(j, crc);
  put32(j, body);

  BinFile jf;
  errno = 0;
  if (!os_bin_create_new(jf, path)) {
    int cause = errno;
    error = "cannot create the journal " + path +
            (os_entry_kind(path) != OsEntryKind::none ? " (something of that name is in the way)" : because(cause));
    return false;
  }
  errno = 0;
  bool ok = os_bin_write(jf, j.data(), j.size()) == (long)j.size() && os_bin_sync(jf);
  int cause = errno;
  os_bin_close(jf);
  if (ok) {
    errno = 0;
    ok = os_sync_dir(host_dir);
    cause = errno;
  }
  if (!ok) {
    os_remove_file(path);  // not committed: the files are untouched
    error = "cannot write the journal " + path + because(cause);
    return false;
  }
  complete = true;
  for (const JournalFile& f : files) {
    errno = 0;
    for (const JournalRange& r : f.ranges)
      if (os_bin_pwrite(*f.handle, r.pos, r.bytes, r.length) != (long)r.length) {
        error = "cannot write " + f.name + because(errno) + "; the journal " + path + " completes it at the next open";
        return false;
      }
    errno = 0;
    if (!os_bin_sync(*f.handle)) {
      error = "cannot sync " + f.name + because(errno) + "; the journal " + path + " completes it at the next open";
      return false;
    }
  }
  errno = 0;
  if (!os_remove_file(path) || !os_sync_dir(host_dir)) {
    error = "cannot remove the journal " + path + because(errno);
    return false;
  }
  return true;
}

int journal_recover(const std::string& dir, std::string& report) {
  report.clear();
  std::string host_dir = host_dir_of(dir);
  if (host_dir.empty()) return JOURNAL_NONE;
  std::string path = join(host_dir, JOURNAL_FILE_NAME);
  OsEntryKind kind = os_entry_kind(path);
  if (kind == OsEntryKind::none) return JOURNAL_NONE;
  if (kind != OsEntryKind::regular) {
    report = "The filebase journal " + path +
             " is not a regular file (a link, a directory or a device).  Nothing was changed; remove it first.";
    return JOURNAL_REFUSED;
  }
  std::vector<uint8_t> j;
  {
    BinFile jf;
    if (!os_bin_open_entry(jf, path, true)) {
      report = "Cannot read the filebase journal " + path + ".";
      return JOURNAL_FAILED;
    }
    bool ok = read_whole(jf, j);
    os_bin_close(jf);
    if (!ok) {
      report = "Cannot read the filebase journal " + path + ".";
      return JOURNAL_FAILED;
    }
  }
  auto drop = [&]() {
    if (!os_remove_file(path) || !os_sync_dir(host_dir)) {
      report = "Cannot remove the unfinished filebase journal " + path + ".";
      return (int)JOURNAL_FAILED;
    }
    report = dropped_report();
    return (int)JOURNAL_DROPPED;
  };

  Parsed p;
  if (!parse_prelude(j, p)) {
    // Cut short while it was written: its files were never touched.
    if (once_whole(j)) {
      report = damaged_report(path);
      return JOURNAL_REFUSED;
    }
    return drop();
  }
  const bool whole = committed(j) && p.declared_size == j.size() &&
                     (p.ranges.empty() ? j.size() >= kMarkSize : p.ranges.back().offset + p.ranges.back().length ==
                                                                          j.size() - kMarkSize);
  std::string why = foreign(p, j);
  if (!why.empty()) {
    report = "The filebase journal " + path + " names files or positions that are not this filebase's: " + why +
             ".  It is kept and nothing was changed.";
    return JOURNAL_REFUSED;
  }
  OpenFiles open;
  open.f.resize(p.files.size());
  for (size_t i = 0; i < p.files.size(); i++) {
    std::string file = join(host_dir, p.files[i].name);
    if (!os_bin_open(open.f[i], file, !whole)) {
      report = "Cannot open " + file + " to complete the filebase journal " + path +
               ".  The journal is kept and nothing was changed.";
      return JOURNAL_REFUSED;
    }
  }
  if (!whole) {
    for (size_t i = 0; i < p.files.size(); i++)
      if (!untouched(open.f[i], p.files[i], (uint32_t)i, p)) {
        report = damaged_report(path);
        return JOURNAL_REFUSED;
      }
    return drop();
  }
  for (size_t i = 0; i < p.files.size(); i++)
    if (!same_file(open.f[i], p.files[i], (uint32_t)i, p, j)) {
      report = "The filebase journal " + path + " was not written for the " + p.files[i].name +
               " that is there now (restored from a backup, or copied from another filebase?).  It is kept and "
               "nothing was changed: move it away if these are the files you want, and check them with \"zanfb "
               "check\".";
      return JOURNAL_REFUSED;
    }
  size_t bytes = 0;
  for (size_t i = 0; i < p.files.size(); i++) {
    bool ok = true;
    for (const ParsedRange& r : p.ranges) {
      if (r.file != i) continue;
      ok = ok && os_bin_pwrite(open.f[i], r.pos, j.data() + r.offset, r.length) == (long)r.length;
      bytes += r.length;
    }
    ok = ok && os_bin_sync(open.f[i]);
    if (!ok) {
      report = "Cannot write " + join(host_dir, p.files[i].name) + " to complete the filebase journal " + path + ".";
      return JOURNAL_FAILED;
    }
  }
  if (!os_remove_file(path) || !os_sync_dir(host_dir)) {
    report = "Cannot remove the completed filebase journal " + path + ".";
    return JOURNAL_FAILED;
  }
  report = "Completed an interrupted filebase update (" + std::string(JOURNAL_FILE_NAME) + ": " +
           std::to_string(p.ranges.size()) + " ranges, " + std::to_string(bytes) + " bytes).";
  return JOURNAL_COMPLETED;
}
