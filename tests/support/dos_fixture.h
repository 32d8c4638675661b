// The fixtures of the DOS layer's tests on real files: a scratch folder as
// the current one, and the handles a test opened, closed at its end.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "support/host_faults.h"
#include "support/scratch_dir.h"
#include "support/texts.h"

// A scratch folder as the current one, and the DOS file functions through
// helpers that keep each handle they open, closed at the test's end.
class dos_files_test : public ::testing::Test {
 protected:
  void TearDown() override {
    for (int h : handles_) dos_close(h);
  }

  int open(const std::string& name, int* handle = nullptr) {
    int h = -1;
    const int error = dos_open(bytes_of(name), length_of(name), &h);
    return keep(error, h, handle);
  }
  int open_to_read(const std::string& name, int* handle = nullptr) {
    int h = -1;
    const int error = dos_open_to_read(bytes_of(name), length_of(name), &h);
    return keep(error, h, handle);
  }
  int create(const std::string& name, int* handle = nullptr) {
    int h = -1;
    const int error = dos_create(bytes_of(name), length_of(name), &h);
    return keep(error, h, handle);
  }
  void close(int h) {
    EXPECT_EQ(dos_close(h), 0);
    std::erase(handles_, h);
  }
  std::string read_all(int h) {
    std::string out;
    char buffer[256];
    int done = 0;
    while (dos_read(h, buffer, sizeof buffer, &done) == 0 && done > 0)
      out.append(buffer, static_cast<std::size_t>(done));
    return out;
  }
  int write(int h, const std::string& bytes, int* done) {
    return dos_write(h, bytes.data(), length_of(bytes), done);
  }

  scratch_dir dir_;
  std::vector<int> handles_;

 private:
  int keep(int error, int h, int* handle) {
    if (error == 0) handles_.push_back(h);
    if (handle) *handle = h;
    return error;
  }
};

// With the host calls hooked and a few files: DATA.CSV, the read-only
// RO.CSV, and SUB/IN.CSV.
class DosTest : public dos_files_test {
 protected:
  void SetUp() override {
    host_faults::install();
    make_file("DATA.CSV", "0123456789");
    make_file("RO.CSV", "keep", 0444);
    make_directory("SUB");
    make_file("SUB/IN.CSV", "in");
  }
  void TearDown() override {
    dos_files_test::TearDown();
    host_faults::uninstall();
  }
};
