// Record-level reads: keyed reads, the prefix set and the walk over a data
// file in physical order.
#include <cstring>
#include <vector>

#include "store/isam_control.h"
#include "store/isam_keys.h"
#include "store/isam_records.h"
#include "store/isam_search.h"

namespace {

// Records the code and file in the globals and returns the code, so callers can return fail(...)
// directly.
int16_t fail(int16_t code, int16_t file) {
  isam_error = code;
  isam_file = file;
  return code;
}

// A record entry is an index when it names a data file; a data file's own entry has a negative
// datno.
bool is_index(int16_t keyno) { return isam_engine.records[keyno].datno >= 0; }

// A data file is member 0 of a fixed or variable file and is not an index. First, last, next and
// prev on it walk in physical order.
bool is_data_file(const FileControl* f) {
  return f->header.member_number == 0 &&
         (f->header.file_type == FILE_TYPE_FIXED || f->header.file_type == FILE_TYPE_VARIABLE) &&
         !is_index(f->file_number);
}

// Reads the fixed part of the record at pos into a buffer of
// buffer_length bytes and makes it current; found is the index entry's key
// that led there (null for a walk in physical order).
int16_t read_found(int16_t keyno, uint32_t pos, void* buffer, uint16_t buffer_length,
                   const uint8_t* found = nullptr) {
  // Position 0 means the search found nothing. An earlier file_error is kept; otherwise the code
  // is 101.
  if (pos == 0) return fail(file_error != 0 ? file_error : 101, keyno);
  int16_t datno = is_index(keyno) ? isam_engine.records[keyno].datno : keyno;
  FileControl* d = file_lookup(datno);
  if (!d) return fail(file_error, datno);
  if (pos > d->header.logical_end) return fail(file_error = ISAM_PAST_END, datno);
  if (!buffer) return fail(file_error = ISAM_NO_BUFFER, datno);
  RecordControl& dr = isam_engine.records[datno];
  // A length of ISAM_FIXED_PART means the data file's defined length; a room of 0 skips the size
  // check.
  uint32_t room = buffer_length != ISAM_FIXED_PART ? buffer_length : dr.defined_length;
  if (room != 0 && d->header.record_length > room) return fail(file_error = ISAM_BUFFER_TOO_SMALL, datno);
  if (!file_read(d, pos, buffer, 0)) return fail(file_error, datno);
  // In a fixed file, a first byte of 0xFF marks a deleted record; sequential steps over such
  // records in the same way.
  if (d->header.file_type == FILE_TYPE_FIXED && ((const uint8_t*)buffer)[0] == 0xFF) return fail(ISAM_RECORD_DELETED, datno);
  // On success the record becomes current. image points at the caller's buffer with length 0, so
  // key_build treats the extent as unknown. The found key is kept so next_prev can tell a changed
  // image from the entry that led here.
  dr.current_pos = pos;
  dr.image = (const uint8_t*)buffer;
  dr.image_length = 0;
  dr.found_keyno = found ? keyno : (int16_t)-1;
  if (found) memcpy(dr.found_key, found, isam_engine.files[keyno].header.key_length);
  isam_error = 0;
  isam_file = 0;
  return 0;
}

// The key of index keyno built from the record at pos as it is on the
// disk; its length, or -1 when the record cannot be read.
int disk_record_key(int16_t keyno, FileControl* d, uint32_t pos, uint8_t* out) {
  uint32_t length = d->header.record_length;
  // A variable record's length is the used count of its active piece. Reads shorter than the fixed
  // part are refused, so key_build sees at least record_length bytes.
  if (d->header.file_type == FILE_TYPE_VARIABLE) {
    VarHeader vh;
    if (!piece_header_read(d, pos, vh) || vh.marker != PIECE_ACTIVE) return -1;
    length = vh.used;
  }
  if (length < d->header.record_length || length == 0) return -1;
  std::vector<uint8_t> record(length);
  if (!file_read(d, pos, record.data(), length)) return -1;
  return key_build(keyno, record.data(), length, pos, out);
}

// Looks an index up for a record-level read.
FileControl* index_lookup(int16_t keyno) {
  isam_error = 0;
  isam_file = 0;
  file_error = 0;
  // An abort request fails every record-level read before any lookup.
  if (isam_abort_requested()) {
    fail(file_error = ISAM_ABORTED, keyno);
    return nullptr;
  }
  FileControl* m = file_lookup(keyno);
  if (!m) {
    fail(file_error, keyno);
    return nullptr;
  }
  return m;
}

enum Step { STEP_FIRST, STEP_LAST, STEP_NEXT, STEP_PREV };

uint32_t first_fixed_record(const FileHeader& h) {
  // The first record starts at 128 rounded up to a multiple of record_length: 50 gives 150, 128
  // gives 128, 200 gives 200.
  uint32_t rl = h.record_length;
  return (128 + rl - 1) / rl * rl;
}

// Walk over a data file in physical order.
int16_t sequential(FileControl* d, Step step, void* buffer, uint16_t buffer_length) {
  int16_t datno = d->file_number;
  const FileHeader& h = d->header;
  RecordControl& dr = isam_engine.records[datno];
  bool fixed = h.file_type == FILE_TYPE_FIXED;
  if (fixed && h.record_length == 0) return fail(ISAM_NO_KEY, datno);
  // Backward steps need fixed-length records, because a piece's start is found only by adding
  // sizes from the one before. Next and prev also need a current record.
  if (!fixed && (step == STEP_LAST || step == STEP_PREV)) return fail(file_error = ISAM_WRONG_FILE_TYPE, datno);
  if ((step == STEP_NEXT || step == STEP_PREV) && dr.current_pos == 0) return fail(ISAM_NO_CURRENT, datno);
  uint32_t pos = 0;
  int16_t code = 0;
  if (fixed) {
    uint32_t first = first_fixed_record(h);
    int64_t p;
    switch (step) {
      case STEP_FIRST: p = first; break;
      // The last record ends at logical_end, the last byte in use: logical_end 449 with length 50
      // gives 400.
      case STEP_LAST: p = (int64_t)h.logical_end - h.record_length + 1; break;
      case STEP_NEXT: p = (int64_t)dr.current_pos + h.record_length; break;
      default: p = (int64_t)dr.current_pos - h.record_length; break;
    }
    int dir = (step == STEP_FIRST || step == STEP_NEXT) ? 1 : -1;
    // Deleted records are stepped over in the walk's direction until a live record or either end
    // is reached.
    for (;;) {
      if (p < (int64_t)first) {
        code = ISAM_START_OF_FILE;
        break;
      }
      if (p > (int64_t)h.logical_end) {
        code = ISAM_PAST_END;
        break;
      }
      uint8_t b;
      if (!file_read(d, (uint32_t)p, &b, 1)) {
        code = file_error;
        break;
      }
      if (b != 0xFF) {
        pos = (uint32_t)p;
        break;
      }
      p += dir * (int64_t)h.record_length;
    }
  } else {
    uint64_t p;
    if (step == STEP_FIRST) {
      // The first record position is node_size + VAR_HEADER_SIZE, past the header area and the
      // first piece header. Later steps add the current piece's allocated size and the next piece
      // header.
      p = (uint64_t)h.node_size + VAR_HEADER_SIZE;
    } else {
      VarHeader vh;
      if (!piece_header_read(d, dr.current_pos, vh)) return fail(file_error, datno);
      p = (uint64_t)dr.current_pos + vh.allocated + VAR_HEADER_SIZE;
    }
    for (;;) {
      // A piece beginning past the last byte in use ends the walk; the 64-bit sum is also kept
      // within 32 bits.
      if (p > 0xFFFFFFFFull || p - 1 > h.logical_end) {
        code = ISAM_PAST_END;
        break;
      }
      VarHeader vh;
      if (!piece_header_read(d, (uint32_t)p, vh)) {
        // A bad marker met during the walk is reported as ISAM_NOT_ACTIVE.
        code = file_error == ISAM_BAD_PIECE_MARKER ? (int16_t)ISAM_NOT_ACTIVE : file_error;
        break;
      }
      // Free and node pieces are skipped. Abort is checked between pieces, since one walk can
      // cross many of them.
      if (vh.marker == PIECE_ACTIVE) {
        pos = (uint32_t)p;
        break;
      }
      if (isam_abort_requested()) {
        code = ISAM_ABORTED;
        break;
      }
      p += (uint64_t)vh.allocated + VAR_HEADER_SIZE;
    }
  }
  // Running off either end, or a short read, is reported as ISAM_NO_KEY, with the reason kept in
  // file_error.
  if (code == ISAM_START_OF_FILE || code == ISAM_PAST_END || code == ISAM_SHORT_READ) {
    file_error = code;
    return fail(ISAM_NO_KEY, datno);
  }
  if (code != 0) {
    file_error = code;
    return fail(code, datno);
  }
  file_error = 0;
  return read_found(datno, pos, buffer, buffer_length);
}

int16_t first_last(int16_t keyno, void* buffer, uint16_t buffer_length, Step step) {
  FileControl* m = index_lookup(keyno);
  if (!m) return isam_error;
  if (is_data_file(m)) return sequential(m, step, buffer, buffer_length);
  if (!is_index(keyno)) return fail(file_error = ISAM_WRONG_FILE_TYPE, keyno);
  uint8_t out[KEY_BUFFER];
  uint32_t pos = step == STEP_FIRST ? idx_first(keyno, out) : idx_last(keyno, out);
  return read_found(keyno, pos, buffer, buffer_length, out);
}

int16_t next_prev(int16_t keyno, void* buffer, uint16_t buffer_length, Step step) {
  FileControl* m = index_lookup(keyno);
  if (!m) return isam_error;
  if (is_data_file(m)) return sequential(m, step, buffer, buffer_length);
  if (!is_index(keyno)) return fail(file_error = ISAM_WRONG_FILE_TYPE, keyno);
  int16_t datno = isam_engine.records[keyno].datno;
  RecordControl& dr = isam_engine.records[datno];
  // The step needs a current record and its image, which read_found or isam_set_current_image
  // provide.
  if (dr.current_pos == 0 || !dr.image) return fail(ISAM_NO_CURRENT, datno);
  uint8_t key[KEY_BUFFER], out[KEY_BUFFER];
  // The key is rebuilt from the image rather than taken from found_key, so changed key fields take
  // effect unless the check below refuses.
  int len = key_build(keyno, dr.image, dr.image_length, dr.current_pos, key);
  if (len < 0) return fail(file_error, keyno);
  if (len == 0) return fail(ISAM_NO_KEY, keyno);
  const FileHeader& mh = m->header;
  // A key rebuilt from the image that differs from the entry that
  // delivered the record is the caller's change, unless the record on the
  // disk differs from its entry too: then the walk would find that entry
  // again and again.
  if (dr.found_keyno == keyno && key_compare(mh.key_type, mh.key_length, key, dr.found_key) != 0) {
    uint8_t disk[KEY_BUFFER];
    FileControl* d = file_lookup(datno);
    if (!d) return fail(file_error, datno);
    int dlen = disk_record_key(keyno, d, dr.current_pos, disk);
    if (dlen > 0 && key_compare(mh.key_type, mh.key_length, disk, dr.found_key) != 0)
      return fail(file_error = ISAM_ENTRY_DIFFERS, keyno);
  }
  uint32_t pos = step == STEP_NEXT ? idx_find_gt(keyno, key, out) : idx_find_lt(keyno, key, out);
  // a tree out of order could lead back: every step must move on
  int order = key_compare(mh.key_type, mh.key_length, out, key);
  // A pos of 0 (no more entries) skips the check. Otherwise the found key must lie strictly beyond
  // the start key in the step's direction.
  if (pos != 0 && (step == STEP_NEXT ? order <= 0 : order >= 0)) return fail(file_error = ISAM_ENTRY_DIFFERS, keyno);
  return read_found(keyno, pos, buffer, buffer_length, out);
}

typedef uint32_t (*KeyFind)(int16_t, const uint8_t*, uint8_t*);

int16_t keyed(int16_t keyno, const void* key, void* buffer, uint16_t buffer_length, KeyFind find) {
  FileControl* m = index_lookup(keyno);
  if (!m) return isam_error;
  if (!is_index(keyno)) return fail(file_error = ISAM_WRONG_FILE_TYPE, keyno);
  if (!key) return fail(file_error = ISAM_NO_BUFFER, keyno);
  // The caller's key is copied for key_length bytes into a zero-filled buffer.
  uint8_t k[KEY_BUFFER] = {}, out[KEY_BUFFER];
  memcpy(k, key, m->header.key_length);
  uint32_t pos = find(keyno, k, out);
  return read_found(keyno, pos, buffer, buffer_length, out);
}

uint32_t find_eq(int16_t keyno, const uint8_t* key, uint8_t* out) {
  uint32_t pos = idx_find_eq(keyno, key);
  // idx_find_eq returns no key, so the searched key itself is recorded as the found key.
  memcpy(out, key, isam_engine.files[keyno].header.key_length);
  return pos;
}

// Reads the set's hit (pos, found key) or ends the set; after a step the
// key found must lie beyond the one before.
int16_t set_hit(int16_t keyno, uint32_t pos, const uint8_t* found, void* buffer, uint16_t buffer_length,
                bool step) {
  Engine& e = isam_engine;
  // Reaching the end of the index closes the set and lets read_found report the end.
  if (pos == 0) {
    e.set_keyno = -1;
    return read_found(keyno, 0, buffer, buffer_length);
  }
  int p = e.set_prefix;
  // Only the first set_prefix bytes must match; a prefix of 0 matches every key.
  if (memcmp(found, e.set_key, (size_t)p) != 0) {
    e.set_keyno = -1;
    return fail(ISAM_NO_KEY, keyno);
  }
  const FileHeader& mh = isam_engine.files[keyno].header;
  if (step && key_compare(mh.key_type, mh.key_length, found, e.set_key) <= 0) {
    e.set_keyno = -1;
    return fail(file_error = ISAM_ENTRY_DIFFERS, keyno);
  }
  e.set_keyno = keyno;
  // set_key now holds the whole found key, so the next step searches strictly past it.
  memcpy(e.set_key, found, mh.key_length);
  return read_found(keyno, pos, buffer, buffer_length, found);
}

}  // namespace

