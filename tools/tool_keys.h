// Builds an index key from a record the way the engine's key building does,
// written afresh for the integrity check so that it cross-checks the engine.
#pragma once
#include <cstdint>
#include <string>

#include "tools/fb_schema.h"

// Key of a record (fixed part of record_length bytes, then the variable part)
// in index ix at record position pos: segments concatenated, then the
// position big-endian for a duplicate index. False for a null key (or a
// segment mode this tool does not know, with why set).
bool tool_key_build(const ToolIndex& ix, int record_length, const std::string& record, uint32_t pos,
                    std::string& key, std::string& why);
