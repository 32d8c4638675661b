// The end of the process, and one run of the program inside a process that
// goes on: every way out of a run ends the run alone, unwinds its frames
// and gives its exit code; a run does not reach the next.
#include "services/process.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "services/files.h"
#include "support/pc98_screen.h"
#include "support/recording_console.h"

namespace {

text t(const char* s) {
  return {reinterpret_cast<const unsigned char*>(s), static_cast<int>(std::strlen(s))};
}

// Counts the destructors run of the frames it lives in.
struct frame_guard {
  int* destroyed;
  ~frame_guard() { ++*destroyed; }
};

class RunOnce : public ::testing::Test {
 protected:
  void SetUp() override {
    recording_console::install(&screen);
    start_file_services();
  }
  void TearDown() override { recording_console::uninstall(); }
  pc98_screen screen;
};

struct way_out {
  const char* name;
  std::function<void()> leave;  // how the body ends its run
  int exit_code;
};

const way_out ways_out[] = {
    {"BodyReturns", [] {}, 0},
    {"EndProcess", [] { end_process(); }, 0},
    {"EndProcessAfterAFailure",
     [] {
       set_exit_code(1);
       end_process();
     },
     1},
    {"FatalStop", [] { fatal_stop(t("stop")); }, 1},
};

class RunOnceWayOut : public RunOnce, public ::testing::WithParamInterface<way_out> {};

TEST_P(RunOnceWayOut, EndsTheRunAloneAndUnwindsItsFrames) {
  int destroyed = 0;
  std::string alive_across_the_stop;
  const int code = run_once([&] {
    frame_guard outer{&destroyed};
    const std::string text_of_the_frame(100, 'x');  // a destructor of its own
    [&] {
      frame_guard inner{&destroyed};
      alive_across_the_stop = text_of_the_frame;
      GetParam().leave();
    }();
  });
  EXPECT_EQ(code, GetParam().exit_code);
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(alive_across_the_stop, std::string(100, 'x'));
}

INSTANTIATE_TEST_SUITE_P(Ways, RunOnceWayOut, ::testing::ValuesIn(ways_out),
                         [](const auto& info) { return std::string(info.param.name); });

// The exit code of a failed run does not reach the next run.
TEST_F(RunOnce, EachRunStartsWithExitCodeZero) {
  EXPECT_EQ(run_once([] { fatal_stop(t("first")); }), 1);
  EXPECT_EQ(run_once([] {}), 0);
  EXPECT_EQ(exit_code(), 0);
}

// The batch program's loop: a failed run between two others.
TEST_F(RunOnce, RunsOneAfterAnotherInOneProcess) {
  int runs = 0;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(run_once([&] {
                ++runs;
                if (i == 1) fatal_stop(t("second"));
              }),
              i == 1 ? 1 : 0);
  }
  EXPECT_EQ(runs, 3);
}

}  // namespace
