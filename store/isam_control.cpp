// Engine tables, initialisation, file-number lookup, positioned I/O,
// opening and closing of files and file sets.
#include "store/isam_control.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "store/isam_txn.h"

// The engine's error globals, as the engine has always left them.
int16_t isam_error = 0;
// isam_file names the file number a set-level failure concerns, isam_error holds the set-level
// code and file_error the file-level one; set-level calls copy file_error into isam_error when a
// file call fails.
int16_t isam_file = 0;
int16_t file_error = 0;

// The engine: one per process, as its callers and its file numbers assume.
constinit Engine isam_engine;

namespace {
// Set from the interrupt handler: stops the engine.
volatile sig_atomic_t abort_flag = 0;
}

// Only a sig_atomic_t store, so an interrupt handler can call it; isam_init clears the flag again.
void isam_request_abort() { abort_flag = 1; }

bool isam_abort_requested() { return abort_flag != 0; }

void isam_fatal_message(int number) {
  // The flush makes the message appear even if the process ends right after it.
  printf("\nISAM fatal error #%d.\n\a\a\a\a\a\a\a\a\a\a\a\a\a\a", number);
  fflush(stdout);
}

// Returning false lets a bool-returning caller report the inconsistency and fail in one statement.
bool isam_corrupt(int number) {
  isam_fatal_message(number);
  file_error = (int16_t)number;
  return false;
}

namespace {

// Renumbers the nonzero stamps 1..k in their present order so that the
// counter can go on after it reached its limit; returns the largest.
template <typename T>
uint16_t renormalise(T* items, int count, uint16_t T::*stamp) {
  // New ranks go into a separate vector so that every comparison still sees the old stamps. A
  // stamp's rank is 1 plus the count of nonzero stamps smaller than it, so equal stamps share a
  // rank and zero (free) stays zero: {0, 7, 3, 7} becomes {0, 2, 1, 2} and 2 is returned. The work
  // is quadratic in count.
  std::vector<uint16_t> fresh((size_t)count, 0);
  uint16_t top = 0;
  for (int i = 0; i < count; i++) {
    uint16_t s = items[i].*stamp;
    if (s == 0) continue;
    uint16_t rank = 1;
    for (int j = 0; j < count; j++) {
      uint16_t t = items[j].*stamp;
      if (t != 0 && t < s) rank++;
    }
    fresh[(size_t)i] = rank;
    if (rank > top) top = rank;
  }
  for (int i = 0; i < count; i++) items[i].*stamp = fresh[(size_t)i];
  return top;
}

// file_count and buffer_count keep their values; clearing initialised is what makes file_lookup
// and isam_open_set refuse the freed tables.
void release_memory() {
  Engine& e = isam_engine;
  delete[] e.files;
  delete[] e.records;
  delete[] e.pool;
  delete[] e.pool_bytes;
  e.files = nullptr;
  e.records = nullptr;
  e.pool = nullptr;
  e.pool_bytes = nullptr;
  e.initialised = false;
}

// The entry keeps its own number n, which file_host and the member loops rely on; the reset header
// also zeroes member_number and member_count.
void clear_file_entry(FileControl& f, int16_t n) {
  f.header = FileHeader();
  f.name[0] = 0;
  f.key_leaf = 0;
  f.key_entry = 0;
  f.file_number = n;
  f.stamp = 0;
  f.serial_offset = 0;
  f.state = FileState::free_entry;
}

// found_key is left as it was; found_keyno of -1 marks it as meaningless.
void clear_record_entry(RecordControl& r) {
  r.open = false;
  r.index_count = 0;
  for (auto& i : r.indexes) i = -1;
  r.current_pos = 0;
  r.image = nullptr;
  r.image_length = 0;
  r.defined_length = 0;
  r.found_keyno = -1;
  r.datno = -1;
  r.segment_count = 0;
  memset(r.segments, 0, sizeof r.segments);
  r.null_key = 0;
  r.empty_char = 0;
}

// Closes the least recently used open host without bit 2 so that another
// limited file can be opened. A file the pager cannot close now (the open
// record has pages of it, or the group has) is passed over.
bool close_one_limited() {
  // Only hosts (member_number 0) are candidates. The smallest stamp is the host least recently
  // looked up, since file_lookup restamps the host on every use and renormalising keeps that
  // order. Dirty nodes are written by node_pool_release before the pager closes the file. Members
  // are marked closed_by_limit with their host, so a lookup of any of them reopens the whole
  // group.
  Engine& e = isam_engine;
  int which = -1;
  for (int i = 0; i < e.file_count; i++) {
    FileControl& f = e.files[i];
    if (f.state != FileState::open || f.header.member_number != 0) continue;
    if (f.header.file_mode & ISAM_MODE_KEPT_OPEN) continue;
    if (pager_busy(e.pager, (int16_t)i)) continue;
    if (which < 0 || f.stamp < e.files[which].stamp) which = i;
  }
  if (which < 0) return false;
  FileControl& f = e.files[which];
  node_pool_release((int16_t)which);
  pager_close(e.pager, (int16_t)which);
  for (int m = 0; m <= f.header.member_count && which + m < e.file_count; m++)
    e.files[which + m].state = FileState::closed_by_limit;
  e.limited_open--;
  return true;
}

// Opens the file of a host entry through the pager, applying the
// open-handle limit.
bool host_open(FileControl& f, const char* name, bool read_only, bool limited) {
  Engine& e = isam_engine;
  // At the limit one file is closed first. If none can be closed, the open is still tried, and a
  // failed open gets one retry after another close.
  if (limited && e.limited_open >= (int)LIMITED_OPEN_MAX) close_one_limited();
  bool ok = pager_open(e.pager, f.file_number, name, read_only);
  if (!ok && limited && close_one_limited()) ok = pager_open(e.pager, f.file_number, name, read_only);
  // The count rises only on success, so a failed open never uses up a slot.
  if (ok && limited) e.limited_open++;
  return ok;
}

// Closes the file of a host entry that host_open opened.
void host_close(FileControl& f, bool limited) {
  // The caller must pass the same limited flag that host_open got, or limited_open drifts.
  Engine& e = isam_engine;
  pager_close(e.pager, f.file_number);
  if (limited) e.limited_open--;
}

}  // namespace

