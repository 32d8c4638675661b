// A fresh temporary folder that is the current directory while it lives, so
// that a test can use short relative DOS names. Also small host-side helpers
// for the files a test prepares and inspects.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "temp_dir.h"

class scratch_dir {
 public:
  scratch_dir();
  ~scratch_dir();
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;

  const std::string& path() const { return dir_.path(); }
  std::string file(const std::string& name) const { return dir_.file(name); }

 private:
  temp_dir dir_;
  std::string previous_;
};

// Host files, by (UTF-8) path relative to the current directory.
void make_file(const std::string& path, const std::string& bytes, mode_t mode = 0644);
void make_directory(const std::string& path);
// -1 when there is no such file.
long long host_file_size(const std::string& path);
// The modification time, exactly.
struct host_time {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  bool operator==(const host_time&) const = default;
};
host_time modification_time(const std::string& path);
void set_modification_time(const std::string& path, host_time t);
