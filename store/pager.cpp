// The pager's files, page scopes, clean-page cache and group commit.
//
// Changed bytes are kept in 4 KB pages per file: the pages of the open
// group over the file on the disk. A page is copied from the disk at its
// first write; its dirty span (lo..hi) is what reaches the file, so the
// bytes written are exactly the bytes the engine wrote. While journaled, the
// open record writes into the group's pages and notes the bytes it
// overwrites (and the pages it made), so that dropping it puts them back;
// keeping it costs nothing. Without a journal the record's pages are a layer
// of their own over the file, written to it when the record is kept. Clean pages sit in a fixed set of slots replaced by a clock,
// so the cache never grows past its bound.
#include "store/pager.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <unordered_map>
#include <vector>

#include "os/binary_file.h"
#include "os/dos_path.h"
#include "os/file_ops.h"
#include "store/journal.h"

#ifdef ZAN_PAGER_FAULTS
// Test builds only: the fault gate (tests/hooks/fault_gate.cpp) decides on
// every write the pager keeps in memory in place of the disk, as it does on
// the disk's own writes: how many of the len bytes to take (len for all, -1
// to refuse). After taking fewer, the pager calls pager_fault_write_done()
// (a torn write: the gate ends the process there).
long pager_fault_write(size_t len);
void pager_fault_write_done();
#endif

namespace {

constexpr uint32_t PAGE = 4096;

// Page buffers are reused: a writing run takes and drops one for nearly
// every page it touches, and a 4 KB block is dear to the allocator. The
// spare list is capped so that it never holds more than a few hundred KB.
constexpr size_t SPARE_PAGES = 64;

struct SpareList {
  std::vector<uint8_t*> pages;
  ~SpareList() {
    for (uint8_t* b : pages) delete[] b;
  }
};

struct PageFree {
  SpareList* spare = nullptr;
  void operator()(uint8_t* b) const {
    if (spare && spare->pages.size() < SPARE_PAGES)
      spare->pages.push_back(b);
    else
      delete[] b;
  }
};

using PageBytes = std::unique_ptr<uint8_t[], PageFree>;

struct Page {
  PageBytes bytes;
  uint32_t valid = 0;          // bytes of the page that exist (file end)
  uint32_t lo = PAGE, hi = 0;  // dirty span
  // the open record has written to this group page (in_record) and made
  // it (record_made)
  bool in_record = false;
  bool record_made = false;
};

using PageMap = std::unordered_map<uint32_t, Page>;

struct PagerFile {
  BinFile file;  // fd -1: no file under this number
  std::string name;
  PageMap group;
  PageMap record;
  bool written = false;  // written straight to the file since the last sync
};

// One slot of the clean-page cache.
struct Slot {
  int16_t file = -1;  // -1: free
  uint32_t page = 0;
  uint32_t valid = 0;
  bool referenced = false;
};

struct CleanCache {
  std::unique_ptr<uint8_t[]> arena;  // one page per slot
  std::vector<Slot> slots;
  std::vector<uint32_t> free_slots;
  std::unordered_map<uint64_t, uint32_t> where;
  uint32_t hand = 0;
};

// A group page as it was before the open record first wrote to it.
struct Touched {
  int16_t file;
  uint32_t page;
  uint32_t valid, lo, hi;
  bool created;  // made by the record: dropping it removes the page
};

// Bytes of a group page the open record overwrote; the old bytes are in
// the record's undo buffer at offset at.
struct Overwritten {
  int16_t file;
  uint32_t page;
  uint32_t off, len;
  size_t at;
};

}  // namespace

struct PagerState {
  SpareList spare;  // first: destroyed last, after every page that returns to it
  bool active = false;
  std::string host_dir;
  std::vector<PagerFile> files;  // by file number
  CleanCache clean;
  uint32_t cache_slots = 1;
  bool in_record = false;
  size_t record_pages = 0;  // without a journal: pages of the record layer
  // journaled: what the open record changed in the group's pages
  std::vector<Touched> touched;
  std::vector<Overwritten> overwritten;
  std::vector<uint8_t> undo;
  int group_records = 0;
  size_t group_pages = 0;
  std::chrono::steady_clock::time_point group_start;
  std::string error;
  int16_t failed_file = -1;
  bool commit_kept = false;  // the last failed commit's journal was complete
};

