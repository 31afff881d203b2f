// A FILEKEY file set of its own for the keyword tests: made empty in a
// temporary directory, opened, filled and read back through the engine.
#pragma once
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "descriptions/keyword_update.h"
#include "tests/test_support.h"

// One keyword record: serial, subject, area, keyword.
typedef std::tuple<int32_t, int16_t, int16_t, std::string> KeyRecord;
typedef std::vector<KeyRecord> KeyRecords;

class FilekeyTest : public ::testing::Test {
 protected:
  TempDir dir;
  // How the keyword calls under test read and write, and what the last one did.
  KeywordSettings settings;
  KeywordOutcome outcome;
  void SetUp() override;
  void TearDown() override;

  // Starts the engine afresh and opens the set: made empty (node_size 0:
  // the default), or with read_only the existing set for reading only.
  void open_set(uint16_t node_size = 0, bool read_only = false);
  // Adds a keyword record written with 8 + length + 1 bytes.
  void add(int32_t serial, const std::string& keyword, int16_t subject = 1, int16_t area = 2);
  void add_all(const KeyRecords& records);
  // Every record in physical order, sorted; checked against key_idx and seq_idx.
  KeyRecords records();
};
