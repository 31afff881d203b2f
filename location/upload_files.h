// The files of an upload directory that an import turns into records: the
// directory as a record names it, and each ordinary file with its DOS name,
// date and size, or why it can have no record.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// One file of the upload directory.
struct UploadFile {
  std::string name;     // the DOS name (CP437, 8.3, upper case), or the host name when it has none
  uint16_t date = 0;    // DOS date word
  uint64_t size = 0;    // may exceed what a record's size field holds
  std::string refusal;  // why the file cannot have a record; "" when it can
  std::string host_name;  // a file without a DOS name: its host name as it is; else ""
};

// What the directory holds, in name order.
struct UploadScan {
  bool readable = false;           // the directory exists and its entries can be read
  std::vector<UploadFile> files;   // ordinary files (not hidden, not system), each once
};

// The directory dos_dir as a record's location names it: upper case (a-z),
// backslashes, "." and repeated separators dropped, ".." stepping back (never
// above the root), without a trailing backslash ("C:\FILES\UPLOADS", "C:"
// for a root). False, with location empty, when it does not begin with a
// drive letter and a colon.
bool upload_location(const std::string& dos_dir, std::string& location);

// Reads the ordinary files of the directory whose location is given (as
// upload_location makes it), not its subdirectories. Host names that are
// no DOS name, and DOS names that several host files share, are listed
// with their refusal; the other files are not judged here.
UploadScan scan_uploads(const std::string& location);
