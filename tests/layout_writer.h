// Writes a file set the way another writer of the ISAM format might lay it
// out, straight from the byte layouts: the index file's header area padded
// to whole nodes, nodes aligned to the node size with gaps between them, a
// free-node chain at the end and unused bytes before the logical end; the
// data file's records with slack in their pieces, free pieces between them
// keyed in a free-space index whose nodes lie at the end, a free node piece
// in the middle and a tail pre-extended with 0xFF. Nothing here comes from
// zanfb or the engine, so that the tests see a layout neither of them made.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "store/isam.h"

struct OtherLayout {
  uint16_t node_size = 256;
  bool pad_headers = true;  // index nodes start at the first multiple of the node size after the headers
  int gap_every = 4;        // a node-sized gap after every n-th index node (0: none)
  int free_nodes = 3;       // free nodes chained at the end of the index file
  int tail_bytes = 100;     // unused bytes after the last index node, inside the logical end
  int free_piece_every = 5;  // a free piece after every n-th record (0: none)
  int slack_max = 12;        // spare bytes at the end of a record's piece: 0 .. slack_max
  int fill_percent = 70;     // share of a node's split threshold that a written node fills
};

// Writes base.DAT and base.IDX for the set def describes (its record length,
// indexes, key types, duplicates and null keys), holding records (fixed part
// and variable part; serial numbers already in them) in this order. The
// data header's serial counter is the highest serial held, or the record
// count when the set has no serial field.
void write_other_layout(const FileSetDef& def, const std::vector<std::string>& records, const OtherLayout& o,
                        const std::string& base);

// Every record of the set def names, in physical order, read with the
// engine (which must not be running: it is started and closed here).
std::vector<std::string> layout_read_records(FileSetDef def);

// Lays the set def names out again as write_other_layout does, with the
// records it holds now.
void relayout(const FileSetDef& def, const OtherLayout& o);

// The key of a record in index ix of a set with fixed part record_length,
// with the position suffix of a duplicate index; false for a null key.
bool layout_key(const IndexDef& ix, size_t record_length, const std::string& record, uint32_t pos,
                std::string& key);