uint16_t node_stamp_next() {
  Engine& e = isam_engine;
  // Renormalising at 0xFFFF keeps the increment from wrapping to 0, the value of a free buffer: if
  // the ranks top out at 5, the next stamp is 6.
  if (e.node_clock == 0xFFFF) e.node_clock = renormalise(e.pool, e.buffer_count, &NodeBuffer::stamp);
  return ++e.node_clock;
}

uint16_t file_stamp_next() {
  Engine& e = isam_engine;
  if (e.file_clock == 0xFFFF) e.file_clock = renormalise(e.files, e.file_count, &FileControl::stamp);
  return ++e.file_clock;
}

int16_t isam_init(int16_t buffer_count, int16_t file_count, int16_t node_sectors) {
  Engine& e = isam_engine;
  isam_error = 0;
  isam_file = 0;
  // This bound is tested before file_error is cleared and before the other arguments are checked.
  if (file_count >= 27) return isam_error = ISAM_TOO_MANY_FILES;
  file_error = 0;
  if (buffer_count < 3 || node_sectors < 1 || file_count < 0) return isam_error = ISAM_BAD_INIT_ARGUMENTS;
  if (e.initialised) return isam_error = ISAM_ALREADY_INITIALISED;
  abort_flag = 0;
  // Node sectors are 128 bytes each: 4 sectors give node_max 512.
  e.node_max = 128u * (uint32_t)node_sectors;
  // A file count of zero still allocates one entry, so success is never a null pointer.
  e.files = new (std::nothrow) FileControl[file_count > 0 ? file_count : 1];
  e.records = new (std::nothrow) RecordControl[file_count > 0 ? file_count : 1];
  e.pool = new (std::nothrow) NodeBuffer[buffer_count];
  // Each buffer gets node_max + NODE_SLACK bytes from one zero-filled block: 512 + 72 = 584 bytes
  // each, 1752 for three buffers.
  size_t per = e.node_max + NODE_SLACK;
  e.pool_bytes = new (std::nothrow) uint8_t[per * (size_t)buffer_count]();
  // Any failed allocation frees all four, because release_memory deletes whichever pointers are
  // set.
  if (!e.files || !e.records || !e.pool || !e.pool_bytes) {
    release_memory();
    return isam_error = ISAM_NO_MEMORY;
  }
  // The counts are stored only after every allocation has succeeded.
  e.file_count = file_count;
  e.buffer_count = buffer_count;
  for (int i = 0; i < buffer_count; i++) {
    NodeBuffer& b = e.pool[i];
    b = NodeBuffer();
    b.host = -1;
    b.owner = -1;
    b.raw = e.pool_bytes + per * (size_t)i;
  }
  for (int i = 0; i < file_count; i++) {
    clear_file_entry(e.files[i], (int16_t)i);
    clear_record_entry(e.records[i]);
  }
  e.limited_open = 0;
  e.node_clock = 0;
  e.file_clock = 0;
  e.set_keyno = -1;
  e.initialised = true;
  return 0;
}

