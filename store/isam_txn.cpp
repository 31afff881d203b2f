// The engine's record scope over the pager: what a record may change in the
// engine's memory (its cursors) is remembered at the record's first update;
// when the record fails, the pager drops its pages and the engine rereads
// the rest of its state (file headers, nodes) through the pager, as it is
// without the record.
#include "store/isam_txn.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "store/isam_control.h"
#include "store/isam_format.h"
#include "store/pager.h"

namespace {

// The cursors of one file number.
struct Cursor {
  uint32_t key_leaf;
  int16_t key_entry;
  uint32_t current_pos;
  const uint8_t* image;
  uint32_t image_length;
  int16_t found_keyno;
  uint8_t found_key[KEY_BUFFER];
};

struct RecordScope {
  bool open = false;
  bool own = false;    // opened by a lone update, closed as it returns
  bool saved = false;  // cursors remembered
  bool failed = false;
  std::vector<Cursor> cursors;
  int16_t set_keyno = -1;
  int16_t set_prefix = 0;
  uint8_t set_key[KEY_BUFFER] = {};
};

RecordScope& scope() {
  static RecordScope* s = new RecordScope;
  return *s;
}

void save_cursors() {
  Engine& e = isam_engine;
  RecordScope& s = scope();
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
  const RecordScope& s = scope();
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
    if (!pager_read((int16_t)i, 0, raw, ISAM_HEADER_SIZE * (uint32_t)count)) continue;
    for (int m = 0; m < count; m++) {
      FileHeader& h = e.files[i + m].header;
      uint16_t mode = h.file_mode;
      header_decode(raw + ISAM_HEADER_SIZE * m, h);
      h.file_mode = mode;
    }
  }
  if (scope().saved) restore_cursors();
}

void close_scope() {
  RecordScope& s = scope();
  s.open = false;
  s.own = false;
  s.saved = false;
  s.failed = false;
}

// The pager dropped the open record on its own (a commit or a file closed
// in its middle): the record is gone.
void record_dropped() {
  if (!scope().open) return;
  reload_engine();
  close_scope();
}

}  // namespace

int16_t isam_journal_begin(const std::string& dir) {
  if (!pager_begin(dir)) return file_error = ISAM_CANNOT_OPEN;
  pager_on_record_dropped(record_dropped);
  close_scope();
  return 0;
}

void isam_group_limits(int records, int milliseconds) { pager_group_limits(records, milliseconds); }

bool isam_journaled() { return pager_active(); }

void isam_record_begin() {
  if (!pager_active()) return;
  pager_record_begin();  // keeps a record still open
  RecordScope& s = scope();
  s.open = true;
  s.own = false;
  s.saved = false;
  s.failed = false;
}

int isam_record_end() {
  RecordScope& s = scope();
  if (!pager_active() || !s.open) return 0;
  if (s.failed) {
    pager_record_abandon();
    reload_engine();
    close_scope();
    return 1;
  }
  pager_record_keep(true);
  close_scope();
  if (pager_group_full() && !pager_commit()) return -1;
  return 0;
}

int isam_commit() { return pager_commit() ? 0 : -1; }

const std::string& isam_commit_error() { return pager_error(); }

bool isam_commit_kept() { return pager_commit_kept(); }

int isam_group_records() { return pager_group_records(); }

void record_update_begin() {
  if (!pager_active()) return;
  RecordScope& s = scope();
  if (!s.open) {
    pager_record_begin();
    s.open = true;
    s.own = true;
  }
  if (!s.saved) save_cursors();
}

void record_update_end(bool failed) {
  RecordScope& s = scope();
  if (!pager_active() || !s.open) return;
  if (failed) {
    s.failed = true;
    pager_record_drop();
    reload_engine();
  }
  if (s.own) {
    if (failed)
      pager_record_abandon();
    else
      pager_record_keep(false);  // a lone update is no record of the group
    close_scope();
  }
}
