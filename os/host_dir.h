// Host directory helpers shared inside os/: case-insensitive name lookup.
#pragma once
#include <string>

// True when a and b are equal ignoring the case of the letters a-z.
bool host_name_equal_nocase(const std::string& a, const std::string& b);

// Finds the entry of host directory dir named name: the exact name when it
// exists, else the first entry (in directory order) equal ignoring case.
// Puts the entry's real name in found; false when there is none.
bool host_dir_lookup(const std::string& dir, const std::string& name, std::string& found);