// Returns the entry asked for, which may be a member, not its host. The state decides: free
// entries fail, open ones pass, and entries closed by the limit are reopened through their host.
FileControl* file_lookup(int16_t n) {
  Engine& e = isam_engine;
  if (!e.initialised) {
    file_error = ISAM_NOT_INITIALISED;
    return nullptr;
  }
  if (n < 0 || n >= e.file_count) {
    file_error = ISAM_BAD_FILE_NUMBER;
    return nullptr;
  }
  FileControl* f = &e.files[n];
  switch (f->state) {
    case FileState::free_entry:
      file_error = ISAM_NOT_OPEN;
      return nullptr;
    case FileState::closed_by_limit: {
      FileControl* h = file_host(f);
      if (!host_open(*h, h->name, file_read_only(h), true)) {
        file_error = ISAM_REOPEN_FAILED;
        return nullptr;
      }
      // The whole group is reopened, so every member is marked open again.
      for (int m = 0; m <= h->header.member_count; m++) e.files[h->file_number + m].state = FileState::open;
      break;
    }
    case FileState::open:
      break;
    default:
      isam_corrupt(ISAM_FATAL_ENTRY_STATE);
      return nullptr;
  }
  // The host is stamped, not the member, so close_one_limited treats any use of a member as use of
  // its group.
  file_host(f)->stamp = file_stamp_next();
  return f;
}

FileControl* file_host(FileControl* f) {
  // Members follow their host in consecutive numbers, as file_open lays them out: member 2 at file
  // number 7 gives host 5.
  return &isam_engine.files[f->file_number - f->header.member_number];
}

bool file_read_only(const FileControl* host) { return (host->header.file_mode & ISAM_MODE_READ_ONLY) != 0; }

// Positioned reads and writes, through the pager.
bool file_read(FileControl* host, uint32_t pos, void* buf, uint32_t len) {
  // A length of 0 stands for one whole record of the host.
  if (len == 0) len = host->header.record_length;
  if (pager_read(isam_engine.pager, host->file_number, pos, buf, len)) return true;
  file_error = ISAM_SHORT_READ;
  return false;
}

