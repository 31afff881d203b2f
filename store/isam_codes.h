// The store's result codes, by name. The numbers are the engine's own: ZAN
// and the log show them, and the tools compare against them, so a value
// never changes. 0 is success everywhere.
#pragma once
#include <cstdint>

// Low-level codes (file_error), copied up into isam_error by the record-level
// operations.
enum : int16_t {
  ISAM_KEY_PRESENT = 2,            // insertion: the key is already in the index
  ISAM_KEY_OTHER_RECORD = 3,       // deletion: the key is there for another record
  ISAM_KEY_ABSENT = 4,             // deletion: the key is not in the index
  ISAM_NO_MEMORY = 10,             // isam_init: the pools cannot be allocated
  ISAM_BAD_INIT_ARGUMENTS = 11,    // isam_init: too few buffers or sectors, negative file count
  ISAM_CANNOT_OPEN = 12,           // the host could not open (or create) the file
  ISAM_BAD_FILE_TYPE = 13,         // header file_type outside 0..2
  ISAM_NOT_CLOSED = 14,            // update_flag set, or a data file with members
  ISAM_NOT_CLOSED_C = 15,          // update_flag is 0x63 ("c")
  ISAM_BAD_FILE_NUMBER = 22,       // file number outside the table
  ISAM_BAD_MEMBER = 23,            // too many members, a member header at 0, closing a member
  ISAM_CLOSE_FAILED = 24,          // the host close failed
  ISAM_NOT_OPEN = 26,              // file number not open
  ISAM_START_OF_FILE = 27,         // backward scan reached the start of a fixed-length file
  ISAM_KEY_POSITION_ZERO = 28,     // key insertion with record position 0
  ISAM_POSITION_ZERO = 29,         // record position 0
  ISAM_PAST_END = 30,              // record position beyond logical_end
  ISAM_FREE_HEAD_NOT_DELETED = 31, // fixed-length: the record at free_head is not deleted
  ISAM_ALREADY_FREE_HEAD = 32,     // fixed-length: deleting the head of the deleted chain
  ISAM_NO_BUFFER = 33,             // no buffer given
  ISAM_NEIGHBOUR_BROKEN = 34,      // the left neighbour's right link does not lead back
  ISAM_SEEK_FAILED = 35,
  ISAM_SHORT_READ = 36,
  ISAM_SHORT_WRITE = 37,
  ISAM_REOPEN_FAILED = 38,         // reopening a file closed by the handle limit
  ISAM_FILE_TOO_LARGE = 39,        // growing the file would pass 4 GiB
  ISAM_NODE_TOO_LARGE = 40,        // node_size beyond what the buffer pool holds
  ISAM_BAD_MAGIC = 43,             // magic is not 0x0061
  ISAM_SERIAL_WRAPS = 44,          // the serial number would wrap to 0
  ISAM_KEY_TOO_LONG = 45,          // key_length beyond 64 (or a layout that cannot hold one)
  ISAM_FILE_NUMBER_IN_USE = 46,    // a file number (or a member's) already in use
  ISAM_NOT_INITIALISED = 47,
  ISAM_WRONG_FILE_TYPE = 48,       // fixed-length operation on a variable-length file or the reverse
  ISAM_GROW_REOPEN_FAILED = 49,    // closing and reopening after file growth
  ISAM_BAD_KEY_TYPE = 52,          // key type 2 or 3
  ISAM_READ_ONLY = 54,             // write to a file opened read-only
  ISAM_BAD_PIECE_MARKER = 123,     // piece header marker not 0xFAFA, 0xFDFD or 0xFBFB
  ISAM_ALREADY_INITIALISED = 125,
  ISAM_RECORD_TOO_LONG = 140,      // variable record length + 6 exceeds 65535
  ISAM_FREE_KEY_STUCK = 146,       // a free-space key could not be removed
  ISAM_FREE_KEY_NOT_FREE = 147,    // a free-space key leads to a piece not marked free
  ISAM_PIECE_TOO_SMALL = 148,      // record longer than the space reserved for it
  ISAM_BUFFER_TOO_SMALL = 153,     // record longer than the caller's buffer
  ISAM_EMPTY_RECORD = 154,         // record of length 0
  ISAM_NOT_ACTIVE = 158,           // position does not hold an active record
  ISAM_PIECE_POSITION_ZERO = 159,
  ISAM_FREE_NODE_NOT_FREE = 301,   // a node from the free-node chain is not marked free
};

