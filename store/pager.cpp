// The pager's page scopes, clean-page cache and group commit.
//
// Changed bytes are kept in 4 KB pages per file: the pages of the open
// record over the pages of the open group over the file on the disk. A page
// is copied from the layer below at its first write; its dirty span (lo..hi)
// is what the journal carries, so the bytes that reach the files are exactly
// the bytes written. Clean pages sit in a fixed set of slots replaced by a
// clock, so the cache never grows past PAGER_CACHE_BYTES.
#include "store/pager.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <unordered_map>
#include <vector>

#include "os/dos_path.h"
#include "os/disk_ops.h"
#include "store/journal.h"

namespace {

constexpr uint32_t PAGE = 4096;
constexpr uint32_t CACHE_SLOTS = (uint32_t)(PAGER_CACHE_BYTES / PAGE);

// Page buffers are reused: a writing run takes and drops one for nearly
// every page it touches, and a 4 KB block is dear to the allocator. The
// spare list is capped so that it never holds more than a few hundred KB.
constexpr size_t SPARE_PAGES = 64;

std::vector<uint8_t*>& spare_pages() {
  // Never destroyed, as the pager itself (pages die in the exit handler).
  static std::vector<uint8_t*>* v = new std::vector<uint8_t*>;
  return *v;
}

struct PageFree {
  void operator()(uint8_t* b) const {
    std::vector<uint8_t*>& spare = spare_pages();
    if (spare.size() < SPARE_PAGES)
      spare.push_back(b);
    else
      delete[] b;
  }
};

using PageBytes = std::unique_ptr<uint8_t[], PageFree>;

// A page buffer, its bytes undefined.
PageBytes new_page_bytes() {
  std::vector<uint8_t*>& spare = spare_pages();
  if (spare.empty()) return PageBytes(new uint8_t[PAGE]);
  uint8_t* b = spare.back();
  spare.pop_back();
  return PageBytes(b);
}

struct Page {
  PageBytes bytes;
  uint32_t valid = 0;          // bytes of the page that exist (file end)
  uint32_t lo = PAGE, hi = 0;  // dirty span
};

using PageMap = std::unordered_map<uint32_t, Page>;

struct PagerFile {
  BinFile* handle = nullptr;
  std::string name;
  PageMap group;
  PageMap record;
};

// One slot of the clean-page cache.
struct Slot {
  int16_t file = -1;  // -1: free
  uint32_t page = 0;
  uint32_t valid = 0;
  bool referenced = false;
};

struct CleanCache {
  std::unique_ptr<uint8_t[]> arena;  // CACHE_SLOTS pages
  std::vector<Slot> slots;
  std::vector<uint32_t> free_slots;
  std::unordered_map<uint64_t, uint32_t> where;
  uint32_t hand = 0;
};

struct Pager {
  bool active = false;
  std::string host_dir;
  std::vector<PagerFile> files;  // by file number
  CleanCache clean;
  bool in_record = false;
  size_t record_pages = 0;
  int group_records = 0;
  size_t group_pages = 0;
  std::chrono::steady_clock::time_point group_start;
  int limit_records = PAGER_GROUP_RECORDS;
  int limit_ms = PAGER_GROUP_MILLISECONDS;
  std::string error;
  bool commit_kept = false;  // the last failed commit's journal was complete
  void (*record_dropped)() = nullptr;
};

Pager& pager() {
  // Never destroyed: the exit handler commits the open group after static
  // objects made during the run are gone.
  static Pager* p = new Pager;
  return *p;
}

PagerFile* file_of(int16_t file) {
  Pager& p = pager();
  if (file < 0 || (size_t)file >= p.files.size() || !p.files[(size_t)file].handle) return nullptr;
  return &p.files[(size_t)file];
}

uint64_t cache_key(int16_t file, uint32_t page) { return (uint64_t)(uint16_t)file << 32 | page; }

uint8_t* slot_bytes(uint32_t slot) { return pager().clean.arena.get() + (size_t)slot * PAGE; }

void cache_reset() {
  CleanCache& c = pager().clean;
  if (!c.arena) c.arena.reset(new uint8_t[(size_t)CACHE_SLOTS * PAGE]);
  c.slots.assign(CACHE_SLOTS, Slot());
  c.free_slots.clear();
  for (uint32_t i = CACHE_SLOTS; i > 0; i--) c.free_slots.push_back(i - 1);
  c.where.clear();
  c.hand = 0;
}

void cache_release(uint32_t slot) {
  CleanCache& c = pager().clean;
  Slot& s = c.slots[slot];
  if (s.file < 0) return;
  c.where.erase(cache_key(s.file, s.page));
  s = Slot();
  c.free_slots.push_back(slot);
}

// A slot for a new page: a free one, else the first the clock finds not
// used since it last passed.
uint32_t cache_victim() {
  CleanCache& c = pager().clean;
  if (c.free_slots.empty()) {
    while (c.slots[c.hand].referenced) {
      c.slots[c.hand].referenced = false;
      c.hand = (c.hand + 1) % CACHE_SLOTS;
    }
    uint32_t v = c.hand;
    c.hand = (c.hand + 1) % CACHE_SLOTS;
    cache_release(v);
  }
  uint32_t slot = c.free_slots.back();
  c.free_slots.pop_back();
  return slot;
}

void cache_erase(int16_t file, uint32_t page) {
  CleanCache& c = pager().clean;
  auto it = c.where.find(cache_key(file, page));
  if (it != c.where.end()) cache_release(it->second);
}

// Puts bytes (valid of them) in the cache as the disk's page.
void cache_store(int16_t file, uint32_t page, const uint8_t* bytes, uint32_t valid) {
  CleanCache& c = pager().clean;
  auto it = c.where.find(cache_key(file, page));
  uint32_t slot;
  if (it != c.where.end()) {
    slot = it->second;
  } else {
    slot = cache_victim();
    c.where.emplace(cache_key(file, page), slot);
  }
  Slot& s = c.slots[slot];
  s.file = file;
  s.page = page;
  s.valid = valid;
  s.referenced = true;
  memcpy(slot_bytes(slot), bytes, PAGE);
}

void cache_forget_file(int16_t file) {
  CleanCache& c = pager().clean;
  for (uint32_t i = 0; i < c.slots.size(); i++)
    if (c.slots[i].file == file) cache_release(i);
}

// The page as it is on the disk, from the cache or read whole (one system
// call; missing bytes past the end stay 0). valid receives the bytes that
// exist. Null on a read error.
const uint8_t* clean_page(int16_t file, PagerFile& pf, uint32_t page, uint32_t& valid) {
  CleanCache& c = pager().clean;
  auto it = c.where.find(cache_key(file, page));
  if (it != c.where.end()) {
    Slot& s = c.slots[it->second];
    s.referenced = true;
    valid = s.valid;
    return slot_bytes(it->second);
  }
  uint32_t slot = cache_victim();
  uint8_t* bytes = slot_bytes(slot);
  long got = os_bin_pread(*pf.handle, page * PAGE, bytes, PAGE);
  if (got < 0) {
    c.free_slots.push_back(slot);
    return nullptr;
  }
  if ((uint32_t)got < PAGE) memset(bytes + got, 0, PAGE - (size_t)got);
  c.slots[slot] = Slot{file, page, (uint32_t)got, true};
  c.where.emplace(cache_key(file, page), slot);
  valid = (uint32_t)got;
  return bytes;
}

Page copy_page(const Page& from) {
  Page p;
  p.bytes = new_page_bytes();
  memcpy(p.bytes.get(), from.bytes.get(), PAGE);
  p.valid = from.valid;
  p.lo = from.lo;
  p.hi = from.hi;
  return p;
}

// The page that a write of the open scope changes.
Page* writable_page(int16_t file, PagerFile& pf, uint32_t page) {
  Pager& p = pager();
  PageMap& target = p.in_record ? pf.record : pf.group;
  auto it = target.find(page);
  if (it != target.end()) return &it->second;
  Page pg;
  auto below = p.in_record ? pf.group.find(page) : pf.group.end();
  if (below != pf.group.end()) {
    pg = copy_page(below->second);
  } else {
    uint32_t valid;
    const uint8_t* c = clean_page(file, pf, page, valid);
    if (!c) return nullptr;
    pg.bytes = new_page_bytes();
    memcpy(pg.bytes.get(), c, PAGE);
    pg.valid = valid;
    if (!p.in_record) p.group_pages++;
  }
  if (p.in_record) p.record_pages++;
  return &target.emplace(page, std::move(pg)).first->second;
}

void drop_record_pages() {
  Pager& p = pager();
  if (p.record_pages == 0) return;
  for (PagerFile& f : p.files) f.record.clear();
  p.record_pages = 0;
}

// Name of a file in the journal: relative to the journal directory when it
// lies there, else its absolute host path.
std::string journal_name(const PagerFile& pf) {
  std::string path;
  if (!os_resolve(pf.name, path)) path = pf.name;
  const std::filesystem::path host(path);
  std::string dir = host.has_parent_path() ? host.parent_path().string() : ".";
  if (dir == pager().host_dir) return host.filename().string();
  return path;
}

}  // namespace

