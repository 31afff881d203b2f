// Enhanced-description reformatting: run the text together, optionally strip
// everything but printable ASCII, word-wrap it to 70 columns and at most 10
// lines, and keep the program's own "Files:" summary line as the last line.
#pragma once
#include <cstddef>

// Width of an enhanced-description line and the most lines kept.
const int DESCRIPTION_WIDTH = 70;
const int DESCRIPTION_MAX_LINES = 10;
// Line separator of enhanced descriptions: line feed, then carriage return.
extern const char DESCRIPTION_SEPARATOR[];

// Writes the reformatted src into dest (dest_size bytes, NUL included; the
// result is cut to fit) and stores in *line_count the lines the wrapper made
// before the 10-line cut (0 when memory is short: dest then gets src as is).
// filter_high_ascii keeps printable ASCII only.
void reformat_description(char* dest, size_t dest_size, const char* src, int* line_count, bool filter_high_ascii);

// Word-wraps text to width columns with sep between lines; returns a new
// text that the caller releases with free(), or null when memory is short.
// *line_count gets the lines made (0 for null or an unwrapped copy).
char* wrap_text(int width, const char* sep, int* line_count, const char* text);

// Writes into dest (width + 1 bytes) the start of src cut at a word boundary,
// at most width characters, with line ends turned to blanks.
void fit_short_description(char* dest, const char* src, int width);