void PagerStateDelete::operator()(PagerState* s) const { delete s; }

namespace {

PagerState& state_of(Pager& p) {
  if (!p.state) {
    p.state.reset(new PagerState);
    p.state->cache_slots = (uint32_t)std::max<size_t>(1, p.options.cache_bytes / PAGE);
  }
  return *p.state;
}

PagerFile* file_of(PagerState& s, int16_t file) {
  if (file < 0 || (size_t)file >= s.files.size() || s.files[(size_t)file].file.fd < 0) return nullptr;
  return &s.files[(size_t)file];
}

// A page buffer, its bytes undefined.
PageBytes new_page_bytes(PagerState& s) {
  if (s.spare.pages.empty()) return PageBytes(new uint8_t[PAGE], PageFree{&s.spare});
  uint8_t* b = s.spare.pages.back();
  s.spare.pages.pop_back();
  return PageBytes(b, PageFree{&s.spare});
}

uint64_t cache_key(int16_t file, uint32_t page) { return (uint64_t)(uint16_t)file << 32 | page; }

uint8_t* slot_bytes(PagerState& s, uint32_t slot) { return s.clean.arena.get() + (size_t)slot * PAGE; }

void cache_reset(PagerState& s) {
  CleanCache& c = s.clean;
  if (!c.arena) c.arena.reset(new uint8_t[(size_t)s.cache_slots * PAGE]);
  c.slots.assign(s.cache_slots, Slot());
  c.free_slots.clear();
  for (uint32_t i = s.cache_slots; i > 0; i--) c.free_slots.push_back(i - 1);
  c.where.clear();
  c.hand = 0;
}

void cache_release(PagerState& s, uint32_t slot) {
  CleanCache& c = s.clean;
  Slot& sl = c.slots[slot];
  if (sl.file < 0) return;
  c.where.erase(cache_key(sl.file, sl.page));
  sl = Slot();
  c.free_slots.push_back(slot);
}

// A slot for a new page: a free one, else the first the clock finds not
// used since it last passed.
uint32_t cache_victim(PagerState& s) {
  CleanCache& c = s.clean;
  if (c.free_slots.empty()) {
    while (c.slots[c.hand].referenced) {
      c.slots[c.hand].referenced = false;
      c.hand = (c.hand + 1) % s.cache_slots;
    }
    uint32_t v = c.hand;
    c.hand = (c.hand + 1) % s.cache_slots;
    cache_release(s, v);
  }
  uint32_t slot = c.free_slots.back();
  c.free_slots.pop_back();
  return slot;
}

void cache_erase(PagerState& s, int16_t file, uint32_t page) {
  auto it = s.clean.where.find(cache_key(file, page));
  if (it != s.clean.where.end()) cache_release(s, it->second);
}

// Puts bytes (valid of them) in the cache as the disk's page.
void cache_store(PagerState& s, int16_t file, uint32_t page, const uint8_t* bytes, uint32_t valid) {
  CleanCache& c = s.clean;
  auto it = c.where.find(cache_key(file, page));
  uint32_t slot;
  if (it != c.where.end()) {
    slot = it->second;
  } else {
    slot = cache_victim(s);
    c.where.emplace(cache_key(file, page), slot);
  }
  Slot& sl = c.slots[slot];
  sl.file = file;
  sl.page = page;
  sl.valid = valid;
  sl.referenced = true;
  memcpy(slot_bytes(s, slot), bytes, PAGE);
}

void cache_forget_file(PagerState& s, int16_t file) {
  CleanCache& c = s.clean;
  for (uint32_t i = 0; i < c.slots.size(); i++)
    if (c.slots[i].file == file) cache_release(s, i);
}

// The page as it is on the disk: journaled from the cache or read whole
// into it (one system call), else read into scratch. Missing bytes past the
// end are 0; valid receives the bytes that exist. Null on a read error.
const uint8_t* clean_page(PagerState& s, int16_t file, PagerFile& pf, uint32_t page, uint32_t& valid,
                          uint8_t* scratch) {
  if (!s.active) {
    long got = os_bin_pread(pf.file, page * PAGE, scratch, PAGE);
    if (got < 0) return nullptr;
    if ((uint32_t)got < PAGE) memset(scratch + got, 0, PAGE - (size_t)got);
    valid = (uint32_t)got;
    return scratch;
  }
  CleanCache& c = s.clean;
  auto it = c.where.find(cache_key(file, page));
  if (it != c.where.end()) {
    Slot& sl = c.slots[it->second];
    sl.referenced = true;
    valid = sl.valid;
    return slot_bytes(s, it->second);
  }
  uint32_t slot = cache_victim(s);
  uint8_t* bytes = slot_bytes(s, slot);
  long got = os_bin_pread(pf.file, page * PAGE, bytes, PAGE);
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

Page copy_page(PagerState& s, const Page& from) {
  Page p;
  p.bytes = new_page_bytes(s);
  memcpy(p.bytes.get(), from.bytes.get(), PAGE);
  p.valid = from.valid;
  p.lo = from.lo;
  p.hi = from.hi;
  return p;
}

// The group page that a journaled write changes, made from the disk's page
// at the first write; a write of the open record notes what it was.
Page* writable_group_page(PagerState& s, int16_t file, PagerFile& pf, uint32_t page) {
  auto it = pf.group.find(page);
  Page* pg;
  bool created = false;
  if (it != pf.group.end()) {
    pg = &it->second;
  } else {
    uint8_t scratch[PAGE];
    uint32_t valid;
    const uint8_t* c = clean_page(s, file, pf, page, valid, scratch);
    if (!c) return nullptr;
    Page fresh;
    fresh.bytes = new_page_bytes(s);
    memcpy(fresh.bytes.get(), c, PAGE);
    fresh.valid = valid;
    s.group_pages++;
    pg = &pf.group.emplace(page, std::move(fresh)).first->second;
    created = true;
  }
  if (s.in_record && !pg->in_record) {
    s.touched.push_back(Touched{file, page, pg->valid, pg->lo, pg->hi, created});
    pg->in_record = true;
    pg->record_made = created;
  }
  return pg;
}

// Notes the bytes of a group page the open record is about to overwrite
// (none for a page the record made: dropping it removes the page).
void note_overwrite(PagerState& s, int16_t file, uint32_t page, const Page& pg, uint32_t off, uint32_t len) {
  if (!s.in_record || pg.record_made) return;
  size_t at = s.undo.size();
  s.undo.insert(s.undo.end(), pg.bytes.get() + off, pg.bytes.get() + off + len);
  s.overwritten.push_back(Overwritten{file, page, off, len, at});
}

// Forgets what the open record changed in the group's pages (kept).
void settle_record(PagerState& s) {
  for (const Touched& t : s.touched) {
    if ((size_t)t.file >= s.files.size()) continue;
    PageMap& g = s.files[(size_t)t.file].group;
    auto it = g.find(t.page);
    if (it != g.end()) it->second.in_record = it->second.record_made = false;
  }
  s.touched.clear();
  s.overwritten.clear();
  s.undo.clear();
}

// Puts the group's pages back as they were before the open record.
void undo_record(PagerState& s) {
  for (auto o = s.overwritten.rbegin(); o != s.overwritten.rend(); ++o) {
    if ((size_t)o->file >= s.files.size()) continue;
    PageMap& g = s.files[(size_t)o->file].group;
    auto it = g.find(o->page);
    if (it != g.end()) memcpy(it->second.bytes.get() + o->off, s.undo.data() + o->at, o->len);
  }
  for (const Touched& t : s.touched) {
    if ((size_t)t.file >= s.files.size()) continue;
    PageMap& g = s.files[(size_t)t.file].group;
    auto it = g.find(t.page);
    if (it == g.end()) continue;
    if (t.created) {
      g.erase(it);
      s.group_pages -= std::min<size_t>(s.group_pages, 1);
    } else {
      it->second.valid = t.valid;
      it->second.lo = t.lo;
      it->second.hi = t.hi;
      it->second.in_record = false;
    }
  }
  s.touched.clear();
  s.overwritten.clear();
  s.undo.clear();
}

// The page that a write of the open scope changes.
Page* writable_page(PagerState& s, int16_t file, PagerFile& pf, uint32_t page) {
  if (s.active) return writable_group_page(s, file, pf, page);
  PageMap& target = s.in_record ? pf.record : pf.group;
  auto it = target.find(page);
  if (it != target.end()) return &it->second;
  Page pg;
  auto below = s.in_record ? pf.group.find(page) : pf.group.end();
  if (below != pf.group.end()) {
    pg = copy_page(s, below->second);
  } else {
    uint8_t scratch[PAGE];
    uint32_t valid;
    const uint8_t* c = clean_page(s, file, pf, page, valid, scratch);
    if (!c) return nullptr;
    pg.bytes = new_page_bytes(s);
    memcpy(pg.bytes.get(), c, PAGE);
    pg.valid = valid;
    if (!s.in_record) s.group_pages++;
  }
  if (s.in_record) s.record_pages++;
  return &target.emplace(page, std::move(pg)).first->second;
}

void drop_record_pages(PagerState& s) {
  if (s.record_pages == 0) return;
  for (PagerFile& f : s.files) f.record.clear();
  s.record_pages = 0;
}

// Forgets what is kept of file number file (its handle stays).
void forget_pages(PagerState& s, int16_t file, PagerFile& pf) {
  s.record_pages -= std::min(s.record_pages, pf.record.size());
  s.group_pages -= std::min(s.group_pages, pf.group.size());
  pf.group.clear();
  pf.record.clear();
  if (s.active) cache_forget_file(s, file);
}

// Name of a file in the journal: relative to the journal directory when it
// lies there, else its absolute host path.
std::string journal_name(const PagerState& s, const PagerFile& pf) {
  std::string path;
  if (!os_resolve(pf.name, path)) path = pf.name;
  const std::filesystem::path host(path);
  std::string dir = host.has_parent_path() ? host.parent_path().string() : ".";
  if (dir == s.host_dir) return host.filename().string();
  return path;
}

// The slot of file number file, made free for a new handle.
PagerFile& slot_for(PagerState& s, int16_t file) {
  if ((size_t)file >= s.files.size()) s.files.resize((size_t)file + 1);
  PagerFile& pf = s.files[(size_t)file];
  forget_pages(s, file, pf);
  pf.written = false;
  return pf;
}

// One stretch of a record page to write without a journal.
struct Stretch {
  PagerFile* file;
  int16_t number;
  uint32_t pos;
  uint32_t length;
  const uint8_t* bytes;
};

// Writes the open record's pages straight to the files: every stretch past
// a file's present end first (in file order), then the ones over bytes the
// file has, then a sync of each file written.
bool write_record_pages(PagerState& s) {
  std::vector<Stretch> grow, over;
  for (size_t i = 0; i < s.files.size(); i++) {
    PagerFile& f = s.files[i];
    if (f.record.empty() || f.file.fd < 0) continue;
    long long size = os_bin_size(f.file);
    if (size < 0) {
      s.failed_file = (int16_t)i;
      return false;
    }
    for (auto& [page, pg] : f.record) {
      if (pg.hi <= pg.lo) continue;
      uint64_t from = (uint64_t)page * PAGE + pg.lo, to = (uint64_t)page * PAGE + pg.hi;
      uint64_t cut = std::clamp<uint64_t>((uint64_t)size, from, to);
      const uint8_t* bytes = pg.bytes.get();
      const uint64_t start = (uint64_t)page * PAGE;
      if (cut > from) over.push_back({&f, (int16_t)i, (uint32_t)from, (uint32_t)(cut - from), bytes + (from - start)});
      if (to > cut) grow.push_back({&f, (int16_t)i, (uint32_t)cut, (uint32_t)(to - cut), bytes + (cut - start)});
    }
  }
  auto in_order = [](const Stretch& a, const Stretch& b) {
    return a.number != b.number ? a.number < b.number : a.pos < b.pos;
  };
  std::sort(grow.begin(), grow.end(), in_order);
  std::sort(over.begin(), over.end(), in_order);
  for (const std::vector<Stretch>* list : {&grow, &over})
    for (const Stretch& st : *list) {
      st.file->written = true;
      if (os_bin_pwrite(st.file->file, st.pos, st.bytes, st.length) != (long)st.length) {
        s.failed_file = st.number;
        return false;
      }
    }
  for (size_t i = 0; i < s.files.size(); i++) {
    PagerFile& f = s.files[i];
    if (f.record.empty() || !f.written) continue;
    if (!os_bin_sync(f.file)) {
      s.failed_file = (int16_t)i;
      return false;
    }
    f.written = false;
  }
  return true;
}

}  // namespace

bool pager_open(Pager& p, int16_t file, const std::string& name, bool read_only) {
  if (file < 0) return false;
  PagerState& s = state_of(p);
  if (file_of(s, file)) return false;
  PagerFile& pf = slot_for(s, file);
  if (!os_bin_open(pf.file, name, read_only)) return false;
  pf.name = name;
  return true;
}

bool pager_create(Pager& p, int16_t file, const std::string& name, bool exclusive) {
  if (file < 0) return false;
  PagerState& s = state_of(p);
  if (file_of(s, file)) return false;
  PagerFile& pf = slot_for(s, file);
  if (!(exclusive ? os_bin_create_new(pf.file, name) : os_bin_create(pf.file, name))) {
    pf.file = BinFile();
    return false;
  }
  pf.name = name;
  return true;
}

bool pager_busy(const Pager& p, int16_t file) {
  if (!p.state || !p.state->in_record) return false;
  const PagerState& s = *p.state;
  if (file < 0 || (size_t)file >= s.files.size()) return false;
  const PagerFile& pf = s.files[(size_t)file];
  return !pf.record.empty() || !pf.group.empty();
}

bool pager_close(Pager& p, int16_t file) {
  if (pager_busy(p, file)) return false;
  PagerState& s = state_of(p);
  PagerFile* pf = file_of(s, file);
  if (!pf) return false;
  bool ok = true;
  if (s.active && !pf->group.empty()) ok = pager_commit(p);
  forget_pages(s, file, *pf);
  pf->written = false;
  ok = os_bin_close(pf->file) && ok;
  pf->file = BinFile();
  return ok;
}

long long pager_size(Pager& p, int16_t file) {
  PagerState& s = state_of(p);
  PagerFile* pf = file_of(s, file);
  if (!pf) return -1;
  long long size = os_bin_size(pf->file);
  if (size < 0) return -1;
  for (const PageMap* m : {&pf->group, &pf->record})
    for (const auto& [page, pg] : *m) size = std::max<long long>(size, (long long)page * PAGE + pg.valid);
  return size;
}

bool pager_read(Pager& p, int16_t file, uint32_t pos, void* buf, uint32_t len) {
  PagerState& s = state_of(p);
  PagerFile* pf = file_of(s, file);
  if (!pf) return false;
  uint8_t* out = (uint8_t*)buf;
  const bool over = !pf->group.empty() || !pf->record.empty();
  // Without a journal (and its lock) the files may change under the
  // engine: they are read as they are now, under the open record's pages.
  if (!over && !s.active) return os_bin_pread(pf->file, pos, out, len) == (long)len;
  uint8_t scratch[PAGE];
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
    if (!bytes) bytes = clean_page(s, file, *pf, page, valid, scratch);
    if (!bytes || off + n > valid) return false;
    memcpy(out + (at - pos), bytes + off, n);
    at += n;
  }
  return true;
}

