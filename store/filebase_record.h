// Byte layouts of the FILES and FILEKEY records, ZANBBS.CNF and FORUM.DAT.
// Records are handled as byte buffers; these are the field offsets.
#pragma once
#include <cstdint>
#include <cstring>

#include "support/byte_order.h"

// FileRecord: a fixed part of 156 bytes, then the enhanced description.
enum : unsigned {
  FR_NAME = 0,                // 13 bytes, NUL-terminated 8.3 name
  FR_SUBJECT = 13,            // int16 little-endian
  FR_UPLOAD_DATE = 15,        // 4 bytes, Julian day number big-endian
  FR_AREA = 19,               // int16 little-endian
  FR_SERIAL = 21,             // int32 little-endian
  FR_LOCATION = 25,           // 25 bytes, directory without trailing backslash, or OFFLINE
  FR_LOCATION_LEN = 25,
  FR_SIZE = 50,               // int32 little-endian
  FR_SHORT_DESCRIPTION = 96,  // 60 bytes, NUL-terminated
  FR_SHORT_DESCRIPTION_LEN = 60,
  FR_FIXED = 156,             // start of the description
  FR_DESCRIPTION_MAX = 2048,  // description bytes including its NUL
  FR_BUFFER = 2204,           // 156 + 2048
};

// KeywordRecord: a fixed part of 8 bytes, then the keyword.
enum : unsigned {
  KR_SUBJECT = 0,
  KR_AREA = 2,
  KR_SERIAL = 4,
  KR_KEYWORD = 8,
  KR_FIXED = 8,
  KR_SLOT = 23,  // a KeywordSlot: 8 bytes + 15 keyword bytes
};

// ZANBBS.CNF (first 1860 bytes) and FORUM.DAT (213-byte records).
enum : unsigned {
  CNF_SIZE = 1860,
  CNF_MAIN_PATH = 232,   // text, at most 79 characters
  CNF_FORUM_COUNT = 613, // uint16
  CNF_AREA0_SUBJECTS = 615,  // int16
  FORUM_RECORD = 213,
  FORUM_SUBJECT_COUNT = 203,  // int16
};

inline int16_t get_i16(const unsigned char* p) { return (int16_t)le16(p); }
inline uint16_t get_u16(const unsigned char* p) { return le16(p); }
inline int32_t get_i32(const unsigned char* p) { return (int32_t)le32(p); }
inline void put_i16(unsigned char* p, int16_t v) { put_le16(p, (uint16_t)v); }
inline void put_i32(unsigned char* p, int32_t v) { put_le32(p, (uint32_t)v); }
