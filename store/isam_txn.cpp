// The page overlay under the engine's positioned I/O, the per-record scope
// with its abandon, and the group commit through the journal.
//
// Changed bytes are kept in 4 KB pages per file: the pages of the open
// record over the pages of the open group over the file on the disk. A page
// is copied from the layer below at its first write; its dirty span (lo..hi)
// is what the journal carries, so the bytes that reach the files are exactly
// the bytes the engine wrote.
#include "store/isam_txn.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "os/dos_path.h"
#include "os/fault.h"
#include "store/journal.h"

namespace {

constexpr uint32_t PAGE = 4096;

struct Page {
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t valid = 0;  // bytes of the page that exist (file end)
  uint32_t lo = PAGE, hi = 0;  // dirty span
};

using PageMap = std::unordered_map<uint32_t, Page>;

struct Overlay {
  PageMap group;
  PageMap record;
  PageMap clean;  // pages as they are on the disk (kept while journaled)
};

// Clean pages kept in all, so that a run reads each page of the files
// about once; past this the cache starts over.
constexpr size_t CLEAN_PAGES_MAX = (64u << 20) / PAGE;

// The engine state a record may change, as it was at the record's begin.
struct Snapshot {
  std::vector<FileHeader> headers;
  std::vector<uint32_t> key_leaf;
  std::vector<int16_t> key_entry;
  std::vector<RecordControl> records;  // current record, image, delivering entry
  int16_t set_keyno = -1;
  int16_t set_prefix = 0;
  uint8_t set_key[KEY_BUFFER] = {};
};

struct Txn {
  bool active = false;
  std::string host_dir;
  std::unordered_map<int16_t, Overlay> files;
  bool in_record = false;
  bool record_failed = false;
  Snapshot snap;
  int group_records = 0;
  size_t group_pages = 0;
  std::chrono::steady_clock::time_point group_start;
  size_t clean_pages = 0;
  int limit_records = TXN_GROUP_RECORDS;
  int limit_ms = TXN_GROUP_MILLISECONDS;
  std::string error;
  long commits = 0;
};

Txn& txn() {
  // Never destroyed: the exit handler commits the open group after static
  // objects made during the run are gone.
  static Txn* t = new Txn;
  return *t;
}

bool overlaid(int16_t host) {
  Txn& t = txn();
  auto it = t.files.find(host);
  return it != t.files.end() && (!it->second.group.empty() || !it->second.record.empty());
}

Page copy_page(const Page& from) {
  Page p;
  p.bytes.reset(new uint8_t[PAGE]);
  memcpy(p.bytes.get(), from.bytes.get(), PAGE);
  p.valid = from.valid;
  p.lo = from.lo;
  p.hi = from.hi;
  return p;
}

void drop_clean_pages() {
  Txn& t = txn();
  for (auto& f : t.files) f.second.clean.clear();
  t.clean_pages = 0;
}

// The page as it is on the disk, from the cache or read whole (one system
// call; missing bytes past the end stay 0). Null on a read error.
const Page* clean_page(FileControl* host, uint32_t page) {
  Txn& t = txn();
  Overlay& o = t.files[host->file_number];
  auto it = o.clean.find(page);
  if (it != o.clean.end()) return &it->second;
  Page pg;
  pg.bytes.reset(new uint8_t[PAGE]());
  long got = os_bin_pread(host->handle, page * PAGE, pg.bytes.get(), PAGE);
  if (got < 0) return nullptr;
  pg.valid = (uint32_t)got;
  if (t.clean_pages >= CLEAN_PAGES_MAX) drop_clean_pages();
  t.clean_pages++;
  return &t.files[host->file_number].clean.emplace(page, std::move(pg)).first->second;
}

// Loads a page from the disk for writing.
bool load_page(FileControl* host, uint32_t page, Page& pg) {
  const Page* c = clean_page(host, page);
  if (!c) return false;
  pg = copy_page(*c);
  pg.lo = PAGE;
  pg.hi = 0;
  return true;
}

// The page that a write of the open scope changes.
Page* writable_page(FileControl* host, uint32_t page) {
  Txn& t = txn();
  Overlay& o = t.files[host->file_number];
  PageMap& target = t.in_record ? o.record : o.group;
  auto it = target.find(page);
  if (it != target.end()) return &it->second;
  Page pg;
  auto below = t.in_record ? o.group.find(page) : o.group.end();
  if (below != o.group.end()) {
    pg = copy_page(below->second);
  } else {
    if (!load_page(host, page, pg)) return nullptr;
    if (!t.in_record) t.group_pages++;
  }
  return &target.emplace(page, std::move(pg)).first->second;
}

const Page* readable_page(int16_t host, uint32_t page) {
  Txn& t = txn();
  auto f = t.files.find(host);
  if (f == t.files.end()) return nullptr;
  auto r = f->second.record.find(page);
  if (r != f->second.record.end()) return &r->second;
  auto g = f->second.group.find(page);
  return g != f->second.group.end() ? &g->second : nullptr;
}

void forget_node_pool() {
  Engine& e = isam_engine;
  for (int i = 0; i < e.buffer_count; i++) {
    NodeBuffer& b = e.pool[i];
    b.position = 0;
    b.host = -1;
    b.owner = -1;
    b.stamp = 0;
    b.dirty = false;
    b.walk_number = 0;
  }
}

void take_snapshot() {
  Engine& e = isam_engine;
  Snapshot& s = txn().snap;
  size_t n = e.initialised ? (size_t)e.file_count : 0;
  s.headers.resize(n);
  s.key_leaf.resize(n);
  s.key_entry.resize(n);
  s.records.resize(n);
  for (size_t i = 0; i < n; i++) {
    s.headers[i] = e.files[i].header;
    s.key_leaf[i] = e.files[i].key_leaf;
    s.key_entry[i] = e.files[i].key_entry;
    s.records[i] = e.records[i];
  }
  s.set_keyno = e.set_keyno;
  s.set_prefix = e.set_prefix;
  memcpy(s.set_key, e.set_key, sizeof s.set_key);
}

void restore_snapshot() {
  Engine& e = isam_engine;
  const Snapshot& s = txn().snap;
  if (!e.initialised) return;
  size_t n = std::min(s.headers.size(), (size_t)e.file_count);
  for (size_t i = 0; i < n; i++) {
    if (e.files[i].state == FileState::free_entry) continue;
    e.files[i].header = s.headers[i];
    e.files[i].key_leaf = s.key_leaf[i];
    e.files[i].key_entry = s.key_entry[i];
    e.records[i] = s.records[i];
  }
  e.set_keyno = s.set_keyno;
  e.set_prefix = s.set_prefix;
  memcpy(e.set_key, s.set_key, sizeof s.set_key);
  forget_node_pool();
}

void abandon_record() {
  Txn& t = txn();
  for (auto& f : t.files) f.second.record.clear();
  restore_snapshot();
  t.in_record = false;
  t.record_failed = false;
}

void keep_record() {
  Txn& t = txn();
  for (auto& f : t.files) {
    for (auto& p : f.second.record) {
      auto g = f.second.group.find(p.first);
      if (g == f.second.group.end()) {
        t.group_pages++;
        f.second.group.emplace(p.first, std::move(p.second));
      } else {
        g->second = std::move(p.second);
      }
    }
    f.second.record.clear();
  }
  t.in_record = false;
  t.record_failed = false;
  t.group_records++;
}

// Name of a file in the journal: relative to the journal directory when it
// lies there, else its absolute host path.
std::string journal_name(const FileControl* host) {
  std::string path;
  if (!os_resolve(host->name, path)) path = host->name;
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  if (slash == 0) dir = "/";
  if (dir == txn().host_dir) return path.substr(slash + 1);
  return path;
}

int commit_group() {
  Txn& t = txn();
  if (!t.active) return 0;
  if (t.in_record) abandon_record();
  std::vector<JournalFile> files;
  for (auto& f : t.files) {
    if (f.second.group.empty()) continue;
    FileControl* host = &isam_engine.files[f.first];
    JournalFile jf{journal_name(host), &host->handle, {}};
    std::vector<uint32_t> pages;
    for (auto& p : f.second.group)
      if (p.second.hi > p.second.lo) pages.push_back(p.first);
    std::sort(pages.begin(), pages.end());
    for (uint32_t p : pages) {
      const Page& pg = f.second.group[p];
      jf.ranges.push_back(JournalRange{p * PAGE + pg.lo, pg.hi - pg.lo, pg.bytes.get() + pg.lo});
    }
    if (!jf.ranges.empty()) files.push_back(std::move(jf));
  }
  bool ok = files.empty() || journal_commit(t.host_dir, files, t.error);
  for (auto& f : t.files) {
    // what was committed is now what the disk holds
    for (auto& p : f.second.group) {
      if (!ok) {
        f.second.clean.erase(p.first);
        continue;
      }
      p.second.lo = PAGE;
      p.second.hi = 0;
      auto c = f.second.clean.find(p.first);
      if (c == f.second.clean.end()) t.clean_pages++;
      f.second.clean[p.first] = std::move(p.second);
    }
    f.second.group.clear();
  }
  if (t.clean_pages >= CLEAN_PAGES_MAX) drop_clean_pages();
  t.group_pages = 0;
  t.group_records = 0;
  t.group_start = std::chrono::steady_clock::now();
  if (!files.empty()) t.commits++;
  return ok ? 0 : -1;
}

bool group_full() {
  Txn& t = txn();
  if (t.group_records >= t.limit_records) return true;
  if ((size_t)t.group_pages * PAGE >= TXN_GROUP_BYTES) return true;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t.group_start);
  return ms.count() >= t.limit_ms;
}

}  // namespace

