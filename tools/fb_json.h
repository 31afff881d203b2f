// JSON forms of filebase records. Texts are CP437 bytes; in JSON each byte
// is the code point of the same value (bytes 0x80-0xFF appear as \u0080 to
// \u00FF), so that any byte string survives the round trip.
#pragma once
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

using ordered_json = nlohmann::ordered_json;

// CP437 bytes as a UTF-8 string of the code points U+0000..U+00FF.
std::string bytes_to_json_text(const std::string& bytes);

// Back from a UTF-8 string; false when it holds a code point above U+00FF.
bool json_text_to_bytes(const std::string& utf8, std::string& bytes);

// "YYYY-MM-DD" to the Julian day number (2444240 = 1980-01-01); false when
// the text is not a valid date.
bool date_to_julian(const std::string& text, uint32_t& julian);

// Julian day number to "YYYY-MM-DD".
std::string julian_to_date(uint32_t julian);

// Builds a FILES record (fixed part + description + NUL) from its JSON
// object. serial is set to the wanted serial number, 0 when none is given.
// False with why when a field is missing, of the wrong type or too long.
bool file_record_from_json(const nlohmann::json& j, std::string& record, uint32_t& serial, std::string& why);

// The JSON object of a FILES record of len bytes (len >= 156).
ordered_json file_record_to_json(const unsigned char* rec, size_t len);

// Builds a FILEKEY record (8 bytes + keyword + NUL) from its JSON object.
bool keyword_record_from_json(const nlohmann::json& j, std::string& record, std::string& why);

// The JSON object of a FILEKEY record of len bytes (len >= 8).
ordered_json keyword_record_to_json(const unsigned char* rec, size_t len);
