// Journal layout (all integers little-endian):
//   "ZANJNL01", file count F (4), range count R (4)
//   F times: name length (2), name bytes
//   R times: file index (2), position (4), length (4), bytes
//   commit mark: "COMMITTD", CRC-32 of every byte before the mark (4),
//   count of those bytes (4)
// A journal whose mark, count or checksum does not match is not committed:
// nothing of its group has reached the files, so it is simply removed.
#include "store/journal.h"

#include <cstring>

#include "os/dos_path.h"
#include "os/file_ops.h"

namespace {

const char kMagic[8] = {'Z', 'A', 'N', 'J', 'N', 'L', '0', '1'};
const char kMark[8] = {'C', 'O', 'M', 'M', 'I', 'T', 'T', 'D'};
constexpr size_t kMarkSize = 16;

uint32_t crc32_of(const uint8_t* p, size_t n) {
  static uint32_t table[256];
  static bool ready = false;
  if (!ready) {
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = i;
      for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    ready = true;
  }
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; i++) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back((uint8_t)x);
  v.push_back((uint8_t)(x >> 8));
}

void put32(std::vector<uint8_t>& v, uint32_t x) {
  put16(v, x & 0xFFFF);
  put16(v, x >> 16);
}

uint32_t get16(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }
uint32_t get32(const uint8_t* p) { return get16(p) | get16(p + 2) << 16; }

std::string join(const std::string& dir, const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string host_dir_of(const std::string& dir) {
  std::string host;
  if (!os_resolve(dir, host)) return "";
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  return host.empty() ? "." : host;
}

// A range read back from a journal.
struct ParsedRange {
  uint32_t file;
  uint32_t pos;
  uint32_t length;
  size_t offset;  // of its bytes in the journal
};

// Parses a committed journal; false when it is not committed (or cannot be
// parsed, which a committed journal never is).
bool parse(const std::vector<uint8_t>& j, std::vector<std::string>& names, std::vector<ParsedRange>& ranges) {
  if (j.size() < 16 + kMarkSize || memcmp(j.data(), kMagic, 8) != 0) return false;
  size_t body = j.size() - kMarkSize;
  const uint8_t* mark = j.data() + body;
  if (memcmp(mark, kMark, 8) != 0 || get32(mark + 12) != body || get32(mark + 8) != crc32_of(j.data(), body))
    return false;
  uint32_t files = get32(j.data() + 8), count = get32(j.data() + 12);
  size_t at = 16;
  for (uint32_t i = 0; i < files; i++) {
    if (at + 2 > body) return false;
    uint32_t n = get16(j.data() + at);
    at += 2;
    if (at + n > body) return false;
    names.emplace_back((const char*)j.data() + at, n);
    at += n;
  }
  for (uint32_t i = 0; i < count; i++) {
    if (at + 10 > body) return false;
    ParsedRange r{get16(j.data() + at), get32(j.data() + at + 2), get32(j.data() + at + 6), at + 10};
    at += 10;
    if (r.file >= files || r.length > body - at) return false;
    at += r.length;
    ranges.push_back(r);
  }
  return at == body;
}

bool read_whole(const std::string& path, std::vector<uint8_t>& out) {
  BinFile f;
  if (!os_bin_open(f, path, true)) return false;
  long long size = os_bin_size(f);
  bool ok = size >= 0;
  if (ok) {
    out.resize((size_t)size);
    ok = os_bin_pread(f, 0, out.data(), out.size()) == (long)out.size();
  }
  os_bin_close(f);
  return ok;
}

}  // namespace

std::string journal_path(const std::string& dir) {
  std::string host = host_dir_of(dir);
  return host.empty() ? "" : join(host, JOURNAL_FILE_NAME);
}

bool journal_present(const std::string& dir) {
  std::string path = journal_path(dir);
  BinFile f;
  if (path.empty() || !os_bin_open(f, path, true)) return false;
  os_bin_close(f);
  return true;
}

