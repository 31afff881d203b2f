#include "os/text_file.h"

#include <sys/stat.h>

#include <string>

#include "os/dos_path.h"

FILE* os_text_open(const std::string& path, const char* mode) {
  if (!mode) return nullptr;
  std::string host;
  if (!os_resolve(path, host)) return nullptr;
  std::string m;
  for (const char* p = mode; *p; p++)
    if (*p != 't') m += *p;
  m += 'e';  // close on exec: spawned commands do not inherit our streams
  struct stat st;
  if (m[0] == 'r' && stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return nullptr;
  FILE* f = std::fopen(host.c_str(), m.c_str());
  if (!f) return nullptr;
  // The path may have changed between the two looks.
  if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
    std::fclose(f);
    return nullptr;
  }
  return f;
}

char* os_text_gets(char* buf, int size, FILE* f) {
  if (!buf || size <= 0 || !f) return nullptr;
  int n = 0;
  bool at_end = false;
  while (n < size - 1) {
    int c = std::getc(f);
    if (c == EOF) {
      at_end = true;
      break;
    }
    if (c == 0x1A) {
      // End of the text: push the mark back so every later read stops here too.
      std::ungetc(c, f);
      at_end = true;
      break;
    }
    if (c == '\r') {
      int next = std::getc(f);
      if (next == '\n') {
        c = '\n';
      } else if (next != EOF) {
        std::ungetc(next, f);
      }
    }
    buf[n++] = (char)c;
    if (c == '\n') break;
  }
  buf[n] = '\0';
  if (n == 0 && size > 1 && at_end) return nullptr;
  return buf;
}
