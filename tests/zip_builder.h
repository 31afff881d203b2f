// Small ZIP archives made in memory for the tests and benchmarks: stored or
// deflated members with chosen names, dates and flags, optionally with data
// descriptors, or members of any method whose stored bytes are given as is.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

struct ZipMember {
  std::string name;
  std::string data;
  uint16_t dos_date = (14 << 9) | (6 << 5) | 15;  // 06/15/94
  int method = 0;                 // 0 stored, 8 deflated
  bool data_descriptor = false;   // sizes only after the data (flag bit 3)
  // The member's bytes as stored, when given: written as they are under
  // `method`, while the CRC-32 and uncompressed size still declare `data`.
  std::optional<std::string> packed = std::nullopt;
};

inline void zip_put16(std::string& s, unsigned v) {
  s += (char)(v & 0xFF);
  s += (char)((v >> 8) & 0xFF);
}
inline void zip_put32(std::string& s, uint32_t v) {
  zip_put16(s, v & 0xFFFF);
  zip_put16(s, v >> 16);
}

// The DOS date word of a calendar date.
inline uint16_t dos_date(int year, int month, int day) {
  return (uint16_t)(((year - 1980) << 9) | (month << 5) | day);
}

// Raw deflate of data at the given level.
inline std::string raw_deflate(const std::string& data, int level = 6) {
  z_stream z = {};
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()) + 16, '\0');
  z.next_in = (Bytef*)data.data();
  z.avail_in = (uInt)data.size();
  z.next_out = (Bytef*)out.data();
  z.avail_out = (uInt)out.size();
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The archive bytes; without central directory when central is false.
inline std::string build_zip(const std::vector<ZipMember>& members, bool central = true) {
  std::string zip, cd;
  for (const ZipMember& m : members) {
    std::string packed = m.packed ? *m.packed : m.method == 8 ? raw_deflate(m.data) : m.data;
    uint32_t crc = (uint32_t)crc32(0, (const Bytef*)m.data.data(), (uInt)m.data.size());
    uint16_t flags = m.data_descriptor ? 0x0008 : 0;
    uint32_t offset = (uint32_t)zip.size();
    zip += std::string("PK\x03\x04", 4);
    zip_put16(zip, 20);
    zip_put16(zip, flags);
    zip_put16(zip, (unsigned)m.method);
    zip_put16(zip, 0);  // time
    zip_put16(zip, m.dos_date);
    zip_put32(zip, m.data_descriptor ? 0 : crc);
    zip_put32(zip, m.data_descriptor ? 0 : (uint32_t)packed.size());
    zip_put32(zip, m.data_descriptor ? 0 : (uint32_t)m.data.size());
    zip_put16(zip, (unsigned)m.name.size());
    zip_put16(zip, 0);
    zip += m.name + packed;
    if (m.data_descriptor) {
      zip += std::string("PK\x07\x08", 4);
      zip_put32(zip, crc);
      zip_put32(zip, (uint32_t)packed.size());
      zip_put32(zip, (uint32_t)m.data.size());
    }
    cd += std::string("PK\x01\x02", 4);
    zip_put16(cd, 20);
    zip_put16(cd, 20);
    zip_put16(cd, flags);
    zip_put16(cd, (unsigned)m.method);
    zip_put16(cd, 0);
    zip_put16(cd, m.dos_date);
    zip_put32(cd, crc);
    zip_put32(cd, (uint32_t)packed.size());
    zip_put32(cd, (uint32_t)m.data.size());
    zip_put16(cd, (unsigned)m.name.size());
    zip_put16(cd, 0);
    zip_put16(cd, 0);
    zip_put16(cd, 0);
    zip_put16(cd, 0);
    zip_put32(cd, 0);
    zip_put32(cd, offset);
    cd += m.name;
  }
  if (!central) return zip;
  uint32_t cd_offset = (uint32_t)zip.size();
  zip += cd;
  zip += std::string("PK\x05\x06", 4);
  zip_put16(zip, 0);
  zip_put16(zip, 0);
  zip_put16(zip, (unsigned)members.size());
  zip_put16(zip, (unsigned)members.size());
  zip_put32(zip, (uint32_t)cd.size());
  zip_put32(zip, cd_offset);
  zip_put16(zip, 0);
  return zip;
}
