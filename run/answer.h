// Answers typed on standard input to the dialogue's questions.
#pragma once
#include <cstdint>
#include <string>

// Reads one answer line from standard input without its line end; false at
// the end of input (nothing left to read).
bool read_answer(std::string& line);

// True for an answer line that starts with y or Y.
bool answers_yes(const std::string& line);

// Reads an answer line; true when one was read and it starts with y or Y
// (the end of input answers no).
bool read_yes_answer();

// The decimal value of an answer as the text-to-long conversion reads it
// (no digits give 0), kept in 16 bits.
int16_t answer_value(const char* text);

// Asks the question on the console and reads the answer line; 1 when it
// starts with y or Y, else 0 (also at the end of input).
int ask_yes_no(const char* question);
