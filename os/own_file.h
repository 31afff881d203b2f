// The files zanchk writes for itself: the log, the directory list, the
// exclude file, the lost-file list and the batch file. Each is written only
// as a regular file that no symbolic link leads to (a link, a directory, a
// device or a pipe in its place is refused), and every write, flush and
// close is checked. A file replaced as a whole is written beside its name
// (the name with "$" as its last character) and renamed into place only
// when complete, so that a failure leaves the file before it as it was.
#pragma once
#include <cstdio>
#include <string>

enum class OwnFileMode {
  append,       // the file itself, written at its end (made when missing)
  replace,      // a new file beside it, renamed over it when complete
  copy_append,  // a copy of it beside it, written at its end, renamed over it
};

struct OwnFile {
  FILE* stream = nullptr;
  OwnFileMode mode = OwnFileMode::append;
  std::string path;     // as given (DOS or host path)
  std::string host;     // its host path; empty when its drive is not mapped
  std::string temp;     // host path of the file written beside it, when one is
  int error = 0;        // errno of the first failure, 0 while all went through
  std::string where;    // host path the failure concerns
  std::string why;      // why a place was refused, when no errno says it
};

// Checks that the place of path can take one of the own files: nothing
// there yet, or a regular file (not reached through a link). False, with
// the cause in f, otherwise.
bool own_file_place_ok(const std::string& path, OwnFile& f);

// Opens path for writing as mode says. False (no stream; the cause in f)
// when its place is refused or the file cannot be opened or made.
bool own_file_open(OwnFile& f, const std::string& path, OwnFileMode mode);

// fprintf to the open file; false once any write of it has failed (the
// first failure is kept, later text is dropped).
bool own_file_printf(OwnFile& f, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Flushes the file's buffered text to the system; false once any write of
// it has failed.
bool own_file_flush(OwnFile& f);

// Flushes, makes a file written beside its name durable and renames it into
// place, and closes. False on any failure of the file: a file written beside
// is then removed, and the file under the name stays as it was.
bool own_file_close(OwnFile& f);

// Closes without keeping anything: a file written beside is removed.
void own_file_discard(OwnFile& f);

// "<host path>: <reason>\n" of the failure; for a drive that is not mapped,
// also a line for each V_DRIVES entry that does not parse.
std::string own_file_cause(const OwnFile& f);

// Appends len bytes of text to the end of the stream's file as one piece:
// flushes what the stream holds, then writes the text; when it does not go
// in whole, the file is cut back to its length before it, so that it never
// ends in a part of the text. False with error set then.
bool own_file_append_whole(FILE* stream, const char* text, size_t len, int& error);