bool file_write(FileControl* host, uint32_t pos, const void* buf, uint32_t len) {
  // The read-only test comes before the pager, so read-only files never reach pager_write.
  if (file_read_only(host)) {
    file_error = ISAM_READ_ONLY;
    return false;
  }
  if (len == 0) len = host->header.record_length;
  if (pager_write(isam_engine.pager, host->file_number, pos, buf, len)) return true;
  file_error = ISAM_SHORT_WRITE;
  return false;
}

bool header_write(FileControl* host) {
  uint8_t raw[ISAM_HEADER_SIZE * (MAX_MEMBERS + 1)];
  int count = host->header.member_count + 1;
  // Member m's header is encoded at byte m * ISAM_HEADER_SIZE, and all of them go out in one write
  // from position 0.
  for (int m = 0; m < count; m++) header_encode(isam_engine.files[host->file_number + m].header, raw + ISAM_HEADER_SIZE * m);
  return file_write(host, 0, raw, ISAM_HEADER_SIZE * (uint32_t)count);
}

void node_pool_release(int16_t host) {
  Engine& e = isam_engine;
  FileControl* h = &e.files[host];
  for (int i = 0; i < e.buffer_count; i++) {
    NodeBuffer& b = e.pool[i];
    // Position 0 marks a free buffer, so only buffers holding this host's nodes are handled.
    if (b.position == 0 || b.host != host) continue;
    if (b.dirty) {
      // A dirty node is written only while the file's update flag is set; otherwise the message is
      // printed and the node dropped. Each buffer is cleared either way, even when the write
      // fails.
      if (h->header.update_flag) {
        uint8_t* raw = b.raw;
        node_header_encode(b.hdr, raw);
        file_write(h, b.position, raw, b.node_size);
      } else {
        isam_fatal_message(ISAM_FATAL_DIRTY_AT_CLOSE);
      }
    }
    node_buffer_clear(b);
  }
}

