/*
 * Swaps new file images into a set's directory, deriving temporary, backup and partial backup
 * names from each path. swap_clear frees those names, stopping at any existing backup. swap_in
 * writes the temporaries and partial backups durably, syncs the directory, renames the partial
 * backups to backup names, and then renames the temporaries over the old names. On a failure it
 * puts back what it already moved, in reverse order.
 */
#include "tools/set_swap.h"

#include <algorithm>

#include "os/file_ops.h"
#include "store/pager.h"

namespace {

std::string with_last(const std::string& path, char c) {
  std::string s = path;
  // Only the last character changes, whatever it is: "FILES.DAT" gives "FILES.DA$" and "FILES"
  // gives "FILE$". An empty path stays empty.
  if (!s.empty()) s.back() = c;
  return s;
}

// Writes a new file through a pager of its own, in steps of 1 MB, and
// makes it durable.
bool write_durable(const std::string& path, const std::vector<unsigned char>& bytes) {
  Pager p;
  if (!pager_create(p, 0, path, true)) return false;
  const size_t chunk = 1 << 20;
  bool ok = true;
  // Each step writes at most 1048576 bytes. A 2.5 MB image is written at offsets 0, 1048576 and
  // 2097152, and the last step writes 524288 bytes.
  for (size_t at = 0; ok && at < bytes.size(); at += chunk) {
    size_t n = std::min(chunk, bytes.size() - at);
    ok = pager_write(p, 0, (uint32_t)at, bytes.data() + at, (uint32_t)n);
  }
  ok = ok && pager_flush(p);
  // The pager is closed even after a failed write. The result is true only when every write, the
  // flush and the close succeeded.
  return pager_close(p, 0) && ok;
}

}  // namespace

std::string swap_temp_name(const std::string& path) { return with_last(path, '$'); }

std::string swap_backup_name(const std::string& path) { return with_last(path, '~'); }

std::string swap_partial_backup_name(const std::string& path) { return with_last(path, '%'); }

bool swap_clear(const std::vector<SwapFile>& files, std::string& why) {
  for (const SwapFile& f : files) {
    std::string bak = swap_backup_name(f.path);
    // An existing backup is never removed; the whole clear stops there.
    if (os_entry_kind(bak) != OsEntryKind::none) {
      why = bak + " is in the way (the backup of an earlier run?): move it away first";
      return false;
    }
    for (const std::string& p : {swap_temp_name(f.path), swap_partial_backup_name(f.path)}) {
      OsEntryKind k = os_entry_kind(p);
      if (k == OsEntryKind::none) continue;
      if (k == OsEntryKind::regular && os_remove_file(p)) continue;
      why = p + (k == OsEntryKind::link    ? " is a symbolic link"
                 : k == OsEntryKind::other ? " is not a plain file"
                                           : " cannot be removed") +
            ": it is not written through; move it away first";
      return false;
    }
  }
  return true;
}

bool swap_in(const std::string& dir, const std::vector<SwapFile>& files, std::string& why) {
  // Each name is recorded before its write or rename, so undo_files also removes a half-written
  // file.
  std::vector<std::string> made;  // temporary and backup files written so far
  auto undo_files = [&]() {
    for (const std::string& p : made) os_remove_file(p);
  };
  for (const SwapFile& f : files) {
    std::string tmp = swap_temp_name(f.path);
    made.push_back(tmp);
    if (!write_durable(tmp, *f.new_bytes)) {
      why = "cannot write " + tmp;
      undo_files();
      return false;
    }
  }
  for (const SwapFile& f : files) {
    if (!f.old_bytes) continue;
    std::string part = swap_partial_backup_name(f.path);
    made.push_back(part);
    if (!write_durable(part, *f.old_bytes)) {
      why = "cannot write " + part;
      undo_files();
      return false;
    }
  }
  // The directory is synced before any rename, so a backup name only ever points at a complete,
  // durable copy.
  if (!os_sync_dir(dir)) {
    why = "cannot make the directory's new entries durable";
    undo_files();
    return false;
  }
  // Only whole, durable copies take the backup names.
  for (const SwapFile& f : files) {
    if (!f.old_bytes) continue;
    std::string bak = swap_backup_name(f.path);
    made.push_back(bak);
    if (!os_rename_file(swap_partial_backup_name(f.path), bak)) {
      why = "cannot rename " + swap_partial_backup_name(f.path) + " to " + bak;
      undo_files();
      return false;
    }
  }
  if (!os_sync_dir(dir)) {
    why = "cannot make the backups' names durable";
    undo_files();
    return false;
  }
  // Puts back the first n files from their backups; true when all went back.
  auto put_back = [&](size_t n) {
    bool back = true;
    // Goes in reverse order from file n-1 down to 0. A file with old bytes is renamed back from
    // its backup, and a file that had none is removed.
    for (size_t j = n; j-- > 0;) {
      const SwapFile& f = files[j];
      if (f.old_bytes ? os_rename_file(swap_backup_name(f.path), f.path) : os_remove_file(f.path)) continue;
      back = false;
      why += "; and " + f.path + " could not be put back: its old content is in " + swap_backup_name(f.path);
    }
    return back;
  };
  for (size_t i = 0; i < files.size(); i++) {
    if (os_rename_file(swap_temp_name(files[i].path), files[i].path)) continue;
    why = "cannot rename " + swap_temp_name(files[i].path) + " to " + files[i].path;
    // When every file went back, the temporaries and backups are removed. Otherwise the backups
    // stay because they hold the old content, and only file i's temporary is removed.
    if (put_back(i))
      undo_files();
    else
      os_remove_file(swap_temp_name(files[i].path));
    // The call's result is not checked on this path, which already returns false.
    os_sync_dir(dir);
    return false;
  }
  if (!os_sync_dir(dir)) {
    why = "cannot make the renamed files durable";
    if (put_back(files.size())) undo_files();
    os_sync_dir(dir);
    return false;
  }
  return true;
}
