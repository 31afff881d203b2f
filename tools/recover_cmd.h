// zanfb's side of the filebase's safety: the writer lock and the recovery of
// an interrupted update before a command touches a filebase, and the
// command "recover".
#pragma once
#include <string>
#include <vector>

#include "store/filebase_access.h"

// Exit code of a command refused because another program holds the filebase.
constexpr int ZANFB_IN_USE = EXIT_FILEBASE_IN_USE;

// Directory of a set path (DIR/FILES -> DIR; FILES -> ".").
std::string set_directory(const std::string& set_path);

// Opens dir for a writing command (filebase_open_for_writing: the lock for
// the rest of the command, then recovery), reporting on standard error. 0
// to go on, or the exit code to end the command with (ZANFB_IN_USE, or 2
// when the lock cannot be taken or the journal cannot be used; nothing was
// written then). A directory that does not exist is left alone.
int guard_directory(const std::string& dir);

// Opens dir for a command that only reads (filebase_open_read_only): writes
// nothing; ZANFB_IN_USE while a writer holds it, 2 (with a message) when an
// interrupted update waits in its journal, else 0.
int read_only_directory(const std::string& dir);

// zanfb recover DIR: only the lock and the recovery; 0 also when there was
// nothing to recover.
int recover_command(const std::vector<std::string>& args);
