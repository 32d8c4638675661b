// Whole-file helpers for tests and test tools.
#pragma once

#include <set>
#include <string>

std::string read_bytes_of(const std::string& path);
void write_bytes_to(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);
// The names in a folder that start with a dot ("." and ".." aside): the
// files a run may leave behind by mistake.
std::string hidden_names_in(const std::string& folder);
// Every name in a folder, hidden ones included ("." and ".." aside).
std::set<std::string> names_in(const std::string& folder);
