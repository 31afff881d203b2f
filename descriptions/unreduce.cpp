/*
 * Decodes the reduced ZIP methods. A header of follower sets, read for byte values 255 down to 0,
 * comes first. Each later byte is either an 8-bit literal or an index into the follower set of the
 * byte decoded before it. The decoded bytes then pass through a state machine in which DLE (144)
 * starts an escape: DLE 0 is a literal DLE, and any other escape gives a length and a distance to
 * copy from earlier output.
 */
#include "descriptions/unreduce.h"

namespace {

// Least-significant-bit-first reader over a byte buffer.
struct BitReader {
  const unsigned char* data;
  size_t size;
  size_t pos = 0;
  unsigned bit = 0;
  bool overrun = false;

  // Returns n bits, the first taken as bit 0. When the data runs out it sets overrun and returns
  // 0, so the caller checks overrun once after its reads.
  unsigned take(unsigned n) {
    unsigned v = 0;
    for (unsigned i = 0; i < n; i++) {
      if (pos >= size) {
        overrun = true;
        return 0;
      }
      v |= ((data[pos] >> bit) & 1u) << i;
      if (++bit == 8) {
        bit = 0;
        ++pos;
      }
    }
    return v;
  }
};

// Bits of a follower-set index for a set of n bytes (n >= 1).
unsigned index_bits(unsigned n) {
  // Smallest b of at least 1 with 2^b >= n: n = 5 gives 3, and both n = 1 and n = 2 give 1.
  unsigned b = 1;
  while ((1u << b) < n) ++b;
  return b;
}

const unsigned char DLE = 144;

}  // namespace

bool unreduce(const unsigned char* in, size_t in_size, int factor, unsigned char* out, size_t out_size) {
  if (factor < 1 || factor > 4) return false;
  BitReader r{in, in_size};
  unsigned char follower[256][64];
  unsigned follower_count[256];
  for (int j = 255; j >= 0; j--) {
    follower_count[j] = r.take(6);
    for (unsigned i = 0; i < follower_count[j]; i++) follower[j][i] = (unsigned char)r.take(8);
  }
  // Low bits of the escape byte hold the length and the rest hold the distance's high bits; factor
  // 2 gives mask 0x3F and two high bits.
  const unsigned mask = 0x7Fu >> (factor - 1);
  size_t made = 0;
  unsigned last = 0;
  int state = 0;
  unsigned v = 0;
  unsigned len = 0;
  while (made < out_size) {
    unsigned c;
    if (follower_count[last] == 0 || r.take(1) == 1)
      c = r.take(8);
    else
      c = follower[last][r.take(index_bits(follower_count[last]))];
    if (r.overrun) return false;
    last = c;
    switch (state) {
      case 0:
        if (c == DLE)
          state = 1;
        else
          out[made++] = (unsigned char)c;
        break;
      case 1:
        if (c == 0) {
          out[made++] = DLE;
          state = 0;
        } else {
          v = c;
          len = v & mask;
          state = len == mask ? 2 : 3;
        }
        break;
      case 2:
        len += c;
        state = 3;
        break;
      default: {
        // With factor 1, v = 0x85 and c = 9, the copy is 5 + 3 = 8 bytes taken from 256 + 9 + 1 =
        // 266 back; places before the start of out read as 0.
        size_t distance = ((size_t)(v >> (8 - factor)) << 8) + c + 1;
        for (unsigned k = 0; k < len + 3 && made < out_size; k++, made++)
          out[made] = made >= distance ? out[made - distance] : 0;
        state = 0;
      }
    }
  }
  return true;
}
