// Puts the new files of a file set in place without ever changing the old
// ones in place: the new files are written beside them under temporary
// names and made durable, copies of the old ones are kept as backups, and
// only then are the new files renamed over the old names.
#pragma once
#include <string>
#include <vector>

struct SwapFile {
  std::string path;                       // the file's own name (e.g. dir/FILES.DAT)
  const std::vector<unsigned char>* old_bytes = nullptr;  // null: no old file
  const std::vector<unsigned char>* new_bytes = nullptr;
};

// The temporary and backup names of a file: the last character of its
// extension becomes '$' or '~' (FILES.DAT -> FILES.DA$, FILES.DA~).
std::string swap_temp_name(const std::string& path);
std::string swap_backup_name(const std::string& path);

// Writes, syncs and swaps in the files of dir. On failure (why set) every
// file is as it was before and no temporary or backup file is left.
bool swap_in(const std::string& dir, const std::vector<SwapFile>& files, std::string& why);
