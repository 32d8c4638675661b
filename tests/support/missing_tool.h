// A test that needs a tool the machine lacks (a shell, a converter, a
// locale's sources): skipped on a developer's machine, failed under CI=true,
// where every tool must be installed (.ci/run installs them) and a skip
// would pass unnoticed.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

inline bool tools_are_required() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

// As GTEST_SKIP() in a test or its SetUp, a failure under CI=true; the
// stream after it says what is missing.
#define SKIP_WITHOUT_TOOL()                                                               \
  return GTEST_MESSAGE_(tools_are_required() ? "Missing under CI=true, where every tool " \
                                               "must be installed"                        \
                                             : "",                                        \
                        tools_are_required() ? ::testing::TestPartResult::kFatalFailure   \
                                             : ::testing::TestPartResult::kSkip)
