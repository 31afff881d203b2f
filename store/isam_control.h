// Engine frame: the file-number table, the record-level tables, the node
// buffer pool, positioned I/O and the internal-consistency messages.
#pragma once
#include <cstdint>

#include <vector>

#include "store/isam.h"
#include "store/isam_format.h"
#include "store/pager.h"

enum : unsigned {
  MAX_INDEXES = 10,
  MAX_SEGMENTS = 5,
  NODE_SLACK = 72,     // room for one extra entry while a node overflows
  KEY_BUFFER = 72,     // key buffers: 64 key bytes and room to spare
  LIMITED_OPEN_MAX = 5,
};

enum class FileState : uint8_t { free_entry, open, closed_by_limit };

// One file number: a data file, an index file (host) or an index member.
struct FileControl {
  FileHeader header;
  char name[69];
  uint32_t key_leaf;      // current key position: leaf and entry number
  int16_t key_entry;
  int16_t file_number;
  uint16_t stamp;
  uint16_t serial_offset; // data file: offset + 1 of the serial field, 0 = none
  FileState state;
};

// Record-level state of a file number (data file or index).
struct RecordControl {
  // data file
  bool open;
  int16_t index_count;
  int16_t indexes[MAX_INDEXES + 1];  // ended by -1
  uint32_t current_pos;
  const uint8_t* image;
  uint32_t image_length;  // bytes known to be in the image, 0 = unknown
  uint16_t defined_length;  // fixed part named by the set definition, 0 = not given
  int16_t found_keyno;      // index whose entry delivered the current record, -1 = none
  uint8_t found_key[KEY_BUFFER];  // that entry's key
  // index
  int16_t datno;
  int16_t segment_count;
  SegmentDef segments[MAX_SEGMENTS];
  uint8_t null_key;
  uint8_t empty_char;
};

// One buffer of the node pool. Nodes are identified by their host file and
// position; owner is the member file number they were fetched for.
struct NodeBuffer {
  uint32_t position = 0;  // 0 = free buffer
  int16_t host = -1;
  int16_t owner = -1;
  uint16_t stamp = 0;
  uint16_t node_size = 0;
  uint16_t key_length = 0;
  uint8_t key_type = 0;
  uint8_t compression = 0;  // key_type & 12
  bool pointers = false;    // entries carry a 4-byte pointer
  bool dup_suffix = false;  // the last 4 key bytes are a position suffix
  uint16_t high_slot = 0;
  uint16_t max_bytes = 0;
  bool dirty = false;
  NodeHeader hdr;
  // walk state of compressed nodes: the entry decoded last
  int16_t walk_number = 0;  // 0 = none
  uint16_t walk_offset = 0;
  uint16_t walk_size = 0;
  uint8_t walk_lead = 0;
  uint8_t walk_pad = 0;
  uint8_t walk_key[KEY_BUFFER] = {};
  uint8_t* raw = nullptr;   // node_max + NODE_SLACK bytes
};

// The cursors of one file number, as a record found them.
struct Cursor {
  uint32_t key_leaf;
  int16_t key_entry;
  uint32_t current_pos;
  const uint8_t* image;
  uint32_t image_length;
  int16_t found_keyno;
  uint8_t found_key[KEY_BUFFER];
};

// The record scope the engine opens over its pager: one record's whole
// update, and what the record may change in the engine's memory (its
// cursors), remembered at its first update.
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

struct Engine {
  // The files, their pages and the journal; it lives from start to exit,
  // across isam_init and isam_close_all.
  Pager pager;
  RecordScope scope;
  bool initialised = false;
  int16_t file_count = 0;
  int16_t buffer_count = 0;
  uint32_t node_max = 0;
  FileControl* files = nullptr;
  RecordControl* records = nullptr;
  NodeBuffer* pool = nullptr;
  uint8_t* pool_bytes = nullptr;
  uint16_t node_clock = 0;
  uint16_t file_clock = 0;
  int limited_open = 0;
  // the prefix set
  int16_t set_keyno = -1;
  int16_t set_prefix = 0;
  uint8_t set_key[KEY_BUFFER] = {};
};

extern Engine isam_engine;

// Frees a buffer of the node pool (its node forgotten, not written).
inline void node_buffer_clear(NodeBuffer& b) {
  b.position = 0;
  b.host = -1;
  b.owner = -1;
  b.stamp = 0;
  b.dirty = false;
  b.walk_number = 0;
}

// Prints "\nISAM fatal error #n.\n" and 14 BEL characters to standard output.
void isam_fatal_message(int number);

// Prints message n and sets file_error to n; returns false.
bool isam_corrupt(int number);

// Looks a file number up (47 not initialised, 22 out of range, 26 free,
// 38 reopen failure); refreshes its stamp. Null with file_error set.
FileControl* file_lookup(int16_t n);

// The host entry of a file number (itself for a data file or host).
FileControl* file_host(FileControl* f);

// True when the file was opened read-only (mode bit 8).
bool file_read_only(const FileControl* host);

// Reads len bytes at pos of the host's file (len 0: record_length).
bool file_read(FileControl* host, uint32_t pos, void* buf, uint32_t len);

// Writes len bytes at pos of the host's file (len 0: record_length).
bool file_write(FileControl* host, uint32_t pos, const void* buf, uint32_t len);

// Writes the headers of the host and all its members.
bool header_write(FileControl* host);

// Next least-recently-used stamp for a node buffer.
uint16_t node_stamp_next();

// Next least-recently-used stamp for a file entry.
uint16_t file_stamp_next();

// Closes file number n (a data file or an index file host).
int16_t file_close(int16_t n);

// Opens an existing file as file number n (and its members).
int16_t file_open(int16_t n, const char* name, int16_t mode);

// Releases every node buffer of host number n; dirty ones are written when
// the file's update flag is set, else message 206 and dropped.
void node_pool_release(int16_t host);

// Grows the host file by size bytes (0xFF pre-fill in extension steps);
// returns the position of the new space or 0 with file_error (39, 54, I/O:
// a pre-fill the disk refuses fails with its write error, 37 for a short
// write, and leaves both ends as they were).
// The caller writes the headers.
uint32_t file_extend(FileControl* host, uint32_t size);
