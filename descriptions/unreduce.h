// Decoding of the "reduced" ZIP methods (2 to 5), which no packaged tool
// reads any more.
#pragma once
#include <cstddef>

// Decodes in (in_size bytes) reduced with factor 1-4 into out, exactly
// out_size bytes. False when the factor is out of range or the data ends
// before out_size bytes were made.
bool unreduce(const unsigned char* in, size_t in_size, int factor, unsigned char* out, size_t out_size);
