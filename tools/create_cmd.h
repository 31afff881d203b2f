// zanfb create: a filebase (FILES and FILEKEY, optionally ZANBBS.CNF and
// FORUM.DAT) made from a JSON description through the ISAM engine.
#pragma once
#include <string>
#include <vector>

// Runs "zanfb create [options] FILEBASE.json DIR"; returns the exit status
// (0 done, 1 failed, 2 usage) after printing any message to stderr.
int create_command(const std::vector<std::string>& args);
