// A fresh folder under /tmp for one test, removed with everything in it.
#pragma once

#include <string>

#include "file_bytes.h"

class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A fresh folder that is TMPDIR while it lives; TMPDIR is as it was after.
class temporary_tmpdir {
 public:
  temporary_tmpdir();
  ~temporary_tmpdir();
  temporary_tmpdir(const temporary_tmpdir&) = delete;
  temporary_tmpdir& operator=(const temporary_tmpdir&) = delete;

  const std::string& path() const { return dir_.path(); }

 private:
  temp_dir dir_;
  bool was_set_ = false;
  std::string before_;
};