bool pager_write(Pager& p, int16_t file, uint32_t pos, const void* buf, uint32_t len) {
  PagerState& s = state_of(p);
  PagerFile* pf = file_of(s, file);
  if (!pf) return false;
  const uint8_t* in = (const uint8_t*)buf;
  if (!s.active && !s.in_record) {
    pf->written = true;
    return os_bin_pwrite(pf->file, pos, in, len) == (long)len;
  }
  // the pages stand in for the disk: a refused or torn write is refused or
  // torn here as it would be there
  long allowed = (long)len;
#ifdef ZAN_PAGER_FAULTS
  allowed = pager_fault_write(len);
  if (allowed < 0) return false;
#endif
  uint64_t at = pos, end = (uint64_t)pos + (uint64_t)allowed;
  while (at < end) {
    uint32_t page = (uint32_t)(at / PAGE), off = (uint32_t)(at % PAGE);
    uint32_t n = (uint32_t)std::min<uint64_t>(PAGE - off, end - at);
    Page* pg = writable_page(s, file, *pf, page);
    if (!pg) return false;
    if (s.active) note_overwrite(s, file, page, *pg, off, n);
    memcpy(pg->bytes.get() + off, in + (at - pos), n);
    pg->valid = std::max(pg->valid, off + n);
    pg->lo = std::min(pg->lo, off);
    pg->hi = std::max(pg->hi, off + n);
    at += n;
  }
#ifdef ZAN_PAGER_FAULTS
  if ((uint32_t)allowed < len) pager_fault_write_done();
#endif
  return true;
}

