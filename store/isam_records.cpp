/*
 * Stores records in variable-length data files as pieces, each with a header of VAR_HEADER_SIZE
 * bytes (marker, allocated, used) lying just before the position that names the piece. Free pieces
 * are keyed in a free-space index opened under the data file's own number, by size then position.
 * var_alloc takes the first free piece large enough or extends the file, var_release merges and
 * keys a piece, and var_write splits off spare space. The record-level add, delete and rewrite
 * build on these, keep each of the record's indexes in step through key_build, and set the
 * record's current position and image; the isam_ wrappers run each inside a record update scope.
 */
#include "store/isam_records.h"

#include <cstring>

#include "store/isam_keys.h"
#include "store/isam_search.h"
#include "store/isam_txn.h"
#include "store/isam_update.h"

namespace {

// Builds a free-space key: the piece's allocated size as two big-endian bytes, then its position
// as four, the rest of the buffer zero. Under byte order the size leads, so a search for the first
// key not below (length, 0) meets a piece of at least length bytes, smallest size first.
void free_key(uint8_t* key, uint16_t allocated, uint32_t pos) {
  memset(key, 0, KEY_BUFFER);
  put_be16(key, allocated);
  put_be32(key + 2, pos);
}

// The data file must be variable-length and writable; its free-space index
// must have the format's shape.
FileControl* writable_variable(int16_t datno) {
  FileControl* d = file_lookup(datno);
  if (!d) return nullptr;
  if (d->header.file_type != FILE_TYPE_VARIABLE) {
    file_error = ISAM_WRONG_FILE_TYPE;
    return nullptr;
  }
  if (file_read_only(d)) {
    file_error = ISAM_READ_ONLY;
    return nullptr;
  }
  // The data file's own key length and duplicates fields describe the free-space index kept under
  // the same number; six bytes are the size and position that free_key writes.
  if (d->header.key_length != 6 || d->header.duplicates != 1) {
    file_error = ISAM_KEY_TOO_LONG;
    return nullptr;
  }
  return d;
}

bool piece_header_write(FileControl* d, uint32_t pos, const VarHeader& vh) {
  uint8_t raw[VAR_HEADER_SIZE];
  var_header_encode(vh, raw);
  // The header occupies the VAR_HEADER_SIZE bytes just before pos, so pos must be at least that
  // large.
  return file_write(d, pos - VAR_HEADER_SIZE, raw, VAR_HEADER_SIZE);
}

// A piece header a sound file can hold at pos: its data inside the file and
// its length inside its space.
bool piece_fits(const FileControl* d, uint32_t pos, const VarHeader& vh) {
  // logical_end is taken as the offset of the last byte in use: with logical_end 999, a piece at
  // 900 may hold up to 100 bytes. The sum is widened to 64 bits so a large allocated value cannot
  // wrap.
  return (uint64_t)pos + vh.allocated <= (uint64_t)d->header.logical_end + 1 && vh.used <= vh.allocated;
}

// Reads the header of a piece an update is about to change and refuses one
// it must not touch (ISAM_PIECE_DAMAGED): a node, or a header that does
// not fit.
bool piece_for_update(FileControl* d, uint32_t pos, VarHeader& vh) {
  if (!piece_header_read(d, pos, vh)) return false;
  if (vh.marker == PIECE_NODE || !piece_fits(d, pos, vh)) {
    file_error = ISAM_PIECE_DAMAGED;
    return false;
  }
  return true;
}

bool next_serial(FileControl* d) {
  // Only the in-memory header changes; callers write it with header_write. The counter stops at
  // its top value instead of wrapping to 0.
  if (d->header.serial_number == 0xFFFFFFFFu) {
    file_error = ISAM_SERIAL_WRAPS;
    return false;
  }
  d->header.serial_number++;
  return true;
}

}  // namespace

