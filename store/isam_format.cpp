/*
 * Converts between the on-disk byte layouts and the in-memory header structs. Each decode reads
 * fields at fixed little-endian offsets and its matching encode writes the same offsets back.
 * Every byte of the 64-, 14- and 6-byte layouts is covered, so a decode followed by an encode
 * reproduces the bytes, reserved ones included. Single-byte fields are copied directly, and signed
 * fields go through a cast of their 16-bit value.
 */
#include "store/isam_format.h"

#include <cstring>

// Offsets 12..15 and 44..49 are copied as raw bytes rather than interpreted, so header_encode can
// put them back exactly as they were read.
void header_decode(const uint8_t* p, FileHeader& h) {
  h.magic = le16(p + 0);
  h.node_size = le16(p + 2);
  h.record_length = le16(p + 4);
  h.extension_size = le16(p + 6);
  h.file_mode = le16(p + 8);
  // file_type is signed: the 16-bit value is reinterpreted, so stored 0xFFFF comes out as -1.
  h.file_type = (int16_t)le16(p + 10);
  memcpy(h.reserved12, p + 12, 4);
  h.update_flag = p[16];
  h.key_type = p[17];
  h.duplicates = p[18];
  h.reserved19 = p[19];
  h.active_records = le32(p + 20);
  h.free_head = le32(p + 24);
  h.logical_end = le32(p + 28);
  h.physical_end = le32(p + 32);
  h.serial_number = le32(p + 36);
  h.root = le32(p + 40);
  memcpy(h.reserved44, p + 44, 6);
  h.leaf_max_bytes = le16(p + 50);
  h.branch_max_bytes = le16(p + 52);
  h.leaf_high_slot = le16(p + 54);
  h.branch_high_slot = le16(p + 56);
  h.key_length = le16(p + 58);
  h.member_count = le16(p + 60);
  h.member_number = le16(p + 62);
}

void header_encode(const FileHeader& h, uint8_t* p) {
  put_le16(p + 0, h.magic);
  put_le16(p + 2, h.node_size);
  put_le16(p + 4, h.record_length);
  put_le16(p + 6, h.extension_size);
  put_le16(p + 8, h.file_mode);
  put_le16(p + 10, (uint16_t)h.file_type);
  memcpy(p + 12, h.reserved12, 4);
  p[16] = h.update_flag;
  p[17] = h.key_type;
  p[18] = h.duplicates;
  p[19] = h.reserved19;
  put_le32(p + 20, h.active_records);
  put_le32(p + 24, h.free_head);
  put_le32(p + 28, h.logical_end);
  put_le32(p + 32, h.physical_end);
  put_le32(p + 36, h.serial_number);
  put_le32(p + 40, h.root);
  memcpy(p + 44, h.reserved44, 6);
  put_le16(p + 50, h.leaf_max_bytes);
  put_le16(p + 52, h.branch_max_bytes);
  put_le16(p + 54, h.leaf_high_slot);
  put_le16(p + 56, h.branch_high_slot);
  put_le16(p + 58, h.key_length);
  put_le16(p + 60, h.member_count);
  put_le16(p + 62, h.member_number);
}

// The links are 32-bit positions at offsets 0 and 4. key_count at offset 8 is read as signed, so a
// stored count above 32767 comes out negative, which node_check rejects.
void node_header_decode(const uint8_t* p, NodeHeader& h) {
  h.right = le32(p);
  h.left = le32(p + 4);
  h.key_count = (int16_t)le16(p + 8);
  h.bytes_used = le16(p + 10);
  h.leaf = p[12];
  h.member = p[13];
}

void node_header_encode(const NodeHeader& h, uint8_t* p) {
  put_le32(p, h.right);
  put_le32(p + 4, h.left);
  put_le16(p + 8, (uint16_t)h.key_count);
  put_le16(p + 10, h.bytes_used);
  p[12] = h.leaf;
  p[13] = h.member;
}

// A piece header holds three 16-bit fields in a row: marker, allocated size, used size.
void var_header_decode(const uint8_t* p, VarHeader& h) {
  h.marker = le16(p);
  h.allocated = le16(p + 2);
  h.used = le16(p + 4);
}

void var_header_encode(const VarHeader& h, uint8_t* p) {
  put_le16(p, h.marker);
  put_le16(p + 2, h.allocated);
  put_le16(p + 4, h.used);
}
