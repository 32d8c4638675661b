// The base of tests that run the conversions on real files: a fresh folder
// that is the current directory, the screen captured to a file there, and
// the file services started; every file closed and the folder left at the
// end.
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "support/temp_dir.h"

class conversion_test : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // What the code under test showed (also from a death test's child).
  std::string screen() const;
  // Empties the screen record (the capture keeps writing to the same file).
  void forget_screen() const;

  temp_dir dir_;

 private:
  char previous_dir_[PATH_MAX] = {};
};