bool piece_header_read(FileControl* d, uint32_t pos, VarHeader& vh) {
  // Position 0 names no piece and gets its own code, apart from positions too small to have a
  // header before them or lying beyond the end.
  if (pos == 0) {
    file_error = ISAM_PIECE_POSITION_ZERO;
    return false;
  }
  if (pos < VAR_HEADER_SIZE || pos - 1 > d->header.logical_end) {
    file_error = ISAM_PAST_END;
    return false;
  }
  uint8_t raw[VAR_HEADER_SIZE];
  if (!file_read(d, pos - VAR_HEADER_SIZE, raw, VAR_HEADER_SIZE)) return false;
  // The header is decoded into vh before its marker is checked, so a caller given
  // ISAM_BAD_PIECE_MARKER still holds what was read; var_release relies on this.
  var_header_decode(raw, vh);
  if (vh.marker != PIECE_ACTIVE && vh.marker != PIECE_FREE && vh.marker != PIECE_NODE) {
    file_error = ISAM_BAD_PIECE_MARKER;
    return false;
  }
  return true;
}

uint32_t var_alloc(int16_t datno, uint32_t length) {
  FileControl* d = writable_variable(datno);
  if (!d) return 0;
  uint8_t key[KEY_BUFFER], found[KEY_BUFFER];
  // Sizes over 0xFFFF cannot be keyed in two bytes; the key is clamped and the search skipped, so
  // such a length goes to the append path, which refuses it.
  free_key(key, (uint16_t)(length > 0xFFFF ? 0xFFFF : length), 0);
  uint32_t p = length > 0xFFFF ? 0 : idx_find_ge(datno, key, found);
  // idx_find_ge returns 0 both when no piece is large enough and when it fails; file_error tells
  // them apart.
  if (file_error != 0) return 0;
  if (p != 0) {
    VarHeader vh;
    if (!piece_header_read(d, p, vh)) return 0;
    if (vh.marker != PIECE_FREE) {
      file_error = ISAM_FREE_KEY_NOT_FREE;
      return 0;
    }
    // the key must describe the piece it leads to
    if (!piece_fits(d, p, vh) || vh.used != 0 || vh.allocated < length ||
        vh.allocated != be16(found)) {
      file_error = ISAM_PIECE_DAMAGED;
      return 0;
    }
    // The key leaves the index before the piece is handed out, so a later search does not find it
    // again. The piece keeps its free marker and full allocated size until var_write writes the
    // record header over it.
    if (idx_delete_key(datno, found, p) != 0) {
      file_error = ISAM_FREE_KEY_STUCK;
      return 0;
    }
    // Reuse also takes a serial number and writes the file header, as the append path does.
    if (!next_serial(d) || !header_write(d)) return 0;
    return p;
  }
  // A new piece is sized to length exactly and, with its header, must fit the 16-bit fields.
  if (length + VAR_HEADER_SIZE > 0xFFFF) {
    file_error = ISAM_RECORD_TOO_LONG;
    return 0;
  }
  if (!next_serial(d)) return 0;
  // file_extend moves these ends; they are kept so they can be put back if writing the new headers
  // fails.
  uint32_t logical_end = d->header.logical_end, physical_end = d->header.physical_end;
  uint32_t at = file_extend(d, length + VAR_HEADER_SIZE);
  if (at == 0) return 0;
  // The piece's header goes at the offset file_extend returns and its data right after it.
  p = at + VAR_HEADER_SIZE;
  // the piece header goes first: headers that claim the new space are
  // only written once it is on the disk
  if (!piece_header_write(d, p, VarHeader{PIECE_ACTIVE, (uint16_t)length, 0}) || !header_write(d)) {
    d->header.logical_end = logical_end;
    d->header.physical_end = physical_end;
    return 0;
  }
  return p;
}

