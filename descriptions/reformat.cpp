// Description reformatting and the short-description cut.
#include "descriptions/reformat.h"

#include <cstdlib>
#include <cstring>

const char DESCRIPTION_SEPARATOR[] = "\n\r";

namespace {

// Copies src into dest of dest_size bytes, cutting it to fit.
void copy_bounded(char* dest, size_t dest_size, const char* src) {
  if (dest_size == 0) return;
  size_t n = strlen(src);
  if (n > dest_size - 1) n = dest_size - 1;
  memmove(dest, src, n);
  dest[n] = '\0';
}

// Appends src to the text in dest (dest_size bytes), cutting it to fit.
void append_bounded(char* dest, size_t dest_size, const char* src) {
  size_t used = strlen(dest);
  if (used + 1 >= dest_size) return;
  copy_bounded(dest + used, dest_size - used, src);
}

bool is_sentence_end(char c) { return c == '.' || c == '?' || c == '!'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Splits a trailing "Files: ... Newest: NN/NN/NN" summary off text: on
// success text ends where "Files:" began and summary holds the line up to
// the end of its date. Otherwise summary is empty and text is unchanged.
void split_summary(char* text, char* summary) {
  summary[0] = '\0';
  char* files = strstr(text, "Files:");
  if (!files) return;
  strcpy(summary, files);
  char* newest = strstr(summary, "Newest:");
  // A text that ends before the date's first two digits has no date: the
  // bytes behind its end are not looked at.
  if (newest && strnlen(newest, 10) == 10 && is_digit(newest[8]) && is_digit(newest[9])) {
    *files = '\0';
    // Just behind the 8-character date; a shorter tail stays whole.
    if (strlen(newest) > 16) newest[16] = '\0';
  } else {
    summary[0] = '\0';
  }
}

}  // namespace

void reformat_description(char* dest, size_t dest_size, const char* src, int* line_count, bool filter_high_ascii) {
  *line_count = 0;
  size_t len = strlen(src);
  char* a = static_cast<char*>(malloc(len + 1));
  char* b = static_cast<char*>(malloc(len + 1));
  if (!a || !b) {
    free(a);
    free(b);
    copy_bounded(dest, dest_size, src);
    return;
  }
  memcpy(b, src, len + 1);

  // One long line.
  for (char* p = b; *p; ++p)
    if (*p == '\r' || *p == '\n') *p = ' ';

  if (filter_high_ascii) {
    char* out = a;
    for (const unsigned char* p = reinterpret_cast<unsigned char*>(b); *p; ++p)
      if (*p >= 0x20 && *p <= 0x7E) *out++ = static_cast<char>(*p);
    *out = '\0';
  } else {
    memcpy(a, b, len + 1);
  }

  split_summary(a, b);

  char* wrapped = wrap_text(DESCRIPTION_WIDTH, DESCRIPTION_SEPARATOR, line_count, a);
  if (!wrapped) {
    *line_count = 0;
    copy_bounded(dest, dest_size, src);
    free(a);
    free(b);
    return;
  }

  if (*line_count > DESCRIPTION_MAX_LINES && wrapped[0] != '\0') {
    // Keep the first 10 lines, without the separator behind the last one.
    int feeds = 0;
    for (char* p = wrapped + 1; *p; ++p) {
      if (*p == '\n' && ++feeds == DESCRIPTION_MAX_LINES) {
        *p = '\0';
        break;
      }
    }
  }

  copy_bounded(dest, dest_size, wrapped);
  if (b[0] != '\0' && *line_count < DESCRIPTION_MAX_LINES) {
    append_bounded(dest, dest_size, DESCRIPTION_SEPARATOR);
    append_bounded(dest, dest_size, b);
  }

  free(wrapped);
  free(a);
  free(b);
}

char* wrap_text(int width, const char* sep, int* line_count, const char* text) {
  *line_count = 0;
  size_t len = strlen(text);
  size_t sep_len = strlen(sep);
  // Each character may become two (a sentence end's blank), and every line
  // takes at least one character of the text, so this always suffices.
  size_t size = 2 * len + sep_len * (len + 1) + 1;
  char* out = static_cast<char*>(malloc(size));
  if (!out) return nullptr;
  if (len == 0 || width < 2) {
    memcpy(out, text, len + 1);
    return out;
  }

  char* line_start = out;
  char prev = '\0';
  const char* r = text;
  for (;;) {
    char* w = line_start;
    char* brk = line_start;
    while (w - line_start < width) {
      char c = *r;
      if (w == line_start && c == ' ') {  // no line begins with a blank
        ++r;
        continue;
      }
      if (is_sentence_end(prev) && c == ' ') {
        *w++ = ' ';
        *w++ = ' ';
        prev = ' ';
      } else if (prev != ' ' || c != ' ') {
        *w++ = c;
        prev = c;
      }
      if (c == '\0') {
        brk = w - 1;
        break;
      }
      if (c == ' ') brk = w - 1;
      ++r;
    }

    if (brk == line_start && *r != '\0') {
      // A word longer than the line: cut it after width - 1 characters.
      --w;
      --r;
      memcpy(w, sep, sep_len);
      line_start = w + sep_len;
    } else if (*r == '\0') {
      *w = '\0';
      ++*line_count;
      break;
    } else {
      // The word begun after the break goes to the next line.
      r -= (w - 1) - brk;
      memcpy(brk, sep, sep_len);
      line_start = brk + sep_len;
    }
    ++*line_count;
  }
  return out;
}

void fit_short_description(char* dest, const char* src, int width) {
  dest[0] = '\0';
  if (width < 0) return;
  char* buf = static_cast<char*>(malloc(static_cast<size_t>(width) + 3));
  if (!buf) return;
  size_t n = strnlen(src, static_cast<size_t>(width) + 1);
  memcpy(buf, src, n);
  buf[n] = '\0';
  for (size_t i = 0; i < n && i < static_cast<size_t>(width); ++i)
    if (buf[i] == '\r' || buf[i] == '\n') buf[i] = ' ';
  if (n > static_cast<size_t>(width)) {
    char* last_blank = strrchr(buf, ' ');
    // Without any blank the text is cut hard at width characters.
    if (last_blank) *last_blank = '\0';
    else buf[width] = '\0';
  }
  strcpy(dest, buf);
  free(buf);
}