bool pager_flush(Pager& p) {
  if (!p.state) return true;
  bool ok = true;
  for (PagerFile& f : p.state->files) {
    if (f.file.fd < 0 || !f.written) continue;
    ok = os_bin_sync(f.file) && ok;
    f.written = false;
  }
  return ok;
}

int pager_recover(const std::string& dir, std::string& report) { return journal_recover(dir, report); }

bool pager_journal_present(const std::string& dir) { return journal_present(dir); }

bool pager_begin(Pager& p, const std::string& dir) {
  PagerState& s = state_of(p);
  std::string host;
  if (s.in_record || !os_resolve(dir, host)) return false;
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  s.active = true;
  s.host_dir = host.empty() ? "." : host;
  for (PagerFile& f : s.files) {
    f.group.clear();
    f.record.clear();
  }
  s.touched.clear();
  s.overwritten.clear();
  s.undo.clear();
  cache_reset(s);
  s.record_pages = 0;
  s.group_records = 0;
  s.group_pages = 0;
  s.group_start = std::chrono::steady_clock::now();
  s.error.clear();
  return true;
}

bool pager_active(const Pager& p) { return p.state && p.state->active; }

void pager_record_begin(Pager& p) {
  PagerState& s = state_of(p);
  if (s.in_record) pager_record_keep(p, true);
  s.in_record = true;
}