int pager_recover(const std::string& dir, std::string& report) { return journal_recover(dir, report); }

bool pager_journal_present(const std::string& dir) { return journal_present(dir); }

bool pager_begin(const std::string& dir) {
  Pager& p = pager();
  std::string host;
  if (!os_resolve(dir, host)) return false;
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  p.active = true;
  p.host_dir = host.empty() ? "." : host;
  for (PagerFile& f : p.files) {
    f.group.clear();
    f.record.clear();
  }
  cache_reset();
  p.in_record = false;
  p.record_pages = 0;
  p.group_records = 0;
  p.group_pages = 0;
  p.group_start = std::chrono::steady_clock::now();
  p.error.clear();
  return true;
}

void pager_group_limits(int records, int milliseconds) {
  Pager& p = pager();
  p.limit_records = records > 0 ? records : PAGER_GROUP_RECORDS;
  p.limit_ms = milliseconds > 0 ? milliseconds : PAGER_GROUP_MILLISECONDS;
}

bool pager_active() { return pager().active; }

void pager_attach(int16_t file, const char* name, BinFile* handle) {
  Pager& p = pager();
  if (file < 0) return;
  if ((size_t)file >= p.files.size()) p.files.resize((size_t)file + 1);
  PagerFile& pf = p.files[(size_t)file];
  p.record_pages -= std::min(p.record_pages, pf.record.size());
  pf.group.clear();
  pf.record.clear();
  pf.handle = handle;
  pf.name = name;
  if (p.active) cache_forget_file(file);
}

