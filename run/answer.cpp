/*
 * Reads dialogue answers from standard input one line at a time and turns them into yes/no or
 * numeric values.
 */
#include "run/answer.h"

#include <cstdio>

#include "support/console.h"
#include "support/decimal.h"

bool read_answer(std::string& line) {
  std::fflush(stderr);  // the prompt shows first, also on a line-buffered console
  line.clear();
  int c;
  bool got = false;
  while ((c = std::getchar()) != EOF) {
    // A lone newline still counts as an answer; only end of input with nothing read returns false.
    got = true;
    if (c == '\n') break;
    line += static_cast<char>(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return got;
}

bool answers_yes(const std::string& line) { return line[0] == 'y' || line[0] == 'Y'; }

bool read_yes_answer() {
  std::string line;
  return read_answer(line) && answers_yes(line);
}

int16_t answer_value(const char* text) { return decimal_16(text); }

int ask_yes_no(const char* question) {
  console_printf("\n\n%s", question);
  return read_yes_answer() ? 1 : 0;
}
