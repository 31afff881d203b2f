// Read-only in-memory image of one ISAM data or index file, with
// bounds-checked little-endian readers and the 64-byte header.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct FileImage {
  std::string path;
  std::vector<unsigned char> bytes;
};

// Loads a regular file whole; false (with a reason) when it cannot be read.
bool image_load(const std::string& path, FileImage& img, std::string& why);

// True when len bytes at pos lie inside the image.
bool image_has(const FileImage& img, uint64_t pos, uint64_t len);

// Little-endian readers of the image (0 when outside it).
uint16_t image_u16(const FileImage& img, uint64_t pos);
uint32_t image_u32(const FileImage& img, uint64_t pos);

// The header fields of one 64-byte file or member header.
struct IsamHeader {
  uint16_t magic = 0, node_size = 0, record_length = 0, extension_size = 0, file_mode = 0;
  int16_t file_type = 0;
  uint8_t update_flag = 0, key_type = 0, duplicates = 0;
  uint32_t active_records = 0, free_head = 0, logical_end = 0, physical_end = 0;
  uint32_t serial_number = 0, root = 0;
  uint16_t leaf_max_bytes = 0, branch_max_bytes = 0, leaf_high_slot = 0, branch_high_slot = 0;
  uint16_t key_length = 0, member_count = 0, member_number = 0;
};

// Decodes the header at pos; false when the image is too short.
bool image_header(const FileImage& img, uint64_t pos, IsamHeader& h);
