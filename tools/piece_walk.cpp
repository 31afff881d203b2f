/*
 * Follows the piece headers of a data file image from one piece to the next, each step moving past
 * the header and its allocated bytes. header_fault says why a header cannot be followed, and
 * plausible adds the tighter checks used when looking for a fresh start. The strict walk stops at
 * the first fault and reports where. The salvage walk records a loss instead, then either skips
 * the faulty piece whole or scans byte by byte for a header that leads on. It ends quietly at
 * trailing 0xFF fill.
 */
#include "tools/piece_walk.h"

#include "store/isam_format.h"
#include "tools/check_report.h"

namespace {

// Reads the three 16-bit header fields at `at`, and pos is the first data byte after the header.
// The caller must already know that the header lies inside b.
DataPiece read_piece(const std::vector<unsigned char>& b, uint32_t at) {
  DataPiece p;
  p.pos = at + VAR_HEADER_SIZE;
  p.marker = le16(&b[at]);
  p.allocated = le16(&b[at + 2]);
  p.used = le16(&b[at + 4]);
  return p;
}

// Why the header at `at` cannot be followed, "" when it can.
std::string header_fault(const std::vector<unsigned char>& b, uint64_t at, uint64_t end, const PieceRules& r) {
  // Checked first so that the reads below stay inside the buffer; callers pass an end already
  // clamped to its size.
  if (at + VAR_HEADER_SIZE > end) return "a piece header cut off by the end of the file";
  DataPiece p = read_piece(b, (uint32_t)at);
  if (p.marker != PIECE_ACTIVE && p.marker != PIECE_FREE && p.marker != PIECE_NODE)
    return strf("bad piece marker 0x%04X", p.marker);
  // The data must also end by `end`, so the next header position a walker computes never passes
  // it.
  if (at + VAR_HEADER_SIZE + p.allocated > end)
    return strf("a piece of %u bytes cut off by the end of the file", p.allocated);
  // Node pieces must be full, and a node_size of 0 skips the size test. With node_size 1024, a
  // piece of 1024/1024 passes, but 1024/1000 or 512/512 fails.
  if (p.marker == PIECE_NODE && (p.allocated != p.used || (r.node_size != 0 && p.allocated != r.node_size)))
    return strf("an index node piece of %u/%u bytes, not the node size %u", p.allocated, p.used, r.node_size);
  return "";
}

// Whether a header found while resynchronising is believable.
bool plausible(const std::vector<unsigned char>& b, uint64_t at, uint64_t end, const PieceRules& r) {
  if (!header_fault(b, at, end, r).empty()) return false;
  DataPiece p = read_piece(b, (uint32_t)at);
  // An empty piece is refused, and an active one must hold at least the fixed record part within
  // its allocation, so stray bytes rarely pass.
  if (p.allocated == 0) return false;
  if (p.marker == PIECE_ACTIVE) return p.used >= r.record_length && p.used <= p.allocated;
  if (p.marker == PIECE_FREE) return p.used == 0;
  return true;
}

// An empty range (from == to) counts as all 0xFF.
bool all_ff(const std::vector<unsigned char>& b, uint64_t from, uint64_t to) {
  for (uint64_t i = from; i < to; i++)
    if (b[i] != 0xFF) return false;
  return true;
}

}  // namespace

bool piece_walk_strict(const std::vector<unsigned char>& bytes, uint32_t start, uint32_t end, const PieceRules& rules,
                       std::vector<DataPiece>& pieces, uint32_t& stop, std::string& why) {
  // Reads are bounded by the buffer but the loop runs to `end`. A file shorter than end therefore
  // fails with a cut-off header rather than ending early with true.
  uint64_t limit = end < bytes.size() ? end : bytes.size();
  uint64_t at = start;
  while (at < end) {
    why = header_fault(bytes, at, limit, rules);
    if (!why.empty()) {
      stop = (uint32_t)at;
      return false;
    }
    DataPiece p = read_piece(bytes, (uint32_t)at);
    pieces.push_back(p);
    // header_fault has shown that this stays within limit, so `at` never passes end; reaching end
    // exactly returns true.
    at = (uint64_t)p.pos + p.allocated;
  }
  return true;
}

void piece_walk_salvage(const std::vector<unsigned char>& bytes, uint32_t start, uint32_t end, const PieceRules& rules,
                        std::vector<DataPiece>& pieces, std::vector<PieceLoss>& losses) {
  uint64_t limit = end < bytes.size() ? end : bytes.size();
  uint64_t at = start;
  // Runs only to limit, so a file shorter than end ends without a loss.
  while (at < limit) {
    std::string why = header_fault(bytes, at, limit, rules);
    DataPiece p;
    if (why.empty()) {
      p = read_piece(bytes, (uint32_t)at);
      // Active pieces whose sizes contradict each other go to losses, not to pieces.
      if (p.marker == PIECE_ACTIVE && p.used < rules.record_length)
        why = strf("a record of %u bytes, shorter than its fixed part of %u", p.used, rules.record_length);
      else if (p.marker == PIECE_ACTIVE && p.used > p.allocated)
        why = strf("a record of %u bytes in a piece of %u", p.used, p.allocated);
    }
    if (why.empty()) {
      pieces.push_back(p);
      at = (uint64_t)p.pos + p.allocated;
      continue;
    }
    // A fault followed only by 0xFF up to limit ends the walk with no loss recorded.
    if (all_ff(bytes, at, limit)) return;  // space pre-extended and never used
    // A piece whose size still leads to a believable header is skipped
    // whole; otherwise resynchronise on the next header that holds and
    // leads to another that holds (or exactly to the end).
    uint64_t next = at + 1;
    // The marker is read again because the fault may lie in the sizes behind a good marker. A
    // header cut off by limit counts as marker 0 and goes straight to the scan.
    uint16_t marker = at + VAR_HEADER_SIZE <= limit ? le16(&bytes[at]) : 0;
    if (marker == PIECE_ACTIVE || marker == PIECE_FREE || marker == PIECE_NODE) {
      // For example, a piece at 2000 allocating 100 whose next header at 2106 is plausible becomes
      // a 106-byte loss, and the walk resumes at 2106.
      uint64_t after = at + VAR_HEADER_SIZE + le16(&bytes[at + 2]);
      if (after <= limit && (after == limit || plausible(bytes, after, limit, rules))) {
        losses.push_back({(uint32_t)at, (uint32_t)(after - at), why});
        at = after;
        continue;
      }
    }
    // Scans one byte at a time for a plausible header whose successor is plausible, ends exactly
    // at limit, or is followed only by 0xFF.
    for (; next + VAR_HEADER_SIZE <= limit; next++) {
      if (!plausible(bytes, next, limit, rules)) continue;
      uint64_t after = next + VAR_HEADER_SIZE + read_piece(bytes, (uint32_t)next).allocated;
      if (after == limit || plausible(bytes, after, limit, rules) || all_ff(bytes, after, limit)) break;
    }
    // No such header was found, so everything up to limit becomes one loss and the loop ends.
    if (next + VAR_HEADER_SIZE > limit) next = limit;
    losses.push_back({(uint32_t)at, (uint32_t)(next - at), why});
    at = next;
  }
}