int16_t isam_get_eq(int16_t keyno, const void* key, void* buffer, uint16_t buffer_length) {
  return keyed(keyno, key, buffer, buffer_length, find_eq);
}

int16_t isam_get_ge(int16_t keyno, const void* key, void* buffer, uint16_t buffer_length) {
  return keyed(keyno, key, buffer, buffer_length, idx_find_ge);
}

int16_t isam_get_le(int16_t keyno, const void* key, void* buffer, uint16_t buffer_length) {
  return keyed(keyno, key, buffer, buffer_length, idx_find_le);
}

int16_t isam_first(int16_t keyno, void* buffer, uint16_t buffer_length) {
  return first_last(keyno, buffer, buffer_length, STEP_FIRST);
}

int16_t isam_last(int16_t keyno, void* buffer, uint16_t buffer_length) {
  return first_last(keyno, buffer, buffer_length, STEP_LAST);
}

int16_t isam_next(int16_t keyno, void* buffer, uint16_t buffer_length) {
  return next_prev(keyno, buffer, buffer_length, STEP_NEXT);
}

int16_t isam_prev(int16_t keyno, void* buffer, uint16_t buffer_length) {
  return next_prev(keyno, buffer, buffer_length, STEP_PREV);
}

int16_t isam_first_in_set(int16_t keyno, const void* key, void* buffer, int16_t prefix_length,
                          uint16_t buffer_length) {
  Engine& e = isam_engine;
  // Any open set is closed first, but only once the engine is set up.
  if (e.initialised) e.set_keyno = -1;
  FileControl* m = index_lookup(keyno);
  if (!m) return isam_error;
  if (!is_index(keyno)) return fail(file_error = ISAM_WRONG_FILE_TYPE, keyno);
  uint8_t kt = (uint8_t)(m->header.key_type & ~KEY_IGNORED_BIT);
  // Key types 1, 2 and 3 refuse sets. The prefix is clamped to 0..key_length and the rest of
  // set_key is zeros, so the ge search starts at the first key with that prefix.
  if (kt == 1 || kt == 2 || kt == 3) return fail(ISAM_SET_KEY_TYPE, keyno);
  if (!key) return fail(file_error = ISAM_NO_BUFFER, keyno);
  int kl = m->header.key_length;
  int p = prefix_length < 0 ? 0 : (prefix_length < kl ? prefix_length : kl);
  memset(e.set_key, 0, sizeof e.set_key);
  memcpy(e.set_key, key, (size_t)p);
  e.set_prefix = (int16_t)p;
  uint8_t found[KEY_BUFFER];
  uint32_t pos = idx_find_ge(keyno, e.set_key, found);
  return set_hit(keyno, pos, found, buffer, buffer_length, false);
}

