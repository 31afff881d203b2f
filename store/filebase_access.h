// Opening a filebase directory for a program: for writing, the writer lock,
// the recovery of an interrupted update and the journal, in that order; for
// reading only, a look that changes nothing on the disk.
#pragma once
#include <string>

// Exit code of a program refused because another program holds the filebase.
constexpr int EXIT_FILEBASE_IN_USE = 6;

enum class FilebaseAccess {
  ready,   // go on (report may say what recovery did)
  in_use,  // another program holds the writer lock; report names it
  refused  // nothing may be written (or read); report says why
};

// Opens the filebase directory dir (DOS or host path) for writing: takes its
// writer lock for the rest of the process (released at exit), completes or
// drops a journal left by an interrupted update, and, when journal is true,
// journals every engine write in dir from now on. who describes the taker
// ("zanchk"). refused when the lock cannot be taken (a lock file that is a
// link, a directory or not ours, or a directory where no file can be made)
// or the journal found there cannot be used; nothing has been written then.
// report receives one line saying why, or what recovery did (else empty).
FilebaseAccess filebase_open_for_writing(const std::string& dir, const std::string& who, bool journal,
                                         std::string& report);

// Looks at the filebase directory dir for a program that only reads it:
// in_use while a writer holds the lock (holding a shared lock, when there is
// a lock file, until filebase_release), refused when an interrupted update
// waits in a journal. Creates, changes and removes nothing.
FilebaseAccess filebase_open_read_only(const std::string& dir, std::string& report);

// Releases the lock taken by either open (safe to call when none is held).
void filebase_release();
