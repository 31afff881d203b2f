/*
 * Converts between CP437 bytes and Unicode with one table of the code points of the upper half.
 * Bytes below 0x80 map to themselves. Going to UTF-8, each byte's code point is encoded; coming
 * from UTF-8, each decoded code point is looked up by a linear scan of the table. The whole
 * conversion fails on the first sequence that is malformed or has no CP437 byte.
 */
#include "os/cp437.h"

namespace {

// Code points of the bytes 0x80-0xFF.
const uint16_t kUpperHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The CP437 byte of a code point; false when CP437 has no such character.
bool byte_of(uint32_t code_point, unsigned char& byte) {
  if (code_point < 0x80) {
    byte = static_cast<unsigned char>(code_point);
    return true;
  }
  // Linear search over the 128 entries; the first matching entry gives the byte.
  for (unsigned i = 0; i < 128; i++) {
    if (kUpperHalf[i] == code_point) {
      byte = static_cast<unsigned char>(0x80 + i);
      return true;
    }
  }
  return false;
}

// Decodes one UTF-8 sequence at text[at]; false for a malformed, overlong
// or surrogate sequence or one beyond U+10FFFF.
bool next_code_point(const std::string& text, size_t& at, uint32_t& cp) {
  unsigned char lead = static_cast<unsigned char>(text[at]);
  unsigned extra;
  uint32_t least;
  if (lead < 0x80) {
    cp = lead;
    at++;
    return true;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1, least = 0x80, cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, least = 0x800, cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, least = 0x10000, cp = lead & 0x07;
  } else {
    return false;
  }
  // The last continuation byte sits at at + extra, which must lie inside the text.
  if (at + extra >= text.size()) return false;  // cut short
  for (unsigned i = 1; i <= extra; i++) {
    unsigned char c = static_cast<unsigned char>(text[at + i]);
    if ((c & 0xC0) != 0x80) return false;
    // Example: C3 A9 gives lead bits 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    cp = (cp << 6) | (c & 0x3F);
  }
  // Rejects overlong forms such as C0 80, which decodes to 0, below least 0x80. Also rejects
  // surrogates and values past U+10FFFF.
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  at += extra + 1;
  return true;
}

// Writes one to three bytes, so it covers only code points below U+10000.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

// Bytes 0x80-0xFF index the table at byte - 0x80.
uint32_t cp437_code_point(unsigned char byte) { return byte < 0x80 ? byte : kUpperHalf[byte - 0x80]; }

bool cp437_from_utf8(const std::string& utf8, std::string& out) {
  out.clear();
  for (size_t at = 0; at < utf8.size();) {
    uint32_t cp;
    unsigned char byte;
    // Stops at the first failure, leaving out holding the bytes converted so far.
    if (!next_code_point(utf8, at, cp) || !byte_of(cp, byte)) return false;
    out += static_cast<char>(byte);
  }
  return true;
}

std::string cp437_to_utf8(const std::string& cp437) {
  std::string out;
  for (unsigned char c : cp437) append_utf8(out, cp437_code_point(c));
  return out;
}