// Record-level codes (isam_error), besides any low-level code copied up.
enum : int16_t {
  ISAM_NO_CURRENT = 100,           // nothing read yet, or the last read failed
  ISAM_NO_KEY = 101,               // no such key, end of index, prefix no longer matches
  ISAM_TOO_MANY_FILES = 104,       // isam_init with 27 or more file numbers
  ISAM_ROLLBACK_FAILED = 105,      // an index entry could not be restored after a failed update
  ISAM_TOO_MANY_INDEXES = 107,     // a set with more than 10 indexes
  ISAM_TOO_MANY_SEGMENTS = 109,    // an index with more than 5 segments
  ISAM_RECORD_DELETED = 114,       // fixed-length record read through an index is deleted
  ISAM_SEGMENTS_MISMATCH = 115,    // segment lengths do not add up to the key length
  ISAM_OTHER_SET_INDEX = 118,      // next-in-set for another index than the last first-in-set
  ISAM_SET_KEY_TYPE = 119,         // set operation on an index of key type 1, 2 or 3
  ISAM_INDEX_COUNT_DIFFERS = 124,  // the index file holds another number of indexes
  ISAM_RECORD_TOO_SHORT = 149,     // variable record shorter than the fixed part
};

// Codes for damage the engine refuses, beyond the classic ones.
enum : int16_t {
  ISAM_RECORD_LENGTH_DIFFERS = 117,  // open: the data file's fixed part is not the definition's
  ISAM_FILE_TRUNCATED = 160,         // open: the file ends before its logical_end
  ISAM_PIECE_DAMAGED = 161,          // a piece header that no sound file holds (used > allocated, ...)
  ISAM_ENTRY_DIFFERS = 162,          // an index entry disagrees with its record: a walk cannot go on
  ISAM_ABORTED = 163,                // the run asked the engine to stop (isam_request_abort)
};

// Internal-consistency messages ("ISAM fatal error #n"), also left in
// file_error by isam_corrupt.
enum : int16_t {
  ISAM_FATAL_DIRTY_AT_CLOSE = 206,     // dirty node buffer at close with update_flag clear
  ISAM_FATAL_EMPTY_RANGE = 207,        // empty search range in a node
  ISAM_FATAL_KEY_TYPE = 210,           // comparison for an unsupported key type
  ISAM_FATAL_BACKWARD_COUNT = 211,     // negative key_count met walking backwards
  ISAM_FATAL_FIRST_NO_LEAF = 212,      // first-key descent found no leaf
  ISAM_FATAL_LAST_NO_LEAF = 213,       // last-key descent found no leaf
  ISAM_FATAL_SEARCH_NO_ENTRY = 214,    // search descent: no entry in a non-leaf node
  ISAM_FATAL_SEARCH_NO_LEAF = 215,     // search descent ended without a leaf
  ISAM_FATAL_NEGATIVE_COUNT = 216,     // node written with a negative key_count
  ISAM_FATAL_INSERT_NO_ENTRY = 218,
  ISAM_FATAL_INSERT_NO_LEAF = 219,
  ISAM_FATAL_DELETE_NO_ENTRY = 220,
  ISAM_FATAL_DELETE_NO_LEAF = 221,
  ISAM_FATAL_ENTRY_STATE = 222,        // file entry in an unknown state
  ISAM_FATAL_SEGMENT_MODE = 226,       // segment mode 6, 7 or above 9
  ISAM_FATAL_MEMBER_ON_WRITE = 230,    // node member byte differs from the member on write
  ISAM_FATAL_MEMBER_ON_READ = 231,     // ... and on read
  ISAM_FATAL_ENTRY_NUMBER = 232,       // entry outside 1 .. key_count + 1, or a node that cannot hold its entries
  ISAM_FATAL_COMPRESSION = 233,        // compressed entry whose lead and pad exceed the key
  ISAM_FATAL_INSERT_CONTEXT = 235,     // insertion with an inconsistent compression context
  ISAM_FATAL_INSERT_ADJUST = 236,      // compression adjustment out of range on insertion
  ISAM_FATAL_NODE_ZERO = 237,          // node position 0 asked of the buffer pool
  ISAM_FATAL_DELETE_ADJUST = 238,      // compression adjustment out of range on deletion
  ISAM_FATAL_PATH_TOO_DEEP = 240,      // insertion path deeper than the path holds
  // Parent maintenance after removing a node found the tree inconsistent:
  ISAM_FATAL_PARENT_PATH = 241,        // the path above the freed node does not hold
  ISAM_FATAL_LEAF_NO_PARENT = 242,     // a leaf to free has no level above it
  ISAM_FATAL_ROOT_ENTRY = 243,         // a shrinking root led by another than its first entry
  ISAM_FATAL_ROOT_NO_RIGHT = 244,      // a shrinking root without a right node to take over
  ISAM_FATAL_LAST_KEY_PATH = 245,      // a new last key with no level above to take it
  ISAM_FATAL_LAST_KEY_OVERFULL = 246,  // a parent overfull after taking a new last key
};
