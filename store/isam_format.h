// Byte layouts of ISAM files: the 64-byte file header, the 14-byte node
// header and the 6-byte header of a variable-length record piece.
#pragma once
#include <cstdint>

#include "support/byte_order.h"

enum : unsigned {
  ISAM_HEADER_SIZE = 64,
  NODE_HEADER_SIZE = 14,
  VAR_HEADER_SIZE = 6,
  MAX_KEY_LENGTH = 64,
  MAX_MEMBERS = 31,
};

enum : uint16_t {
  ISAM_MAGIC = 0x0061,
  PIECE_ACTIVE = 0xFAFA,
  PIECE_FREE = 0xFDFD,
  PIECE_NODE = 0xFBFB,
};

enum : int16_t {
  FILE_TYPE_FIXED = 0,
  FILE_TYPE_INDEX = 1,
  FILE_TYPE_VARIABLE = 2,
};

// Key type bits.
enum : uint8_t {
  KEY_BACKWARD = 1,
  KEY_LEAD_COMPRESSION = 4,
  KEY_PAD_COMPRESSION = 8,
  KEY_IGNORED_BIT = 0x10,
};

constexpr uint32_t FREE_NODE_MARK = 0xFFFFFFFFu;
constexpr uint8_t UPDATE_FLAG_C = 0x63;

// The file header; reserved bytes travel unchanged through every rewrite.
struct FileHeader {
  uint16_t magic = 0;
  uint16_t node_size = 0;
  uint16_t record_length = 0;
  uint16_t extension_size = 0;
  uint16_t file_mode = 0;
  int16_t file_type = 0;
  uint8_t reserved12[4] = {};
  uint8_t update_flag = 0;
  uint8_t key_type = 0;
  uint8_t duplicates = 0;
  uint8_t reserved19 = 0;
  uint32_t active_records = 0;
  uint32_t free_head = 0;
  uint32_t logical_end = 0;
  uint32_t physical_end = 0;
  uint32_t serial_number = 0;
  uint32_t root = 0;
  uint8_t reserved44[6] = {};
  uint16_t leaf_max_bytes = 0;
  uint16_t branch_max_bytes = 0;
  uint16_t leaf_high_slot = 0;
  uint16_t branch_high_slot = 0;
  uint16_t key_length = 0;
  uint16_t member_count = 0;
  uint16_t member_number = 0;
};

struct NodeHeader {
  uint32_t right = 0;
  uint32_t left = 0;
  int16_t key_count = 0;
  uint16_t bytes_used = 0;
  uint8_t leaf = 0;
  uint8_t member = 0;
};

struct VarHeader {
  uint16_t marker = 0;
  uint16_t allocated = 0;
  uint16_t used = 0;
};

// Decodes 64 header bytes.
void header_decode(const uint8_t* raw, FileHeader& h);

// Encodes a header into 64 bytes.
void header_encode(const FileHeader& h, uint8_t* raw);

// Decodes the 14 bytes at the start of a node.
void node_header_decode(const uint8_t* raw, NodeHeader& h);

// Encodes a node header into 14 bytes.
void node_header_encode(const NodeHeader& h, uint8_t* raw);

// Decodes a 6-byte record-piece header.
void var_header_decode(const uint8_t* raw, VarHeader& h);

// Encodes a record-piece header into 6 bytes.
void var_header_encode(const VarHeader& h, uint8_t* raw);