int16_t isam_journal_begin(const std::string& dir) {
  Txn& t = txn();
  std::string host;
  if (!os_resolve(dir, host)) return file_error = 12;
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  t.active = true;
  t.host_dir = host.empty() ? "." : host;
  t.files.clear();
  t.in_record = false;
  t.record_failed = false;
  t.group_records = 0;
  t.group_pages = 0;
  t.group_start = std::chrono::steady_clock::now();
  t.error.clear();
  return 0;
}

void isam_group_limits(int records, int milliseconds) {
  Txn& t = txn();
  t.limit_records = records > 0 ? records : TXN_GROUP_RECORDS;
  t.limit_ms = milliseconds > 0 ? milliseconds : TXN_GROUP_MILLISECONDS;
}

bool isam_journaled() { return txn().active; }

void isam_record_begin() {
  Txn& t = txn();
  if (!t.active) return;
  if (t.in_record) keep_record();
  take_snapshot();
  t.in_record = true;
  t.record_failed = false;
}

int isam_record_end() {
  Txn& t = txn();
  if (!t.active || !t.in_record) return 0;
  if (t.record_failed) {
    abandon_record();
    return 1;
  }
  keep_record();
  if (group_full() && commit_group() != 0) return -1;
  return 0;
}

int isam_commit() { return commit_group(); }

