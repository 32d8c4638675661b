// The fixture of the DOS layer's tests on real files: a scratch folder as
// the current one with a few files, and the handles a test opened, closed
// at its end.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "support/host_faults.h"
#include "support/scratch_dir.h"
#include "support/texts.h"

class DosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_faults::install();
    make_file("DATA.CSV", "0123456789");
    make_file("RO.CSV", "keep", 0444);
    make_directory("SUB");
    make_file("SUB/IN.CSV", "in");
  }
  void TearDown() override {
    for (int h : handles_) dos_close(h);
    host_faults::uninstall();
  }

  int open(const std::string& name, int* handle = nullptr) {
    int h = -1;
    int error = dos_open(bytes_of(name), length_of(name), &h);
    if (error == 0) handles_.push_back(h);
    if (handle) *handle = h;
    return error;
  }
  int create(const std::string& name, int* handle = nullptr) {
    int h = -1;
    int error = dos_create(bytes_of(name), length_of(name), &h);
    if (error == 0) handles_.push_back(h);
    if (handle) *handle = h;
    return error;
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
};