int16_t file_open(int16_t n, const char* name, int16_t mode) {
  Engine& e = isam_engine;
  file_error = 0;
  if (n < 0 || n >= e.file_count) return file_error = ISAM_BAD_FILE_NUMBER;
  FileControl& f = e.files[n];
  if (f.state != FileState::free_entry) return file_error = ISAM_FILE_NUMBER_IN_USE;
  if ((mode & 8) && (mode & 1)) mode = (int16_t)(mode & ~1);
  clear_file_entry(f, n);
  // The name is cut to fit the 69-byte field.
  snprintf(f.name, sizeof f.name, "%s", name);
  bool read_only = (mode & ISAM_MODE_READ_ONLY) != 0;
  bool limited = (mode & ISAM_MODE_KEPT_OPEN) == 0;
  if (!host_open(f, f.name, read_only, limited)) return file_error = ISAM_CANNOT_OPEN;

  int16_t code = 0;
  uint8_t raw[ISAM_HEADER_SIZE];
  FileHeader& h = f.header;
  // The host header sits at position 0 and is checked before any member is touched; the first
  // failing check sets the code.
  if (!file_read(&f, 0, raw, ISAM_HEADER_SIZE)) {
    code = file_error;
  } else {
    header_decode(raw, h);
    bool noded = h.file_type == FILE_TYPE_INDEX || h.file_type == FILE_TYPE_VARIABLE;
    if (h.file_type < 0 || h.file_type > 2)
      code = ISAM_BAD_FILE_TYPE;
    else if (h.node_size > e.node_max || (noded && h.node_size < 64))
      code = ISAM_NODE_TOO_LARGE;  // a node must also hold its header and a few entries
    else if (h.magic != ISAM_MAGIC)
      code = ISAM_BAD_MAGIC;
    else if (h.key_length > MAX_KEY_LENGTH || (h.duplicates == 1 && noded && h.key_length < 4))
      code = ISAM_KEY_TOO_LONG;
    else if (h.update_flag == UPDATE_FLAG_C)
      code = ISAM_NOT_CLOSED_C;
    else if (h.member_count > MAX_MEMBERS || h.member_number > 0)
      code = ISAM_BAD_MEMBER;
    else if (h.update_flag != 0 || (h.file_type != FILE_TYPE_INDEX && h.member_count > 0))
      code = ISAM_NOT_CLOSED;
    else {
      // Every number n+1..n+member_count must exist and be free before any member header is read
      // into it.
      for (int m = 1; m <= h.member_count && code == 0; m++) {
        if (n + m >= e.file_count)
          code = ISAM_BAD_FILE_NUMBER;
        else if (e.files[n + m].state != FileState::free_entry)
          code = ISAM_FILE_NUMBER_IN_USE;
      }
      for (int m = 1; m <= h.member_count && code == 0; m++) {
        FileControl& mf = e.files[n + m];
        uint8_t mraw[ISAM_HEADER_SIZE];
        // Member m's header is read from byte m * ISAM_HEADER_SIZE of the host's file, straight
        // into that free entry.
        if (!file_read(&f, ISAM_HEADER_SIZE * (uint32_t)m, mraw, ISAM_HEADER_SIZE)) {
          code = file_error;
          break;
        }
        header_decode(mraw, mf.header);
        // a member header must describe that member and a usable key
        if (mf.header.member_number != m)
          code = ISAM_BAD_MEMBER;
        else if (mf.header.key_length > MAX_KEY_LENGTH || (mf.header.duplicates == 1 && mf.header.key_length < 4))
          code = ISAM_KEY_TOO_LONG;
      }
      for (int m = 0; m <= h.member_count && code == 0; m++) {
        uint8_t kt = e.files[n + m].header.key_type;
        if (kt == 2 || kt == 3) code = ISAM_BAD_KEY_TYPE;
      }
      // a file cut short of what its header claims would be read and
      // written as if the missing part were there
      if (code == 0 && pager_size(e.pager, f.file_number) < (long long)h.logical_end + 1) code = ISAM_FILE_TRUNCATED;
    }
  }
  // Free entries up to MAX_MEMBERS after n are cleared too, since member headers may already have
  // been decoded into them. Entries in use are left alone.
  if (code != 0) {
    host_close(f, limited);
    clear_file_entry(f, n);
    for (int m = 1; m <= (int)MAX_MEMBERS && n + m < e.file_count; m++)
      if (e.files[n + m].state == FileState::free_entry) clear_file_entry(e.files[n + m], (int16_t)(n + m));
    return file_error = code;
  }
  // A variable file always carries the variable bit in its mode.
  if (h.file_type == FILE_TYPE_VARIABLE) mode = (int16_t)(mode | ISAM_MODE_VARIABLE);
  // A changed mode is written back only when the file is not read-only; a read-only open keeps the
  // new mode in memory alone.
  if ((uint16_t)mode != h.file_mode) {
    h.file_mode = (uint16_t)mode;
    if (!(mode & ISAM_MODE_READ_ONLY) && !header_write(&f)) {
      code = file_error;
      host_close(f, limited);
      clear_file_entry(f, n);
      return file_error = code;
    }
  }
  // The members become open only here, once every check has passed.
  for (int m = 0; m <= h.member_count; m++) {
    FileControl& mf = e.files[n + m];
    mf.state = FileState::open;
    mf.file_number = (int16_t)(n + m);
    mf.key_leaf = 0;
    mf.key_entry = 0;
    mf.serial_offset = 0;
  }
  f.stamp = file_stamp_next();
  return 0;
}

