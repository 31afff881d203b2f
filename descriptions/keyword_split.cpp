// Keyword exclusion list and keyword splitting.
#include "descriptions/keyword_split.h"

#include <cstdio>
#include <cstring>

#include "os/ascii.h"
#include "os/text_file.h"
#include "support/console.h"


namespace {

// Characters that end a word in a short description.
const char SEPARATORS[] = " ,!()[]{}?;&/";
// Characters that end a word in KEYWORDS.XCL.
const char XCL_SEPARATORS[] = " ,;";
// The line reader takes at most this many characters per piece.
const int XCL_PIECE = 126;
// Only this many characters of a short description are split.
const int SPLIT_TEXT = 127;

// ASCII letters and digits only; bytes 0x80-0xFF are neither.
bool is_keyword_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool is_white(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The byte compared: a-z as A-Z.
unsigned char fold(unsigned char c) { return static_cast<unsigned char>(ascii_upper(static_cast<char>(c))); }

// Strips a token to a keyword in place: the tail is cut to KEYWORD_MAX
// characters first, then non-alphanumerics are taken off both ends.
void clean_token(char* token) {
  size_t len = strlen(token);
  if (len > static_cast<size_t>(KEYWORD_MAX)) {
    len = KEYWORD_MAX;
    token[len] = '\0';
  }
  // The first character is left to the front cleaning.
  for (size_t i = len - 1; i > 0 && !is_keyword_char(token[i]); --i) token[i] = '\0';
  size_t skip = 0;
  while (token[skip] && !is_keyword_char(token[skip])) ++skip;
  if (skip) memmove(token, token + skip, strlen(token + skip) + 1);
}

// True when list holds a word that is a prefix of token or has it as prefix.
bool holds_related_word(const List* list, const char* token) {
  for (ListNode* n = list->head; n; n = n->next)
    if (compare_keyword_prefix(list_node_data(n), token) == 0) return true;
  return false;
}

}  // namespace

int compare_keyword_prefix(const void* a, const void* b) {
  const unsigned char* x = static_cast<const unsigned char*>(a);
  const unsigned char* y = static_cast<const unsigned char*>(b);
  for (; *x && *y; ++x, ++y)
    if (*x != *y) return *x - *y;
  return 0;
}

int compare_keyword_nocase(const void* a, const void* b) {
  const unsigned char* x = static_cast<const unsigned char*>(a);
  const unsigned char* y = static_cast<const unsigned char*>(b);
  for (;; ++x, ++y) {
    int d = fold(*x) - fold(*y);
    if (d != 0 || *x == 0) return d;
  }
}

int compare_keyword_exact(const void* a, const void* b) {
  return strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

void keyword_exclusions_init(List* list) {
  list_init_strings(list, &list_string_ops);
  list_set_compare(list, compare_keyword_nocase);
}

int load_keyword_exclusions(const char* path, List* list) {
  bool not_regular = false;
  FILE* f = os_text_open(path, "r", &not_regular);
  if (not_regular) return -1;
  if (!f) return 0;
  char piece[XCL_PIECE + 1];
  while (os_text_gets(piece, sizeof piece, f)) {
    size_t len = strlen(piece);
    if (len > 1 && is_white(piece[len - 1])) piece[len - 1] = '\0';
    ascii_upper_in_place(piece);
    char* save = nullptr;
    for (char* word = strtok_r(piece, XCL_SEPARATORS, &save); word;
         word = strtok_r(nullptr, XCL_SEPARATORS, &save)) {
      if (list_find(list, word)) continue;
      if (!list_insert_sorted(list, word)) {
        fclose(f);
        return 1;
      }
    }
  }
  fclose(f);
  return 0;
}

void split_keywords(List* list, const char* text, List* exclusions) {
  char buf[SPLIT_TEXT + 1];
  strncpy(buf, text, SPLIT_TEXT);
  buf[SPLIT_TEXT] = '\0';
  char* save = nullptr;
  for (char* token = strtok_r(buf, SEPARATORS, &save); token;
       token = strtok_r(nullptr, SEPARATORS, &save)) {
    if (strlen(token) < static_cast<size_t>(KEYWORD_MIN)) continue;
    clean_token(token);
    if (strlen(token) < static_cast<size_t>(KEYWORD_MIN)) continue;
    if (exclusions && exclusions->compare && list_find(exclusions, token)) continue;
    if (holds_related_word(list, token)) continue;
    list_goto(list, 0);
    if (!list_insert_after(list, token)) out_of_memory_exit();
  }
}
