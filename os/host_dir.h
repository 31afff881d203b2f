// Host directory helpers shared inside os/: case-insensitive name lookup.
#pragma once
#include <string>

// True when a and b are equal ignoring the case of the letters a-z.
bool host_name_equal_nocase(const std::string& a, const std::string& b);

// Finds the entry of host directory dir named name: the exact name when it
// exists, else (for a name with CP437 letters, unless V_HOSTNAMES is cp437)
// its UTF-8 spelling, else the first entry (in directory order) equal
// ignoring case or, for such a name, whose DOS name it is.
// Puts the entry's real name in found; false when there is none.
bool host_dir_lookup(const std::string& dir, const std::string& name, std::string& found);
