// Writes ZAN's configuration files ZANBBS.CNF and FORUM.DAT from the
// "config" object of a filebase description.
#pragma once
#include <string>

#include <nlohmann/json.hpp>

// Writes DIR/ZANBBS.CNF (1860 bytes: main_path, forum_count,
// area0_subjects; all other bytes zero) and DIR/FORUM.DAT (one 213-byte
// record per element of "forums", subject_count set, the rest zero).
// False with why on a bad field or a write failure.
bool write_host_files(const nlohmann::json& config, const std::string& dir, std::string& why);
