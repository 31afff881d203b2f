// Short texts for the ISAM engine's error codes, for the tool's messages.
#pragma once
#include <cstdint>
#include <string>

// "error N (meaning)" for an engine code.
std::string engine_error_text(int code);
