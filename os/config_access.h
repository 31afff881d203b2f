// What a configuration file, its directories and its environment need of
// the host: reading the file after checking who may change it, setting an
// environment variable, making a directory path and a unique directory.
#pragma once
#include <string>

// Reads the whole file at the host path into text. Returns "" on success,
// else why it cannot be taken: it is missing or unreadable, it is not a
// regular file, or (when this process runs as root) group or others may
// write it.
std::string os_read_config_file(const std::string& path, std::string& text);

// True when this process runs with the root user's rights.
bool os_running_as_root();

// Sets an environment variable for this process and the programs it starts.
bool os_setenv(const char* name, const std::string& value);

// Makes the host directory path and any missing parents (mode 0755 before
// the umask); true when it is a directory afterwards.
bool os_make_dir_path(const std::string& path);

// Makes a new directory named prefix + six random characters in the host
// directory parent (mkdtemp); puts its path in made. False when it cannot.
bool os_make_unique_dir(const std::string& parent, const std::string& prefix, std::string& made);
