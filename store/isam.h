// Public interface of the ISAM engine: keyed record files made of a data
// file NAME.DAT and an index file NAME.IDX holding one B-tree per index.
// Every operation leaves its outcome in the globals below and returns
// isam_error (record level) or file_error (low level); 0 is success.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "store/isam_codes.h"

// One piece of a key: bytes taken from a record (mode: 0 as stored,
// 1 reversed, 2 upper-cased, 3 serial-number field, 4/5 a string of the
// variable part, 8/9 reversed with sign flip; flag 0x10 complements).
struct SegmentDef {
  int16_t offset;  // offset in the record (mode 4/5: strings to skip); -1 ends the list
  int16_t length;
  int16_t mode;
};

// One index of a file set.
struct IndexDef {
  int16_t key_length;   // including the 4-byte position suffix of a duplicate index
  int16_t key_type;     // 0 plain, 4/8/12 compressed, 1 compared backwards (the file's value rules)
  int16_t duplicates;   // 1: equal key values allowed, record position appended
  int16_t null_key;     // 1: a record whose key bytes all equal empty_char gets no key
  int16_t empty_char;
  std::vector<SegmentDef> segments;  // at most 5
  std::string name;
};

// A data file with its index file, as handed to isam_open_set.
struct FileSetDef {
  std::string base_name;           // path without extension; cut to 64 characters
  int16_t data_file_number = -1;   // wanted data file number, -1 = first free run
  int16_t used_file_number = -1;   // set by isam_open_set, -1 after a failure
  uint16_t record_length = 0;      // fixed part (used when creating)
  uint16_t data_extension_size = 0;
  int16_t data_file_mode = 0;      // ISAM_MODE_* bits
  uint16_t index_extension_size = 0;
  int16_t index_file_mode = 0;
  std::vector<IndexDef> indexes;   // index i gets file number data + 1 + i
  std::string first_field;
  std::string last_field;
};

// File mode bits.
enum : int16_t {
  ISAM_MODE_KEPT_OPEN = 2,   // exempt from the open-handle limit
  ISAM_MODE_VARIABLE = 4,    // variable-length records
  ISAM_MODE_READ_ONLY = 8,   // opened for reading only; every write answers 54
};

// Buffer length of the record-level reads meaning "a buffer made for the
// fixed part the set definition names".
constexpr uint16_t ISAM_FIXED_PART = 0;

// Outcome of the last operation: low-level code, record-level code and the
// file number the record-level code concerns.
extern int16_t isam_error;
extern int16_t isam_file;
extern int16_t file_error;

// Starts the engine with buffer_count node buffers, file_count file numbers
// and nodes of up to 128 * node_sectors bytes.
int16_t isam_init(int16_t buffer_count, int16_t file_count, int16_t node_sectors);

// Opens an existing data file and its index file; sets def.used_file_number.
int16_t isam_open_set(FileSetDef& def);

// Closes the set opened through def.
int16_t isam_close_set(FileSetDef& def);

// Closes every open file and releases the engine (0 when not initialised).
int16_t isam_close_all();

// The record-level reads fill buffer with the fixed part of the record; a
// fixed part longer than buffer_length (ISAM_FIXED_PART: the definition's
// record length) is refused with 153 and nothing is read.

// Reads the fixed part of the record whose key equals key.
int16_t isam_get_eq(int16_t keyno, const void* key, void* buffer, uint16_t buffer_length = ISAM_FIXED_PART);

// Reads the fixed part of the first record whose key is >= key.
int16_t isam_get_ge(int16_t keyno, const void* key, void* buffer, uint16_t buffer_length = ISAM_FIXED_PART);

// Reads the fixed part of the last record whose key is <= key.
int16_t isam_get_le(int16_t keyno, const void* key, void* buffer, uint16_t buffer_length = ISAM_FIXED_PART);

// Reads the record with the smallest key (keyno may be a data file number:
// first record in physical order).
int16_t isam_first(int16_t keyno, void* buffer, uint16_t buffer_length = ISAM_FIXED_PART);

// Reads the record with the greatest key (data file number: last record).
int16_t isam_last(int16_t keyno, void* buffer, uint16_t buffer_length = ISAM_FIXED_PART);

// Reads the record after the current one, by the key rebuilt from the
// current image (data file number: next in physical order).
int16_t isam_next(int16_t keyno, void* buffer, uint16_t buffer_length = ISAM_FIXED_PART);

// Reads the record before the current one (data file number: previous).
int16_t isam_prev(int16_t keyno, void* buffer, uint16_t buffer_length = ISAM_FIXED_PART);

// Starts the prefix set: first record whose first prefix_length key bytes
// equal key's.
int16_t isam_first_in_set(int16_t keyno, const void* key, void* buffer, int16_t prefix_length,
                          uint16_t buffer_length = ISAM_FIXED_PART);

// Next record of the set started by isam_first_in_set on keyno (118 when none).
int16_t isam_next_in_set(int16_t keyno, void* buffer, uint16_t buffer_length = ISAM_FIXED_PART);

// Makes buffer the image of the data file's current record.
int16_t isam_set_current_image(int16_t datno, void* buffer);

// Position of the data file's current record in its file (0 when none): a
// walk tells by it that a step made progress.
uint32_t isam_current_position(int16_t datno);

// Length of the current variable-length record, 0 on error.
uint16_t isam_var_length(int16_t datno);

// Reads the whole current record into buffer (at most buffer_length bytes).
int16_t isam_read_var(int16_t datno, void* buffer, uint16_t buffer_length);

// Adds a variable-length record with all its keys; the serial number field
// of buffer is filled in when the set has one.
int16_t isam_add_var(int16_t datno, void* buffer, uint16_t length);

// Replaces the current record by buffer, changing only the keys that change.
int16_t isam_rewrite_var(int16_t datno, const void* buffer, uint16_t length);

// Deletes the current record and its keys.
int16_t isam_delete_var(int16_t datno);

// Sets the serial counter of data file datno (the last serial number handed
// out), so that the next add hands out last + 1: for a tool that makes a
// filebase whose records keep the serial numbers it is given.
int16_t isam_set_serial(int16_t datno, uint32_t last);

// Asks the engine to stop: from now on every record-level read and every
// update not yet begun fails with ISAM_ABORTED. Safe in a signal handler.
void isam_request_abort();

// True once isam_request_abort was called (until the next isam_init).
bool isam_abort_requested();