bool pager_in_record(const Pager& p) { return p.state && p.state->in_record; }

bool pager_record_keep(Pager& p, bool counted) {
  PagerState& s = state_of(p);
  if (!s.in_record) return true;
  s.in_record = false;
  s.failed_file = -1;
  if (!s.active) {
    bool ok = s.record_pages == 0 || write_record_pages(s);
    drop_record_pages(s);
    return ok;
  }
  settle_record(s);
  if (counted) s.group_records++;
  return true;
}

void pager_record_drop(Pager& p) {
  PagerState& s = state_of(p);
  if (s.active) undo_record(s);
  drop_record_pages(s);
}

void pager_record_abandon(Pager& p) {
  PagerState& s = state_of(p);
  if (s.active) undo_record(s);
  drop_record_pages(s);
  s.in_record = false;
}

int16_t pager_failed_file(const Pager& p) { return p.state ? p.state->failed_file : -1; }

bool pager_group_full(const Pager& p) {
  if (!p.state) return false;
  const PagerState& s = *p.state;
  if (s.group_records >= p.options.group_records) return true;
  if (s.group_pages * PAGE >= p.options.group_bytes) return true;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - s.group_start);
  return ms.count() >= p.options.group_milliseconds;
}

bool pager_commit(Pager& p) {
  PagerState& s = state_of(p);
  if (!s.active) return true;
  if (s.in_record) {
    s.error = "a record is still open";
    return false;
  }
  std::vector<JournalFile> files;
  for (PagerFile& f : s.files) {
    if (f.group.empty() || f.file.fd < 0) continue;
    JournalFile jf{journal_name(s, f), &f.file, {}};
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
  s.commit_kept = false;
  bool ok = files.empty() || journal_commit(s.host_dir, files, s.error, s.commit_kept);
  for (size_t i = 0; i < s.files.size(); i++) {
    PagerFile& f = s.files[i];
    // what was committed is now what the disk holds; after a failure the
    // disk's pages are read again
    for (auto& g : f.group) {
      if (ok)
        cache_store(s, (int16_t)i, g.first, g.second.bytes.get(), g.second.valid);
      else
        cache_erase(s, (int16_t)i, g.first);
    }
    f.group.clear();
  }
  s.group_pages = 0;
  s.group_records = 0;
  s.group_start = std::chrono::steady_clock::now();
  return ok;
}

std::string pager_error(const Pager& p) { return p.state ? p.state->error : std::string(); }

bool pager_commit_kept(const Pager& p) { return p.state && p.state->commit_kept; }

int pager_group_records(const Pager& p) { return p.state ? p.state->group_records : 0; }

bool pager_end(Pager& p) {
  if (!p.state) return true;
  PagerState& s = *p.state;
  if (s.in_record) return false;
  bool ok = pager_commit(p);
  for (PagerFile& f : s.files) f.group.clear();
  s.group_pages = 0;
  if (s.active) cache_reset(s);
  s.active = false;
  return ok;
}