void pager_detach(int16_t file) {
  Pager& p = pager();
  PagerFile* pf = file_of(file);
  if (!pf) return;
  if (p.active && (!pf->group.empty() || !pf->record.empty())) pager_commit();
  p.record_pages -= std::min(p.record_pages, pf->record.size());
  pf->group.clear();
  pf->record.clear();
  pf->handle = nullptr;
  if (p.active) cache_forget_file(file);
}

bool pager_read(int16_t file, uint32_t pos, void* buf, uint32_t len) {
  PagerFile* pf = file_of(file);
  if (!pf) return false;
  uint8_t* out = (uint8_t*)buf;
  if (!pager().active) {
    // without a journal (and its lock) the files may change under the
    // engine, so they are read as they are now
    return os_bin_pread(*pf->handle, pos, out, len) == (long)len;
  }
  const bool over = !pf->group.empty() || !pf->record.empty();
  uint64_t at = pos, end = (uint64_t)pos + len;
  while (at < end) {
    uint32_t page = (uint32_t)(at / PAGE), off = (uint32_t)(at % PAGE);
    uint32_t n = (uint32_t)std::min<uint64_t>(PAGE - off, end - at);
    const uint8_t* bytes = nullptr;
    uint32_t valid = 0;
    if (over) {
      auto r = pf->record.find(page);
      const Page* pg = nullptr;
      if (r != pf->record.end()) {
        pg = &r->second;
      } else {
        auto g = pf->group.find(page);
        if (g != pf->group.end()) pg = &g->second;
      }
      if (pg) {
        bytes = pg->bytes.get();
        valid = pg->valid;
      }
    }
    if (!bytes) bytes = clean_page(file, *pf, page, valid);
    if (!bytes || off + n > valid) return false;
    memcpy(out + (at - pos), bytes + off, n);
    at += n;
  }
  return true;
}

