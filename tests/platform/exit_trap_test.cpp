// The trap that lets a test or a fuzzer run the program's end of the
// process in-process.
#include <gtest/gtest.h>

#include "platform/dos.h"

namespace {

int trapped_code = -1;
int trap_calls = 0;
struct trapped {};

void jumping_trap(int code) {
  trapped_code = code;
  ++trap_calls;
  throw trapped{};
}

void returning_trap(int) {}

// dos_exit under the jumping trap; the exit code it was given.
int exit_through_trap(int code) {
  trapped_code = -1;
  try {
    dos_exit(code);
  } catch (const trapped&) {
  }
  return trapped_code;
}

TEST(ExitTrap, TakesTheEndOfTheProcessWithItsCode) {
  dos_set_exit_trap(jumping_trap);
  trap_calls = 0;
  EXPECT_EQ(exit_through_trap(0), 0);
  EXPECT_EQ(exit_through_trap(1), 1);
  // Still in place for the next run.
  EXPECT_EQ(exit_through_trap(1), 1);
  EXPECT_EQ(trap_calls, 3);
  dos_set_exit_trap(nullptr);
}

TEST(ExitTrapDeathTest, WithoutATrapTheProcessEnds) {
  dos_set_exit_trap(jumping_trap);
  dos_set_exit_trap(nullptr);
  EXPECT_EXIT(dos_exit(3), ::testing::ExitedWithCode(3), "");
}

TEST(ExitTrapDeathTest, ATrapThatReturnsStillEndsTheProcess) {
  EXPECT_EXIT(
      {
        dos_set_exit_trap(returning_trap);
        dos_exit(1);
      },
      ::testing::ExitedWithCode(1), "");
}

}  // namespace
