// Read-only in-memory image of one ISAM data or index file, with
// bounds-checked little-endian readers and the 64-byte header.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "store/isam_format.h"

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

// Decodes the 64-byte file or member header at pos with the engine's own
// decoder; false when the image is too short.
bool image_header(const FileImage& img, uint64_t pos, FileHeader& h);
