// Integers stored as bytes in a fixed order, whatever the host's: the ISAM
// headers, records, journal and ZIP headers are little-endian; key suffixes,
// free-space keys and the upload date are big-endian. p must hold the bytes.
#pragma once
#include <cstdint>

// Little-endian 16-bit value at p.
inline uint16_t le16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }

// Little-endian 32-bit value at p.
inline uint32_t le32(const uint8_t* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// Little-endian 64-bit value at p.
inline uint64_t le64(const uint8_t* p) { return (uint64_t)le32(p) | ((uint64_t)le32(p + 4) << 32); }

// Stores v little-endian at p (2 bytes).
inline void put_le16(uint8_t* p, uint16_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}

// Stores v little-endian at p (4 bytes).
inline void put_le32(uint8_t* p, uint32_t v) {
  put_le16(p, (uint16_t)v);
  put_le16(p + 2, (uint16_t)(v >> 16));
}

// Stores v little-endian at p (8 bytes).
inline void put_le64(uint8_t* p, uint64_t v) {
  put_le32(p, (uint32_t)v);
  put_le32(p + 4, (uint32_t)(v >> 32));
}

// Big-endian 16-bit value at p.
inline uint16_t be16(const uint8_t* p) { return (uint16_t)((p[0] << 8) | p[1]); }

// Big-endian 32-bit value at p.
inline uint32_t be32(const uint8_t* p) {
  return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}

// Stores v big-endian at p (2 bytes).
inline void put_be16(uint8_t* p, uint16_t v) {
  p[0] = (uint8_t)(v >> 8);
  p[1] = (uint8_t)v;
}

// Stores v big-endian at p (4 bytes).
inline void put_be32(uint8_t* p, uint32_t v) {
  put_be16(p, (uint16_t)(v >> 16));
  put_be16(p + 2, (uint16_t)v);
}
