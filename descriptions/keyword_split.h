// Which words of a short description become keywords: the exclusion list read
// from KEYWORDS.XCL, and the split of a text into cleaned, unique keywords.
#pragma once
#include "support/list.h"

// Shortest and longest keyword.
const int KEYWORD_MIN = 3;
const int KEYWORD_MAX = 14;

// Sets up list as an empty string list ordered by compare_keyword_nocase.
void keyword_exclusions_init(List* list);

// Reads the exclusion file at path into list; 0 when done (also when the
// file cannot be opened), 1 when a word could not be stored, -1 when path
// names a device or a pipe instead of a regular file.
int load_keyword_exclusions(const char* path, List* list);

// Adds to the front of list the keywords of text (already upper-cased),
// leaving out the words of exclusions (the run's KEYWORDS.XCL, a list made
// by keyword_exclusions_init; none when null); ends the run when memory
// runs out.
void split_keywords(List* list, const char* text, List* exclusions);

// Compares two strings over the length of the shorter: 0 when one is a
// prefix of the other, else the difference of the first differing bytes.
int compare_keyword_prefix(const void* a, const void* b);

// Case-insensitive string compare (a-z folded to A-Z): difference of the
// first differing bytes, 0 for equal strings.
int compare_keyword_nocase(const void* a, const void* b);

// Plain byte-wise string compare (strcmp sign convention).
int compare_keyword_exact(const void* a, const void* b);