int16_t var_release(int16_t datno, uint32_t pos) {
  // Cleared because the function's result is file_error itself.
  file_error = 0;
  FileControl* d = writable_variable(datno);
  if (!d) return file_error;
  VarHeader vh;
  if (!piece_for_update(d, pos, vh)) return file_error;
  // next is where the piece right after this one has its data: this piece's data end plus the next
  // header. Example: pos 1000 and allocated 200 give 1200 + VAR_HEADER_SIZE. It is computed in 64
  // bits and bounded the way piece_header_read bounds positions.
  uint64_t next = (uint64_t)pos + vh.allocated + VAR_HEADER_SIZE;
  if (next <= 0xFFFFFFFFull && next - 1 <= d->header.logical_end) {
    VarHeader nh;
    // A read that failed only on its marker has still decoded nh, whose marker is then not
    // PIECE_FREE, so the release goes on without a merge; other read failures end it.
    if (!piece_header_read(d, (uint32_t)next, nh) && file_error != ISAM_BAD_PIECE_MARKER) return file_error;
    file_error = 0;
    if (nh.marker == PIECE_FREE && !piece_fits(d, (uint32_t)next, nh)) return file_error = ISAM_PIECE_DAMAGED;
    // The neighbour is merged only if the joined size, which takes in the neighbour's header
    // bytes, still fits 16 bits; otherwise both stay separate free pieces. Example: 100 and 50
    // give 150 + VAR_HEADER_SIZE.
    if (nh.marker == PIECE_FREE && (uint32_t)vh.allocated + nh.allocated + VAR_HEADER_SIZE <= 0xFFFF) {
      uint8_t merged[KEY_BUFFER];
      free_key(merged, nh.allocated, (uint32_t)next);
      // The neighbour's own key must go first, since its piece stops existing once absorbed.
      if (idx_delete_key(datno, merged, (uint32_t)next) != 0) return file_error = ISAM_FREE_KEY_STUCK;
      vh.allocated = (uint16_t)(vh.allocated + nh.allocated + VAR_HEADER_SIZE);
    }
  }
  // the key comes first: a piece is only marked free once the free-space
  // index holds it (a failure drops the whole update's pages)
  uint8_t key[KEY_BUFFER];
  free_key(key, vh.allocated, pos);
  if (idx_add_key(datno, key, pos, 0) != 0) return file_error;
  // used is reset to 0, which var_alloc demands of any free piece it takes.
  if (!piece_header_write(d, pos, VarHeader{PIECE_FREE, vh.allocated, 0})) return file_error;
  return 0;
}

int16_t var_write(int16_t datno, uint32_t pos, const uint8_t* buffer, uint32_t length) {
  file_error = 0;
  // Checked before the file lookup so that a zero position reports its own code.
  if (pos == 0) return file_error = ISAM_PIECE_POSITION_ZERO;
  if (!buffer) return file_error = ISAM_NO_BUFFER;
  FileControl* d = writable_variable(datno);
  if (!d) return file_error;
  VarHeader vh;
  if (!piece_for_update(d, pos, vh)) return file_error;
  if (vh.allocated < length) return file_error = ISAM_PIECE_TOO_SMALL;
  uint32_t spare = vh.allocated - length;
  // The spare part is cut off only when it exceeds both a header plus the file's fixed record
  // length and 64 bytes. Example: allocated 500, length 100 and record_length 40 give spare 400;
  // it is cut when 400 exceeds 40 + VAR_HEADER_SIZE. The piece then shrinks to 100 and the rest
  // becomes a free piece of 400 - VAR_HEADER_SIZE bytes.
  bool cut = spare > (uint32_t)d->header.record_length + VAR_HEADER_SIZE && spare > 64;
  // Without a cut the piece keeps its whole allocation and only used records the length.
  VarHeader nh{PIECE_ACTIVE, cut ? (uint16_t)length : vh.allocated, (uint16_t)length};
  if (!piece_header_write(d, pos, nh)) return file_error;
  // A zero-length record writes only its header.
  if (length > 0 && !file_write(d, pos, buffer, length)) return file_error;
  if (!cut) return 0;
  // rest is where the cut-off piece's data starts, just after this record's data and the new
  // header.
  uint32_t rest = pos + length + VAR_HEADER_SIZE;
  // The free header is written first because var_release reads it back, keys it and may merge it
  // with a free piece after it.
  if (!piece_header_write(d, rest, VarHeader{PIECE_FREE, (uint16_t)(spare - VAR_HEADER_SIZE), 0})) return file_error;
  return var_release(datno, rest);
}

// ---------------------------------------------------------------------------
// Record-level updates

