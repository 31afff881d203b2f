// The engine's record scope over its pager: what a record may change in the
// engine's memory (its cursors) is remembered at the record's first update;
// when the record fails, the pager drops its pages and the engine rereads
// the rest of its state (file headers, nodes) through the pager, as it is
// without the record. The engine owns the scope: the pager never ends it.
#include "store/isam_txn.h"

#include <algorithm>
#include <cstring>

#include "store/isam_control.h"
#include "store/isam_format.h"

namespace {

void save_cursors() {
  Engine& e = isam_engine;
  RecordScope& s = e.scope;
  size_t n = e.initialised ? (size_t)e.file_count : 0;
  s.cursors.resize(n);
  for (size_t i = 0; i < n; i++) {
    const FileControl& f = e.files[i];
    const RecordControl& r = e.records[i];
    Cursor& c = s.cursors[i];
    c.key_leaf = f.key_leaf;
    c.key_entry = f.key_entry;
    c.current_pos = r.current_pos;
    c.image = r.image;
    c.image_length = r.image_length;
    c.found_keyno = r.found_keyno;
    memcpy(c.found_key, r.found_key, sizeof c.found_key);
  }
  s.set_keyno = e.set_keyno;
  s.set_prefix = e.set_prefix;
  memcpy(s.set_key, e.set_key, sizeof s.set_key);
  s.saved = true;
}

void restore_cursors() {
  Engine& e = isam_engine;
  const RecordScope& s = e.scope;
  size_t n = std::min(s.cursors.size(), (size_t)e.file_count);
  for (size_t i = 0; i < n; i++) {
    FileControl& f = e.files[i];
    if (f.state == FileState::free_entry) continue;
    RecordControl& r = e.records[i];
    const Cursor& c = s.cursors[i];
    f.key_leaf = c.key_leaf;
    f.key_entry = c.key_entry;
    r.current_pos = c.current_pos;
    r.image = c.image;
    r.image_length = c.image_length;
    r.found_keyno = c.found_keyno;
    memcpy(r.found_key, c.found_key, sizeof r.found_key);
  }
  e.set_keyno = s.set_keyno;
  e.set_prefix = s.set_prefix;
  memcpy(e.set_key, s.set_key, sizeof s.set_key);
}

// Rereads through the pager what the engine keeps of the files: the node
// pool is emptied and each open file's headers are decoded again (the mode
// the file was opened with is the engine's own and stays).
void reload_engine() {
  Engine& e = isam_engine;
  if (!e.initialised) return;
  for (int i = 0; i < e.buffer_count; i++) node_buffer_clear(e.pool[i]);
  for (int i = 0; i < e.file_count; i++) {
    FileControl& f = e.files[i];
    if (f.state != FileState::open || f.header.member_number != 0) continue;
    int count = f.header.member_count + 1;
    if (i + count > e.file_count) continue;
    uint8_t raw[ISAM_HEADER_SIZE * (MAX_MEMBERS + 1)];
    if (!pager_read(e.pager, (int16_t)i, 0, raw, ISAM_HEADER_SIZE * (uint32_t)count)) continue;
    for (int m = 0; m < count; m++) {
      FileHeader& h = e.files[i + m].header;
      uint16_t mode = h.file_mode;
      header_decode(raw + ISAM_HEADER_SIZE * m, h);
      h.file_mode = mode;
    }
  }
  if (e.scope.saved) restore_cursors();
}

void close_scope() {
  RecordScope& s = isam_engine.scope;
  s.open = false;
  s.own = false;
  s.saved = false;
  s.failed = false;
}

// Drops the open record's pages and reads the engine's state again.
void abandon_scope() {
  pager_record_abandon(isam_engine.pager);
  reload_engine();
  close_scope();
}

// Keeps the open record's pages; when writing them to the files fails
// (without a journal), reads the engine's state again from the files.
bool keep_scope(bool counted) {
  bool ok = pager_record_keep(isam_engine.pager, counted);
  if (!ok) reload_engine();
  close_scope();
  return ok;
}

}  // namespace

bool isam_pager_options(const PagerOptions& options) {
  Engine& e = isam_engine;
  if (e.scope.open || pager_active(e.pager)) return false;
  for (int i = 0; e.initialised && i < e.file_count; i++)
    if (e.files[i].state != FileState::free_entry) return false;
  e.pager = Pager(options);
  return true;
}

int16_t isam_journal_begin(const std::string& dir) {
  if (isam_engine.scope.open) isam_record_abandon();
  if (!pager_begin(isam_engine.pager, dir)) return file_error = ISAM_CANNOT_OPEN;
  return 0;
}

void isam_group_limits(int records, int milliseconds) {
  PagerOptions& o = isam_engine.pager.options;
  if (records > 0) o.group_records = records;
  if (milliseconds > 0) o.group_milliseconds = milliseconds;
}

bool isam_journaled() { return pager_active(isam_engine.pager); }

void isam_record_begin() {
  RecordScope& s = isam_engine.scope;
  if (s.open) isam_record_end();
  pager_record_begin(isam_engine.pager);
  s.open = true;
  s.own = false;
  s.saved = false;
  s.failed = false;
}

int isam_record_end() {
  Engine& e = isam_engine;
  RecordScope& s = e.scope;
  if (!s.open) return 0;
  if (s.failed) {
    abandon_scope();
    return 1;
  }
  if (!keep_scope(true)) return 1;
  if (pager_active(e.pager) && pager_group_full(e.pager) && !pager_commit(e.pager)) return -1;
  return 0;
}

void isam_record_abandon() {
  if (isam_engine.scope.open) abandon_scope();
}

int isam_commit() {
  isam_record_abandon();
  return pager_commit(isam_engine.pager) ? 0 : -1;
}

std::string isam_commit_error() { return pager_error(isam_engine.pager); }

bool isam_commit_kept() { return pager_commit_kept(isam_engine.pager); }

int isam_group_records() { return pager_group_records(isam_engine.pager); }

void record_update_begin() {
  RecordScope& s = isam_engine.scope;
  if (!s.open) {
    pager_record_begin(isam_engine.pager);
    s.open = true;
    s.own = true;
  }
  if (!s.saved) save_cursors();
}

int16_t record_update_end(int16_t result) {
  Engine& e = isam_engine;
  RecordScope& s = e.scope;
  if (!s.open) return result;
  if (result != 0) {
    s.failed = true;
    pager_record_drop(e.pager);
    reload_engine();
  }
  if (!s.own) return result;
  if (result != 0) {
    abandon_scope();
    return result;
  }
  // a lone update is no record of the group
  int16_t datno = isam_file;
  if (keep_scope(false)) return 0;
  file_error = ISAM_SHORT_WRITE;
  isam_error = ISAM_SHORT_WRITE;
  int16_t failed = pager_failed_file(e.pager);
  isam_file = failed >= 0 ? failed : datno;
  return isam_error;
}
