// zanfb's side of the filebase's safety: the writer lock and the recovery of
// an interrupted update before a command touches a filebase, and the
// command "recover".
#pragma once
#include <string>
#include <vector>

// Exit code of a command refused because another program holds the filebase.
constexpr int ZANFB_IN_USE = 6;

// Directory of a set path (DIR/FILES -> DIR; FILES -> ".").
std::string set_directory(const std::string& set_path);

// Takes the writer lock of dir for the rest of the command and completes or
// drops a journal found there, reporting on standard error. 0 to go on, or
// the exit code to end the command with (ZANFB_IN_USE, or 2 when recovery
// failed). A directory that does not exist is left alone.
int guard_directory(const std::string& dir);

// zanfb recover DIR: only the lock and the recovery; 0 also when there was
// nothing to recover.
int recover_command(const std::vector<std::string>& args);