int16_t file_close(int16_t n) {
  Engine& e = isam_engine;
  if (n < 0 || n >= e.file_count) return file_error = ISAM_BAD_FILE_NUMBER;
  FileControl& f = e.files[n];
  if (f.state == FileState::free_entry) return file_error = ISAM_NOT_OPEN;
  // A member cannot be closed alone; its host closes it.
  if (f.header.member_number > 0) return file_error = ISAM_BAD_MEMBER;
  int count = f.header.member_count + 1;
  // The pager already closed this file and close_one_limited already took it off limited_open, so
  // only the entries are cleared.
  if (f.state == FileState::closed_by_limit) {
    for (int m = 0; m < count && n + m < e.file_count; m++) clear_file_entry(e.files[n + m], (int16_t)(n + m));
    return file_error = 0;
  }
  // the group holding pages of the file is committed as it closes, which a
  // record still open would keep from happening: a record not ended goes
  if (pager_busy(e.pager, n)) isam_record_abandon();
  // Only index and variable files keep nodes in the pool.
  if (f.header.file_type == FILE_TYPE_INDEX || f.header.file_type == FILE_TYPE_VARIABLE) node_pool_release(n);
  bool limited = (f.header.file_mode & ISAM_MODE_KEPT_OPEN) == 0;
  int16_t code = 0;
  // Clearing the update flag on disk marks the file as closed cleanly; file_open refuses a file
  // whose flag is still set.
  if (f.header.update_flag && !file_read_only(&f)) {
    f.header.update_flag = 0;
    if (!header_write(&f)) code = file_error;
  }
  // A close failure is reported only when no earlier error was.
  if (!pager_close(e.pager, n) && code == 0) code = ISAM_CLOSE_FAILED;
  if (limited) e.limited_open--;
  // The entries are cleared even after an error, so the numbers become free again.
  for (int m = 0; m < count && n + m < e.file_count; m++) clear_file_entry(e.files[n + m], (int16_t)(n + m));
  return file_error = code;
}