bool journal_commit(const std::string& host_dir, const std::vector<JournalFile>& files, std::string& error) {
  std::vector<uint8_t> j(kMagic, kMagic + 8);
  uint32_t count = 0;
  for (const JournalFile& f : files) count += (uint32_t)f.ranges.size();
  put32(j, (uint32_t)files.size());
  put32(j, count);
  for (const JournalFile& f : files) {
    put16(j, (uint32_t)f.name.size());
    j.insert(j.end(), f.name.begin(), f.name.end());
  }
  for (size_t i = 0; i < files.size(); i++)
    for (const JournalRange& r : files[i].ranges) {
      put16(j, (uint32_t)i);
      put32(j, r.pos);
      put32(j, r.length);
      j.insert(j.end(), r.bytes, r.bytes + r.length);
    }
  uint32_t body = (uint32_t)j.size();
  uint32_t crc = crc32_of(j.data(), j.size());
  j.insert(j.end(), kMark, kMark + 8);
  put32(j, crc);
  put32(j, body);

  std::string path = join(host_dir, JOURNAL_FILE_NAME);
  BinFile jf;
  if (!os_bin_create(jf, path)) {
    error = "cannot create the journal " + path;
    return false;
  }
  bool ok = os_bin_write(jf, j.data(), j.size()) == (long)j.size() && os_bin_sync(jf);
  os_bin_close(jf);
  if (!ok || !os_sync_dir(host_dir)) {
    os_remove_file(path);  // not committed: the files are untouched
    error = "cannot write the journal " + path;
    return false;
  }
  for (const JournalFile& f : files) {
    for (const JournalRange& r : f.ranges)
      if (os_bin_pwrite(*f.handle, r.pos, r.bytes, r.length) != (long)r.length) {
        error = "cannot write " + f.name + "; the journal " + path + " completes it at the next open";
        return false;
      }
    if (!os_bin_sync(*f.handle)) {
      error = "cannot sync " + f.name + "; the journal " + path + " completes it at the next open";
      return false;
    }
  }
  if (!os_remove_file(path) || !os_sync_dir(host_dir)) {
    error = "cannot remove the journal " + path;
    return false;
  }
  return true;
}

int journal_recover(const std::string& dir, std::string& report) {
  report.clear();
  std::string host_dir = host_dir_of(dir);
  if (host_dir.empty()) return JOURNAL_NONE;
  std::string path = join(host_dir, JOURNAL_FILE_NAME);
  BinFile probe;
  if (!os_bin_open(probe, path, true)) return JOURNAL_NONE;
  os_bin_close(probe);
  std::vector<uint8_t> j;
  if (!read_whole(path, j)) {
    report = "Cannot read the filebase journal " + path + ".";
    return JOURNAL_FAILED;
  }
  std::vector<std::string> names;
  std::vector<ParsedRange> ranges;
  if (!parse(j, names, ranges)) {
    if (!os_remove_file(path) || !os_sync_dir(host_dir)) {
      report = "Cannot remove the unfinished filebase journal " + path + ".";
      return JOURNAL_FAILED;
    }
    report = "Dropped an unfinished filebase update (" + std::string(JOURNAL_FILE_NAME) +
             "); the filebase is as it was before it.";
    return JOURNAL_DROPPED;
  }
  size_t bytes = 0;
  for (size_t i = 0; i < names.size(); i++) {
    BinFile f;
    std::string file = join(host_dir, names[i]);
    if (!os_bin_open(f, file, false)) {
      report = "Cannot open " + file + " to complete the filebase journal " + path + ".";
      return JOURNAL_FAILED;
    }
    bool ok = true;
    for (const ParsedRange& r : ranges) {
      if (r.file != i) continue;
      ok = ok && os_bin_pwrite(f, r.pos, j.data() + r.offset, r.length) == (long)r.length;
      bytes += r.length;
    }
    ok = ok && os_bin_sync(f);
    os_bin_close(f);
    if (!ok) {
      report = "Cannot write " + file + " to complete the filebase journal " + path + ".";
      return JOURNAL_FAILED;
    }
  }
  if (!os_remove_file(path) || !os_sync_dir(host_dir)) {
    report = "Cannot remove the completed filebase journal " + path + ".";
    return JOURNAL_FAILED;
  }
  report = "Completed an interrupted filebase update (" + std::string(JOURNAL_FILE_NAME) + ": " +
           std::to_string(ranges.size()) + " ranges, " + std::to_string(bytes) + " bytes).";
  return JOURNAL_COMPLETED;
}
