/*
 * Turns a record's DOS directory into a canonical location and lists that directory's files for an
 * import. upload_location works on the text alone, without the disk. scan_uploads reads the
 * directory at such a location, keeps the first entry of each DOS name and refuses names that
 * several host files share. It then adds the host names that have no DOS form, and returns
 * everything sorted by name.
 */
#include "location/upload_files.h"

#include <algorithm>
#include <map>

#include "location/visible_text.h"
#include "os/ascii.h"
#include "os/dos_find.h"

bool upload_location(const std::string& dos_dir, std::string& location) {
  location.clear();
  if (dos_dir.size() < 2 || dos_dir[1] != ':') return false;
  char drive = ascii_upper(dos_dir[0]);
  if (drive < 'A' || drive > 'Z') return false;
  std::vector<std::string> parts;
  std::string part;
  // Example: "c:/files/./x/../uploads/" keeps FILES, skips ".", pushes then pops X, keeps UPLOADS
  // and ignores the empty tail, giving C:\FILES\UPLOADS.
  auto take = [&]() {
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    part.clear();
  };
  for (size_t i = 2; i < dos_dir.size(); i++) {
    char c = dos_dir[i];
    if (c == '\\' || c == '/')
      take();
    else
      part += ascii_upper(c);
  }
  take();
  location = std::string(1, drive) + ":";
  for (const std::string& p : parts) location += "\\" + p;
  return true;
}

UploadScan scan_uploads(const std::string& location) {
  UploadScan scan;
  const std::string dir = location + "\\";
  DirState state = os_dir_state(dir);
  if (state == DirState::missing || state == DirState::unreadable) return scan;
  scan.readable = true;

  std::map<std::string, unsigned> hosts;  // host files per DOS name
  FindData fd;
  for (FindState* s = os_find_first(dir + "*.*", 0, fd); s; s = os_find_next(s, fd) ? s : nullptr) {
    UploadFile f;
    f.name = fd.name;
    f.date = fd.date;
    f.size = fd.size;
    // Every entry and every short name that claims a DOS name is counted, but only the first entry
    // is kept; refusals wait until all entries are counted.
    if (++hosts[f.name] == 1) scan.files.push_back(f);
    if (fd.alt_name[0]) ++hosts[fd.alt_name];
  }
  for (UploadFile& f : scan.files)
    if (hosts[f.name] > 1)
      f.refusal = std::to_string(hosts[f.name]) + " host files have this DOS name, which of them is meant cannot be told";
  for (const std::string& host : os_find_non_dos_names(dir)) {
    UploadFile f;
    f.name = visible_text(host.c_str());
    f.host_name = host;
    f.refusal = "not a DOS 8.3 name (too long, blanks, characters DOS forbids or CP437 lacks)";
    scan.files.push_back(f);
  }
  std::sort(scan.files.begin(), scan.files.end(),
            [](const UploadFile& a, const UploadFile& b) { return a.name < b.name; });
  return scan;
}