int16_t isam_next_in_set(int16_t keyno, void* buffer, uint16_t buffer_length) {
  Engine& e = isam_engine;
  FileControl* m = index_lookup(keyno);
  if (!m) return isam_error;
  // Only the index of the open set may step it.
  if (e.set_keyno != keyno) return fail(ISAM_OTHER_SET_INDEX, keyno);
  uint8_t found[KEY_BUFFER];
  uint32_t pos = idx_find_gt(keyno, e.set_key, found);
  return set_hit(keyno, pos, found, buffer, buffer_length, true);
}

int16_t isam_set_current_image(int16_t datno, void* buffer) {
  isam_error = 0;
  isam_file = 0;
  FileControl* d = file_lookup(datno);
  if (!d) return fail(file_error, datno);
  RecordControl& dr = isam_engine.records[datno];
  dr.image = (const uint8_t*)buffer;
  // An extent of 0 leaves key_build bounded only by the strings in the image.
  dr.image_length = 0;
  return 0;
}

uint32_t isam_current_position(int16_t datno) {
  const Engine& e = isam_engine;
  // Returns 0 for an engine that is not set up or a number outside the file table, and sets no
  // error.
  if (!e.initialised || datno < 0 || datno >= e.file_count) return 0;
  return e.records[datno].current_pos;
}