const std::string& isam_commit_error() { return txn().error; }

void txn_update_failed() { txn().record_failed = true; }

bool txn_read(FileControl* host, uint32_t pos, void* buf, uint32_t len) {
  uint8_t* out = (uint8_t*)buf;
  if (!txn().active) {
    // without a journal (and its lock) the files may change under the
    // engine, so they are read as they are now
    if (os_bin_pread(host->handle, pos, out, len) != (long)len) {
      file_error = 36;
      return false;
    }
    return true;
  }
  bool over = overlaid(host->file_number);
  uint64_t at = pos, end = (uint64_t)pos + len;
  while (at < end) {
    uint32_t page = (uint32_t)(at / PAGE), off = (uint32_t)(at % PAGE);
    uint32_t n = (uint32_t)std::min<uint64_t>(PAGE - off, end - at);
    const Page* pg = over ? readable_page(host->file_number, page) : nullptr;
    if (!pg) pg = clean_page(host, page);
    if (!pg || off + n > pg->valid) {
      file_error = 36;
      return false;
    }
    memcpy(out + (at - pos), pg->bytes.get() + off, n);
    at += n;
  }
  return true;
}

bool txn_write(FileControl* host, uint32_t pos, const void* buf, uint32_t len) {
  const uint8_t* in = (const uint8_t*)buf;
  if (!txn().active) {
    if (os_bin_pwrite(host->handle, pos, in, len) != (long)len) {
      file_error = 37;
      return false;
    }
    return true;
  }
  // the overlay stands in for the disk: a refused or torn write is refused
  // or torn here as it would be there
  long allowed = os_fault_gate(len);
  if (allowed < 0) {
    file_error = 37;
    return false;
  }
  uint64_t at = pos, end = (uint64_t)pos + (uint64_t)allowed;
  while (at < end) {
    uint32_t page = (uint32_t)(at / PAGE), off = (uint32_t)(at % PAGE);
    uint32_t n = (uint32_t)std::min<uint64_t>(PAGE - off, end - at);
    Page* pg = writable_page(host, page);
    if (!pg) {
      file_error = 37;
      return false;
    }
    memcpy(pg->bytes.get() + off, in + (at - pos), n);
    pg->valid = std::max(pg->valid, off + n);
    pg->lo = std::min(pg->lo, off);
    pg->hi = std::max(pg->hi, off + n);
    at += n;
  }
  if ((uint32_t)allowed < len) os_fault_after_write();
  return true;
}

void txn_flush() {
  if (!txn().active) os_flush_all();
}

void txn_file_closing(FileControl* host) {
  Txn& t = txn();
  if (t.active && overlaid(host->file_number)) commit_group();
  txn_forget(host->file_number);
}

void txn_forget(int16_t host) {
  Txn& t = txn();
  auto it = t.files.find(host);
  if (it == t.files.end()) return;
  t.clean_pages -= std::min(t.clean_pages, it->second.clean.size());
  t.files.erase(it);
}

void txn_end() {
  Txn& t = txn();
  commit_group();
  t.files.clear();
  t.clean_pages = 0;
  t.active = false;
}

long txn_commit_count() { return txn().commits; }