// Lays a set out as the data file at n, the index host at n+1 and the other index members after
// it, so nidx + 1 consecutive free numbers are needed. On failure everything opened so far is
// closed again.
int16_t isam_open_set(FileSetDef& def) {
  Engine& e = isam_engine;
  isam_error = 0;
  isam_file = 0;
  def.used_file_number = -1;
  if (!e.initialised) {
    file_error = ISAM_NOT_INITIALISED;
    return isam_error = ISAM_NOT_INITIALISED;
  }
  int nidx = (int)def.indexes.size();
  auto run_free = [&](int n) {
    // With 2 indexes and n = 3, entries 3, 4 and 5 must be free and file_count must be at least 6.
    if (n < 0 || n + nidx >= e.file_count) return false;
    for (int i = n; i <= n + nidx; i++)
      if (e.files[i].state != FileState::free_entry) return false;
    return true;
  };
  int n = def.data_file_number;
  if (n >= 0) {
    if (!run_free(n)) return isam_error = ISAM_FILE_NUMBER_IN_USE;
  } else {
    n = -1;
    // Without a given number, the first run that fits is taken.
    for (int c = 0; c < e.file_count; c++)
      if (run_free(c)) {
        n = c;
        break;
      }
    if (n < 0) return isam_error = ISAM_FILE_NUMBER_IN_USE;
  }
  // This check comes after n is chosen so that isam_file can name it.
  if (nidx > (int)MAX_INDEXES) {
    isam_file = (int16_t)n;
    return isam_error = ISAM_TOO_MANY_INDEXES;
  }
  char name[80];
  // The base name is cut to 64 characters before the extension is added, as isam_create_set does.
  snprintf(name, sizeof name, "%.64s.DAT", def.base_name.c_str());
  if (file_open((int16_t)n, name, def.data_file_mode) != 0) {
    isam_file = (int16_t)n;
    return isam_error = file_error;
  }
  RecordControl& dr = e.records[n];
  clear_record_entry(dr);
  // the callers' buffers are made for the definition's fixed part
  if (def.record_length != 0 && e.files[n].header.record_length != def.record_length) {
    file_close((int16_t)n);
    isam_file = (int16_t)n;
    file_error = ISAM_RECORD_LENGTH_DIFFERS;
    return isam_error = ISAM_RECORD_LENGTH_DIFFERS;
  }
  dr.defined_length = def.record_length;
  if (nidx > 0) {
    snprintf(name, sizeof name, "%.64s.IDX", def.base_name.c_str());
    if (file_open((int16_t)(n + 1), name, def.index_file_mode) != 0) {
      int16_t code = file_error;
      file_close((int16_t)n);
      isam_file = (int16_t)(n + 1);
      file_error = code;
      return isam_error = code;
    }
    // The index file must hold exactly one member (its host included) per defined index.
    if (e.files[n + 1].header.member_count + 1 != nidx) {
      file_close((int16_t)n);
      file_close((int16_t)(n + 1));
      isam_file = (int16_t)n;
      return isam_error = ISAM_INDEX_COUNT_DIFFERS;
    }
  }
  for (int i = 0; i < nidx; i++) clear_record_entry(e.records[n + 1 + i]);
  // Only the data entry and the index host get open flags; those are the entries isam_close_all
  // walks.
  if (nidx > 0) e.records[n + 1].open = true;
  dr.open = true;
  def.used_file_number = (int16_t)n;

  int16_t code = 0;
  int16_t at = 0;
  FileControl& df = e.files[n];
  for (int i = 0; i < nidx && code == 0; i++) {
    const IndexDef& id = def.indexes[(size_t)i];
    int16_t k = (int16_t)(n + 1 + i);
    if (id.segments.size() > MAX_SEGMENTS) {
      code = ISAM_TOO_MANY_SEGMENTS;
      at = k;
      break;
    }
    RecordControl& ir = e.records[k];
    dr.indexes[i] = k;
    dr.index_count = (int16_t)(i + 1);
    ir.datno = (int16_t)n;
    ir.null_key = (uint8_t)id.null_key;
    ir.empty_char = (uint8_t)id.empty_char;
    int total = 0;
    ir.segment_count = 0;
    for (const SegmentDef& s : id.segments) {
      ir.segments[ir.segment_count++] = s;
      if (s.offset == -1) break;
      // A mode-3 segment records its offset + 1 as the data file's serial_offset, keeping 0 for
      // none.
      if (s.mode == 3) df.serial_offset = (uint16_t)(s.offset + 1);
      total += s.length < 0 ? 1000 : s.length;
    }
    // With duplicates the last 4 key bytes are a position suffix not built from segments: a
    // 12-byte key needs segments totalling 8. The same must hold for the key length stored in the
    // member header.
    int expected = id.key_length - (id.duplicates == 1 ? 4 : 0);
    // the key the definition builds must also be the key the file holds
    const FileHeader& mh = e.files[k].header;
    int held = (int)mh.key_length - (mh.duplicates == 1 ? 4 : 0);
    if (total != expected || total != held) {
      code = ISAM_SEGMENTS_MISMATCH;
      at = k;
    }
  }
  if (code != 0) {
    file_close((int16_t)n);
    if (nidx > 0) file_close((int16_t)(n + 1));
    dr.open = false;
    if (nidx > 0) e.records[n + 1].open = false;
    def.used_file_number = -1;
    // isam_file names the index file number whose definition failed.
    isam_file = at;
    return isam_error = code;
  }
  // The list of index numbers is ended by -1 after the last one.
  dr.indexes[nidx] = -1;
  return 0;
}

int16_t isam_close_set(FileSetDef& def) {
  Engine& e = isam_engine;
  int16_t n = def.used_file_number;
  isam_file = n;
  if (!e.initialised) {
    file_error = ISAM_NOT_INITIALISED;
    return isam_error = ISAM_NOT_INITIALISED;
  }
  // The index host is closed only when the data file closed without error.
  if (file_close(n) == 0) {
    e.records[n].open = false;
    e.records[n].current_pos = 0;
    if (!def.indexes.empty() && file_close((int16_t)(n + 1)) == 0) e.records[n + 1].open = false;
  }
  // A prefix set on one of this set's indexes (n+1..n+nidx) would point at freed entries, so it is
  // dropped.
  if (e.set_keyno > n && e.set_keyno <= n + (int)def.indexes.size()) e.set_keyno = -1;
  return isam_error = file_error;
}