bool pager_write(int16_t file, uint32_t pos, const void* buf, uint32_t len) {
  PagerFile* pf = file_of(file);
  if (!pf) return false;
  const uint8_t* in = (const uint8_t*)buf;
  if (!pager().active) return os_bin_pwrite(*pf->handle, pos, in, len) == (long)len;
  // the pages stand in for the disk: a refused or torn write is refused or
  // torn here as it would be there
  long allowed = os_disk.held_write(len);
  if (allowed < 0) return false;
  uint64_t at = pos, end = (uint64_t)pos + (uint64_t)allowed;
  while (at < end) {
    uint32_t page = (uint32_t)(at / PAGE), off = (uint32_t)(at % PAGE);
    uint32_t n = (uint32_t)std::min<uint64_t>(PAGE - off, end - at);
    Page* pg = writable_page(file, *pf, page);
    if (!pg) return false;
    memcpy(pg->bytes.get() + off, in + (at - pos), n);
    pg->valid = std::max(pg->valid, off + n);
    pg->lo = std::min(pg->lo, off);
    pg->hi = std::max(pg->hi, off + n);
    at += n;
  }
  if ((uint32_t)allowed < len) os_disk.held_write_done();
  return true;
}

void pager_record_begin() {
  Pager& p = pager();
  if (!p.active) return;
  if (p.in_record) pager_record_keep(true);
  p.in_record = true;
}


void pager_record_keep(bool counted) {
  Pager& p = pager();
  if (!p.in_record) return;
  if (p.record_pages > 0) {
    for (PagerFile& f : p.files) {
      for (auto& r : f.record) {
        auto g = f.group.find(r.first);
        if (g == f.group.end()) {
          p.group_pages++;
          f.group.emplace(r.first, std::move(r.second));
        } else {
          g->second = std::move(r.second);
        }
      }
      f.record.clear();
    }
    p.record_pages = 0;
  }
  p.in_record = false;
  if (counted) p.group_records++;
}

void pager_record_drop() { drop_record_pages(); }

void pager_record_abandon() {
  drop_record_pages();
  pager().in_record = false;
}

bool pager_group_full() {
  Pager& p = pager();
  if (p.group_records >= p.limit_records) return true;
  if (p.group_pages * PAGE >= PAGER_GROUP_BYTES) return true;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - p.group_start);
  return ms.count() >= p.limit_ms;
}

bool pager_commit() {
  Pager& p = pager();
  if (!p.active) return true;
  if (p.in_record) {
    drop_record_pages();
    p.in_record = false;
    if (p.record_dropped) p.record_dropped();
  }
  std::vector<JournalFile> files;
  for (PagerFile& f : p.files) {
    if (f.group.empty() || !f.handle) continue;
    JournalFile jf{journal_name(f), f.handle, {}};
    std::vector<uint32_t> pages;
    for (auto& g : f.group)
      if (g.second.hi > g.second.lo) pages.push_back(g.first);
    std::sort(pages.begin(), pages.end());
    for (uint32_t page : pages) {
      const Page& pg = f.group[page];
      jf.ranges.push_back(JournalRange{page * PAGE + pg.lo, pg.hi - pg.lo, pg.bytes.get() + pg.lo});
    }
    if (!jf.ranges.empty()) files.push_back(std::move(jf));
  }
  p.commit_kept = false;
  bool ok = files.empty() || journal_commit(p.host_dir, files, p.error, p.commit_kept);
  for (size_t i = 0; i < p.files.size(); i++) {
    PagerFile& f = p.files[i];
    // what was committed is now what the disk holds; after a failure the
    // disk's pages are read again
    for (auto& g : f.group) {
      if (ok)
        cache_store((int16_t)i, g.first, g.second.bytes.get(), g.second.valid);
      else
        cache_erase((int16_t)i, g.first);
    }
    f.group.clear();
  }
  p.group_pages = 0;
  p.group_records = 0;
  p.group_start = std::chrono::steady_clock::now();
  return ok;
}

const std::string& pager_error() { return pager().error; }

bool pager_commit_kept() { return pager().commit_kept; }

int pager_group_records() { return pager().group_records; }

void pager_on_record_dropped(void (*hook)()) { pager().record_dropped = hook; }

void pager_flush() {
  if (!pager().active) os_flush_all();
}


void pager_end() {
  Pager& p = pager();
  pager_commit();
  for (PagerFile& f : p.files) {
    f.group.clear();
    f.record.clear();
  }
  p.record_pages = 0;
  if (p.active) cache_reset();
  p.active = false;
}
