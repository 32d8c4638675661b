/*
 * Reads and writes whole files as raw bytes and lists the names in a folder. Failures are not
 * reported: a file that cannot be opened reads as an empty string, and a folder that cannot be
 * opened gives no names.
 */
#include "file_bytes.h"

#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

std::string read_bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_bytes_to(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool file_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::string hidden_names_in(const std::string& folder) {
  std::string names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (struct dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name == "." || name == ".." || name[0] != '.') continue;
      // The names are joined by single blanks in the order readdir gives them, which is not
      // sorted.
      names += (names.empty() ? "" : " ") + name;
    }
    ::closedir(dir);
  }
  return names;
}

std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (struct dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    ::closedir(dir);
  }
  return names;
}