int16_t isam_close_all() {
  Engine& e = isam_engine;
  if (!e.initialised) return 0;
  // a record not ended is not whole: it goes; the open group reaches the
  // files while they are all open
  isam_record_abandon();
  // The pager's group is ended while every file is still open. Only the first error is kept, with
  // its file number.
  int16_t code = pager_end(e.pager) ? 0 : ISAM_SHORT_WRITE, which = 0;
  for (int i = 0; i < e.file_count; i++) {
    if (!e.records[i].open) continue;
    if (file_close((int16_t)i) == 0) {
      e.records[i].open = false;
      e.records[i].current_pos = 0;
    } else if (code == 0) {
      code = file_error;
      which = (int16_t)i;
    }
  }
  // entries still open without a record-level flag (should not happen)
  for (int i = 0; i < e.file_count; i++)
    if (e.files[i].state != FileState::free_entry && e.files[i].header.member_number == 0) {
      if (e.files[i].state == FileState::open) pager_close(e.pager, (int16_t)i);
      e.files[i].state = FileState::free_entry;
    }
  release_memory();
  isam_error = code;
  isam_file = which;
  return code;
}

// Returns old + 1, the first byte of the new space, because logical_end is the last byte in use:
// with logical_end 127 and size 64, logical_end becomes 191 and 128 is returned.
uint32_t file_extend(FileControl* host, uint32_t size) {
  FileHeader& h = host->header;
  if (file_read_only(host)) {
    file_error = ISAM_READ_ONLY;
    return 0;
  }
  uint32_t old = h.logical_end;
  uint64_t wanted = (uint64_t)old + size;
  if (wanted > 0xFFFFFFFFull) {
    file_error = ISAM_FILE_TOO_LARGE;
    return 0;
  }
  h.logical_end = (uint32_t)wanted;
  // Growth inside the space already claimed needs no write.
  if (h.logical_end <= h.physical_end) return old + 1;
  // A request at least as large as an extension step sets the physical end to the new logical end,
  // with no pre-fill.
  if (h.extension_size <= size) {
    h.physical_end = h.logical_end;
    return old + 1;
  }
  uint32_t previous = h.physical_end;
  // The first step reaches extension_size - 1, and later ones add extension_size: with steps of
  // 1024, a physical end of 1023 and a new logical end of 1100, the physical end becomes 2047 and
  // bytes 1024..2047 are pre-filled in two 512-byte writes.
  uint64_t grown = previous < (uint32_t)(h.extension_size - 1) ? (uint64_t)h.extension_size - 1
                                                                 : (uint64_t)previous + h.extension_size;
  if (grown > 0xFFFFFFFEull) grown = h.logical_end;
  h.physical_end = (uint32_t)grown;
  // If the step still falls short of the logical end, the ends are made equal without pre-fill.
  if (h.physical_end < h.logical_end) {
    h.physical_end = h.logical_end;
    return old + 1;
  }
  // pre-fill the new extension with 0xFF
  static const uint8_t fill[512] = {
#define FF8 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF
#define FF64 FF8, FF8, FF8, FF8, FF8, FF8, FF8, FF8
      FF64, FF64, FF64, FF64, FF64, FF64, FF64, FF64
#undef FF64
#undef FF8
  };
  uint32_t at = previous + 1;
  uint32_t left = h.physical_end - previous;
  while (left > 0) {
    uint32_t n = left > sizeof fill ? (uint32_t)sizeof fill : left;
    if (!file_write(host, at, fill, n)) {
      // the disk refused the new space: the header must not claim it
      h.logical_end = old;
      h.physical_end = previous;
      return 0;
    }
    at += n;
    left -= n;
  }
  return old + 1;
}
