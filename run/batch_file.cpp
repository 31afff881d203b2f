#include "run/batch_file.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "os/dos_find.h"
#include "os/dos_path.h"
#include "os/own_file.h"
#include "run/answer.h"
#include "support/console.h"
#include "run/program_paths.h"
#include "run/run_options.h"
#include "run/switch_table.h"

namespace {

bool shell_safe(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr("_@%+:,./-", c) != nullptr;
}

// True when the typed text has a file name part that is not all blanks
// (otherwise the file would be the hidden ".BAT").
bool names_a_file(const std::string& typed) {
  std::string drive, dir, name, ext;
  os_split_path(typed, drive, dir, name, ext);
  return name.find_first_not_of(' ') != std::string::npos;
}

}  // namespace

std::string shell_quote(const std::string& word) {
  bool safe = !word.empty();
  for (char c : word) safe = safe && shell_safe(c);
  if (safe) return word;
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

std::string batch_file_path(const std::string& typed) {
  std::string drive, dir, name, ext;
  os_split_path(typed, drive, dir, name, ext);
  return drive + dir + name + ".BAT";
}

std::string batch_file_line(const std::string& program) {
  std::vector<std::string> words;
  words.push_back(program);
  if (run_options.default_path[0]) words.push_back(run_options.default_path);
  for (std::string& word : batch_switch_words(run_options, subject_list)) words.push_back(word);

  std::string line;
  for (const std::string& word : words) {
    if (!line.empty()) line += ' ';
    line += shell_quote(word);
  }
  return line;
}

void write_batch_file() {
  std::string path;
  for (;;) {
    console_printf("\nBatch file name: ");
    std::string typed;
    if (!read_answer(typed)) return;  // end of input: nothing is saved
    if (!names_a_file(typed)) continue;  // ENTER alone (or a bare directory) asks again
    path = batch_file_path(typed);
    if (!os_exists(path)) break;
    console_printf("\nThat file already exists.  Overwrite it? (y/N) ");
    if (read_yes_answer()) break;
  }
  std::string line = batch_file_line(program_paths.invoked_as);
  // Written beside a file of that name and put in its place only when
  // whole; a line that did not reach the disk whole is reported like one
  // that could not be started, with the cause, and the run goes on.
  OwnFile f;
  if (own_file_open(f, path, OwnFileMode::replace) && own_file_printf(f, "%s", line.c_str()) && own_file_close(f))
    return;
  own_file_discard(f);
  console_printf("\nCan't open file (%s) to save parameters.\n", path.c_str());
  console_printf("%s", own_file_cause(f).c_str());
}