namespace {

bool data_file(int16_t datno, FileControl*& d) {
  d = file_lookup(datno);
  if (!d) return false;
  // Also refuses a number whose entry in the record table has a non-negative datno field.
  if (d->header.file_type != FILE_TYPE_VARIABLE || isam_engine.records[datno].datno >= 0) {
    file_error = ISAM_WRONG_FILE_TYPE;
    return false;
  }
  return true;
}

// Records the engine-level error and the file it concerns; file_error is left as it was.
int16_t fail(int16_t code, int16_t file) {
  isam_error = code;
  isam_file = file;
  return code;
}

// The updates below change the files step by step; a step that fails ends
// the update with its code, and the record's scope (isam_txn.h) drops every
// page the update wrote, so that the files and the engine are as before it.

int16_t add_var(int16_t datno, void* buffer, uint16_t length) {
  isam_error = 0;
  isam_file = 0;
  file_error = 0;
  // An abort request ends the update before anything is touched.
  if (isam_abort_requested()) return fail(file_error = ISAM_ABORTED, datno);
  FileControl* d;
  if (!data_file(datno, d)) return fail(file_error, datno);
  if (length < d->header.record_length) return fail(ISAM_RECORD_TOO_SHORT, datno);
  if (!buffer) return fail(ISAM_NO_BUFFER, datno);
  uint8_t* rec = (uint8_t*)buffer;
  uint32_t p = var_alloc(datno, length);
  if (p == 0) return fail(file_error, datno);
  // serial_offset counts from 1, with 0 meaning no serial field. The serial number that var_alloc
  // has just raised is stored little-endian in the caller's buffer, so the written record and its
  // keys carry it.
  if (d->serial_offset) put_le32(rec + d->serial_offset - 1, d->header.serial_number);
  if (var_write(datno, p, rec, length) != 0) return fail(file_error, datno);
  RecordControl& dr = isam_engine.records[datno];
  for (int i = 0; i < dr.index_count; i++) {
    int16_t k = dr.indexes[i];
    uint8_t key[KEY_BUFFER];
    // key_build gives the key length from the record and its position p: 0 when this index takes
    // no key for the record, negative on failure.
    int len = key_build(k, rec, length, p, key);
    if (len == 0) continue;
    // A failing index ends the update and is the file named in isam_file.
    if (len < 0 || idx_add_key(k, key, p, 0) != 0) return fail(file_error, k);
  }
  dr.current_pos = p;
  // The engine keeps the caller's pointer as the current image, not a copy; delete and rewrite
  // build the old keys from it.
  dr.image = rec;
  dr.image_length = length;
  dr.found_keyno = -1;
  return 0;
}

int16_t delete_var(int16_t datno) {
  isam_error = 0;
  isam_file = 0;
  file_error = 0;
  if (isam_abort_requested()) return fail(file_error = ISAM_ABORTED, datno);
  FileControl* d;
  if (!data_file(datno, d)) return fail(file_error, datno);
  RecordControl& dr = isam_engine.records[datno];
  uint32_t p = dr.current_pos;
  // Needs a current record and its image, set by a read or by an earlier add or rewrite.
  if (p == 0 || !dr.image) return fail(ISAM_NO_CURRENT, datno);
  // a read-only set is refused by the first index asked to drop a key (or,
  // without keys, by the release)
  const uint8_t* image = dr.image;
  // The keys to drop are built from the held image, not from the stored record.
  uint32_t extent = dr.image_length;
  // the piece is checked before any key goes
  VarHeader vh;
  if (!piece_header_read(d, p, vh)) return fail(file_error, datno);
  if (vh.marker == PIECE_NODE || !piece_fits(d, p, vh)) return fail(file_error = ISAM_PIECE_DAMAGED, datno);
  for (int i = 0; i < dr.index_count; i++) {
    int16_t k = dr.indexes[i];
    uint8_t key[KEY_BUFFER];
    int len = key_build(k, image, extent, p, key);
    if (len == 0) continue;
    if (len < 0 || idx_delete_key(k, key, p) != 0) return fail(file_error, k);
  }
  // The piece is released last, once no index still points at it.
  if (var_release(datno, p) != 0) return fail(file_error, datno);
  return 0;
}

int16_t rewrite_var(int16_t datno, const void* buffer, uint16_t length) {
  isam_error = 0;
  isam_file = 0;
  file_error = 0;
  if (isam_abort_requested()) return fail(file_error = ISAM_ABORTED, datno);
  FileControl* d;
  if (!data_file(datno, d)) return fail(file_error, datno);
  RecordControl& dr = isam_engine.records[datno];
  uint32_t p = dr.current_pos;
  if (p == 0 || !dr.image) return fail(ISAM_NO_CURRENT, datno);
  if (file_read_only(d)) return fail(ISAM_READ_ONLY, datno);
  if (!buffer) return fail(ISAM_NO_BUFFER, datno);
  if (length < d->header.record_length) return fail(ISAM_RECORD_TOO_SHORT, datno);
  const uint8_t* rec = (const uint8_t*)buffer;
  VarHeader vh;
  if (!piece_header_read(d, p, vh)) return fail(file_error, datno);
  // only an active record can be rewritten: a released piece belongs to
  // the free-space index
  if (vh.marker != PIECE_ACTIVE) return fail(ISAM_NOT_ACTIVE, datno);
  if (!piece_fits(d, p, vh)) return fail(file_error = ISAM_PIECE_DAMAGED, datno);
  // q is where the record ends up; it stays p when the piece already has room.
  uint32_t q = p;
  if (length > vh.allocated) {
    uint64_t next = (uint64_t)p + vh.allocated + VAR_HEADER_SIZE;
    VarHeader nh;
    bool grow = false;
    // The neighbour is tried only when it lies within the file and reads as a free piece; a failed
    // read here is not an error, and file_error is cleared below.
    if (next - 1 <= d->header.logical_end && piece_header_read(d, (uint32_t)next, nh) && nh.marker == PIECE_FREE) {
      if (!piece_fits(d, (uint32_t)next, nh) || nh.used != 0) return fail(file_error = ISAM_PIECE_DAMAGED, datno);
      uint32_t sum = (uint32_t)vh.allocated + nh.allocated + VAR_HEADER_SIZE;
      // Growth needs the joined size, including the neighbour's header, to hold the record and fit
      // 16 bits. Example: allocated 80 and a free neighbour of 60 give 140 + VAR_HEADER_SIZE,
      // enough for a 120-byte record.
      grow = sum >= length && sum <= 0xFFFF;
      if (grow) {
        // the neighbour leaves the free-space index before the piece grows
        // over it
        uint8_t key[KEY_BUFFER];
        memset(key, 0, sizeof key);
        put_be16(key, nh.allocated);
        put_be32(key + 2, (uint32_t)next);
        if (idx_delete_key(datno, key, (uint32_t)next) != 0) return fail(ISAM_FREE_KEY_STUCK, datno);
        vh.allocated = (uint16_t)sum;
        // Only allocated changes here; var_write later sets used and may cut the joined piece
        // again.
        if (!piece_header_write(d, p, vh)) return fail(file_error, datno);
      }
    }
    file_error = 0;
    if (!grow) {
      // Otherwise the record moves to a new piece from var_alloc.
      q = var_alloc(datno, length);
      if (q == 0) return fail(file_error, datno);
    }
  }
  for (int i = 0; i < dr.index_count; i++) {
    int16_t k = dr.indexes[i];
    uint8_t old_key[KEY_BUFFER], new_key[KEY_BUFFER];
    // Old keys come from the held image at position p, new ones from the new record at q.
    int old_len = key_build(k, dr.image, dr.image_length, p, old_key);
    int new_len = key_build(k, rec, length, q, new_key);
    if (old_len < 0 || new_len < 0) return fail(file_error, k);
    // A key that is unchanged and still leads to the same position is left alone.
    if (p == q && old_len == new_len && memcmp(old_key, new_key, (size_t)old_len) == 0) continue;
    if (old_len > 0 && idx_delete_key(k, old_key, p) != 0) return fail(file_error, k);
    if (new_len > 0 && idx_add_key(k, new_key, q, 0) != 0) return fail(file_error, k);
  }
  if (var_write(datno, q, rec, length) != 0) return fail(file_error, datno);
  // The old piece is released only after the record is in its new piece.
  if (q != p && var_release(datno, p) != 0) return fail(file_error, datno);
  dr.current_pos = q;
  dr.image = rec;
  dr.image_length = length;
  dr.found_keyno = -1;
  return 0;
}

}  // namespace

