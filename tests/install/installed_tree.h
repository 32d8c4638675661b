// The build installed with `cmake --install` into a temporary prefix, once
// for each test suite that derives from it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"
#include "support/tmux_terminal.h"

class installed_tree : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_ = new temp_dir;
    int status = 0;
    install_output_ = new std::string(run_command(
        {CALCCONV_CMAKE, "--install", CALCCONV_BUILD_DIR, "--prefix", prefix_->path()}, &status));
    install_status_ = status;
  }
  static void TearDownTestSuite() {
    delete prefix_;
    prefix_ = nullptr;
    delete install_output_;
    install_output_ = nullptr;
  }
  void SetUp() override { ASSERT_EQ(install_status_, 0) << *install_output_; }

  // A path under the prefix.
  static std::string at(const std::string& relative) { return prefix_->path() + "/" + relative; }

  inline static temp_dir* prefix_ = nullptr;
  inline static std::string* install_output_ = nullptr;
  inline static int install_status_ = -1;
};
