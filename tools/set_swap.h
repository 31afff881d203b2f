// Puts the new files of a file set in place without ever changing the old
// ones in place: the new files are written beside them under temporary
// names and made durable, copies of the old ones are written under names of
// their own, made durable and only then renamed to the backup names (so a
// backup is always whole), and only then are the new files renamed over the
// old names. Every file is made new: a name already taken is never written
// through.
#pragma once
#include <string>
#include <vector>

struct SwapFile {
  std::string path;                       // the file's own name (e.g. dir/FILES.DAT)
  const std::vector<unsigned char>* old_bytes = nullptr;  // null: no old file
  const std::vector<unsigned char>* new_bytes = nullptr;
};

// The temporary, backup and backup-in-progress names of a file: the last
// character of its extension becomes '$', '~' or '%' (FILES.DAT ->
// FILES.DA$, FILES.DA~, FILES.DA%).
std::string swap_temp_name(const std::string& path);
std::string swap_backup_name(const std::string& path);
std::string swap_partial_backup_name(const std::string& path);

// Makes way for the swap: a temporary or partial backup left by an earlier
// run is removed when it is a plain file; a backup, or any of those names
// held by a link, pipe or directory, is refused (false, why says which and
// what to do).
bool swap_clear(const std::vector<SwapFile>& files, std::string& why);

// Writes, syncs and swaps in the files of dir. On failure (why set) every
// file is as it was before and no temporary or backup file is left.
bool swap_in(const std::string& dir, const std::vector<SwapFile>& files, std::string& why);