uint16_t isam_var_length(int16_t datno) {
  isam_error = 0;
  isam_file = 0;
  // The comma expression records the error and returns 0, so isam_error is what tells a failure
  // apart from an empty record.
  if (isam_abort_requested()) return (uint16_t)fail(file_error = ISAM_ABORTED, datno), 0;
  FileControl* d;
  if (!data_file(datno, d)) return (uint16_t)fail(file_error, datno), 0;
  uint32_t p = isam_engine.records[datno].current_pos;
  if (p == 0) return (uint16_t)fail(ISAM_NO_CURRENT, datno), 0;
  VarHeader vh;
  if (!piece_header_read(d, p, vh)) return (uint16_t)fail(file_error, datno), 0;
  if (vh.marker != PIECE_ACTIVE) return (uint16_t)fail(ISAM_NOT_ACTIVE, datno), 0;
  if (!piece_fits(d, p, vh)) return (uint16_t)fail(file_error = ISAM_PIECE_DAMAGED, datno), 0;
  // used, not allocated: the bytes the record holds.
  return vh.used;
}

int16_t isam_read_var(int16_t datno, void* buffer, uint16_t buffer_length) {
  isam_error = 0;
  isam_file = 0;
  if (isam_abort_requested()) return fail(file_error = ISAM_ABORTED, datno);
  FileControl* d;
  if (!data_file(datno, d)) return fail(file_error, datno);
  RecordControl& dr = isam_engine.records[datno];
  uint32_t p = dr.current_pos;
  if (p == 0) return fail(ISAM_NO_CURRENT, datno);
  if (!buffer) return fail(ISAM_NO_BUFFER, datno);
  VarHeader vh;
  if (!piece_header_read(d, p, vh)) return fail(file_error, datno);
  // The buffer must hold the whole record; this size check comes before the marker check.
  if (vh.used > buffer_length) return fail(ISAM_BUFFER_TOO_SMALL, datno);
  if (vh.used == 0) return fail(ISAM_EMPTY_RECORD, datno);
  if (vh.marker != PIECE_ACTIVE) return fail(ISAM_NOT_ACTIVE, datno);
  if (!piece_fits(d, p, vh)) return fail(file_error = ISAM_PIECE_DAMAGED, datno);
  if (!file_read(d, p, buffer, vh.used)) return fail(file_error, datno);
  // The read buffer becomes the current image, from which a later delete or rewrite builds the old
  // keys.
  dr.image = (const uint8_t*)buffer;
  dr.image_length = vh.used;
  return 0;
}

int16_t isam_add_var(int16_t datno, void* buffer, uint16_t length) {
  // Each update runs between record_update_begin and record_update_end, which receives the
  // update's code.
  record_update_begin();
  return record_update_end(add_var(datno, buffer, length));
}

int16_t isam_delete_var(int16_t datno) {
  record_update_begin();
  return record_update_end(delete_var(datno));
}

int16_t isam_rewrite_var(int16_t datno, const void* buffer, uint16_t length) {
  record_update_begin();
  return record_update_end(rewrite_var(datno, buffer, length));
}

int16_t isam_set_serial(int16_t datno, uint32_t last) {
  record_update_begin();
  isam_error = 0;
  isam_file = 0;
  file_error = 0;
  FileControl* d;
  int16_t rc = 0;
  if (!data_file(datno, d))
    rc = fail(file_error, datno);
  else if (file_read_only(d))
    rc = fail(file_error = ISAM_READ_ONLY, datno);
  else {
    // next_serial raises the number before use, so the next allocation gets last + 1.
    d->header.serial_number = last;
    if (!header_write(d)) rc = fail(file_error, datno);
  }
  return record_update_end(rc);
}
