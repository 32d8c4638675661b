// The wait for a pipe or terminal to take output: room at once or once the
// reader reads, none from a pipe whose reader is gone, and a reader that
// stopped reading never holds a termination request for long.
#include "platform/output_room.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/stop_signals.h"

namespace {

// A pipe whose writing end takes nothing more.
struct full_pipe {
  int read_end = -1;
  int write_end = -1;
  full_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    read_end = fds[0];
    write_end = fds[1];
    ::fcntl(write_end, F_SETFL, O_NONBLOCK);
    const char block[4096] = {};
    while (::write(write_end, block, sizeof block) > 0) {
    }
    ::fcntl(write_end, F_SETFL, 0);
  }
  ~full_pipe() {
    if (read_end >= 0) ::close(read_end);
    if (write_end >= 0) ::close(write_end);
  }
  full_pipe(const full_pipe&) = delete;
  full_pipe& operator=(const full_pipe&) = delete;
};

TEST(OutputRoom, APipeWithRoomTakesOutputAtOnce) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  bool stuck = false;
  EXPECT_TRUE(wait_for_output_room(fds[1], &stuck));
  EXPECT_FALSE(stuck);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(OutputRoom, AFullPipeTakesOutputOnceItsReaderReads) {
  full_pipe p;
  ASSERT_GE(p.write_end, 0);
  // The reader reads whenever it comes to it: before the wait or during it.
  std::thread reader([&] {
    char block[65536];
    while (::read(p.read_end, block, sizeof block) < 0 && errno == EINTR) {
    }
  });
  bool stuck = false;
  EXPECT_TRUE(wait_for_output_room(p.write_end, &stuck));
  EXPECT_FALSE(stuck);
  reader.join();
}

TEST(OutputRoom, APipeWithoutAReaderOrNoDescriptorTakesNone) {
  full_pipe p;
  ASSERT_GE(p.write_end, 0);
  ::close(p.read_end);
  p.read_end = -1;
  bool stuck = false;
  EXPECT_FALSE(wait_for_output_room(p.write_end, &stuck));
  EXPECT_FALSE(stuck) << "a failed output is not a stuck one";
  const int closed = ::dup(p.write_end);
  ::close(closed);
  EXPECT_FALSE(wait_for_output_room(closed, &stuck));
  EXPECT_FALSE(stuck);
}

[[noreturn]] void stop_action() { std::_Exit(7); }

// In a process of its own, after a termination request: a full pipe that
// nobody reads is given up (stuck), and each wait after that gives up too,
// even with room; a pipe with room takes output while nothing is stuck.
// The request stays for the next safe point (the stop action, exit code
// 7). Exits with the count of checks that failed, else 0 before the
// safe point, never reached here.
[[noreturn]] void wait_after_a_request() {
  stop_signals_start(stop_action);
  ::raise(SIGTERM);
  int wrong = 0;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) std::_Exit(90);
  bool stuck = false;
  if (!wait_for_output_room(fds[1], &stuck) || stuck) ++wrong;
  full_pipe p;
  if (wait_for_output_room(p.write_end, &stuck) || !stuck) ++wrong;
  if (wait_for_output_room(p.write_end, &stuck) || !stuck) ++wrong;
  if (wait_for_output_room(fds[1], &stuck)) ++wrong;
  if (!stop_signals_requested()) ++wrong;
  if (wrong > 0) std::_Exit(wrong);
  stop_signals_check();
  std::_Exit(0);
}

TEST(OutputRoomDeathTest, AReaderThatStoppedIsGivenUpAfterATerminationRequest) {
  EXPECT_EXIT(wait_after_a_request(), ::testing::ExitedWithCode(7), "");
}

}  // namespace
