// Walks the record pieces of a variable-length data file image physically:
// strictly (every piece header must lead to the next, up to the logical
// end) or, for salvage, resynchronising on the next believable piece after
// a break and noting what had to be skipped.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct DataPiece {
  uint32_t pos = 0;  // data position (its 6-byte header lies before it)
  uint16_t marker = 0, allocated = 0, used = 0;
};

// A stretch of the file that held no piece that could be believed.
struct PieceLoss {
  uint32_t pos = 0;  // where the stretch starts (a piece header position)
  uint32_t length = 0;
  std::string why;
};

struct PieceRules {
  uint16_t record_length = 0;
  uint16_t node_size = 0;  // size of an index node piece; 0 = any (the header cannot say)
};

// Follows the pieces from start (a header position) to end. False at the
// first header that does not lead on (stop = its position, why says what).
bool piece_walk_strict(const std::vector<unsigned char>& bytes, uint32_t start, uint32_t end, const PieceRules& rules,
                       std::vector<DataPiece>& pieces, uint32_t& stop, std::string& why);

// Follows the pieces from start to end and, after a header that does not
// hold, looks for the next header that does (itself followed by another
// that holds, or ending exactly at end) and goes on from there. Active
// pieces whose sizes contradict each other are not returned but noted in
// losses like the skipped stretches; trailing 0xFF fill is not a loss.
void piece_walk_salvage(const std::vector<unsigned char>& bytes, uint32_t start, uint32_t end, const PieceRules& rules,
                        std::vector<DataPiece>& pieces, std::vector<PieceLoss>& losses);
