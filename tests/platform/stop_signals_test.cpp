// Termination requests and job control from outside.
#include "platform/stop_signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

// Raises real signals against the stop_signals functions and judges them by exit status, by the
// wake descriptor or by bytes in a pipe. Where the action is meant to run, the test works in a
// child process: exit_7 turns a run of the action into status 7, and the other _exit codes tell
// which step went wrong. Tests that start the handlers in the test process itself must call
// stop_signals_end, as signal handlers belong to the whole process. The job-control tests fork a
// child and compare the order of its marks.
[[noreturn]] void exit_7() { _exit(7); }

int action_runs = 0;
// One run exits with 10 + 1 = 11. A nested run would raise the count before any exit, so 11 could
// no longer be reached.
[[noreturn]] void action_that_is_signalled_again() {
  ++action_runs;
  raise(SIGTERM);
  stop_signals_check();  // must not run the action a second time
  _exit(10 + action_runs);
}

// The zero timeout makes this a look, not a wait. POLLIN is tested as well because poll also
// returns 1 for a mere hangup, as on an empty pipe whose writers are gone.
bool readable(int fd) {
  struct pollfd p = {fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

class TerminationSignal : public ::testing::TestWithParam<int> {};

TEST_P(TerminationSignal, ActsAtTheNextSafePointOnly) {
  const int sig = GetParam();
  // Status 2 means the signal left no request, 3 that the check returned without acting on it.
  EXPECT_EXIT(
      {
        stop_signals_start(exit_7);
        raise(sig);
        if (!stop_signals_requested()) _exit(2);  // the handler only noted it
        stop_signals_check();
        _exit(3);
      },
      ::testing::ExitedWithCode(7), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignal,
                         ::testing::Values(SIGTERM, SIGHUP, SIGQUIT, SIGINT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// Two defers need two resumes: after the first resume one deferral is still open. Status 2 would
// mean the request got lost on the way, 3 that nothing acted on it.
TEST(StopSignals, DeferralNestsAndTheRequestWaitsForTheOutermostResume) {
  EXPECT_EXIT(
      {
        stop_signals_start(exit_7);
        stop_signals_defer();
        stop_signals_defer();
        raise(SIGTERM);
        stop_signals_check();
        stop_signals_resume();
        stop_signals_check();
        stop_signals_resume();
        if (!stop_signals_requested()) _exit(2);
        stop_signals_check();
        _exit(3);
      },
      ::testing::ExitedWithCode(7), "");
}

// No check follows the resume, so the resume itself has to run the action; status 3 means it
// returned with the request still waiting.
TEST(StopSignals, TheOutermostResumeActsOnARequestThatWaited) {
  EXPECT_EXIT(
      {
        stop_signals_start(exit_7);
        stop_signals_defer();
        raise(SIGINT);
        stop_signals_check();
        stop_signals_resume();
        _exit(3);
      },
      ::testing::ExitedWithCode(7), "");
}

TEST(StopSignals, TheActionRunsOnceEvenWhenSignalledAgain) {
  EXPECT_EXIT(
      {
        stop_signals_start(action_that_is_signalled_again);
        raise(SIGHUP);
        stop_signals_check();
        _exit(3);
      },
      ::testing::ExitedWithCode(11), "");
}

// Readiness of the descriptor and the request are separate states: a poll loop may empty the first
// without losing the second. Status 4 would mean that clearing dropped the request too.
TEST(StopSignals, ClearingTheWakeDescriptorKeepsTheRequestForTheSafePoint) {
  EXPECT_EXIT(
      {
        stop_signals_start(exit_7);
        raise(SIGHUP);
        const int fd = stop_signals_wake_fd();
        if (!readable(fd)) _exit(2);
        stop_signals_clear_wake();
        if (readable(fd)) _exit(3);
        stop_signals_check();
        _exit(4);
      },
      ::testing::ExitedWithCode(7), "");
}

// This lowers the hard limit too, which an unprivileged process cannot raise again, so call it
// only in a child that is about to end.
bool limit_file_size(rlim_t bytes) {
  struct rlimit limit;
  limit.rlim_cur = bytes;
  limit.rlim_max = bytes;
  return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

// A write beyond the file-size limit fails with EFBIG, as a write to a full
// disk fails, instead of ending the process.
TEST(StopSignals, AFileSizeLimitMakesTheWriteFailInsteadOfEndingTheProcess) {
  const std::string path = ::testing::TempDir() + "stop_signals_fsize_" + std::to_string(getpid());
  // With a limit of 1024, the first write of 4096 bytes stores 1024 and the second, starting at
  // the limit, stores none. errno is saved before unlink can change it.
  EXPECT_EXIT(
      {
        stop_signals_start(exit_7);
        if (!limit_file_size(1024)) _exit(2);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) _exit(3);
        char block[4096] = {};
        ssize_t first = ::write(fd, block, sizeof block);  // cut at the limit
        ssize_t second = ::write(fd, block, sizeof block);
        const int error = errno;
        ::unlink(path.c_str());
        _exit(first == 1024 && second == -1 && error == EFBIG ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(StopSignals, ASignalMakesTheWakeDescriptorReadableUntilTheSafePoint) {
  stop_signals_start(exit_7);
  const int fd = stop_signals_wake_fd();
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(readable(fd));
  // This runs in the test process, so the deferral keeps the check below from running exit_7 and
  // ending the whole test program.
  stop_signals_defer();
  raise(SIGTERM);
  EXPECT_TRUE(readable(fd));
  // Even a deferred check empties the wake descriptor.
  stop_signals_check();
  EXPECT_FALSE(readable(fd));
  // There is no matching resume before this, because it would act on the waiting SIGTERM.
  stop_signals_end();
  EXPECT_EQ(stop_signals_wake_fd(), -1);
}

// Only its address matters, for the comparisons below.
void custom_handler(int) {}

TEST(StopSignals, EndGivesBackTheHandlersThatWereThere) {
  struct sigaction custom = {};
  custom.sa_handler = custom_handler;
  sigemptyset(&custom.sa_mask);
  struct sigaction before_term, before_pipe, before_fsize;
  ::sigaction(SIGTERM, &custom, &before_term);
  ::sigaction(SIGPIPE, nullptr, &before_pipe);
  ::sigaction(SIGXFSZ, nullptr, &before_fsize);

  stop_signals_start(exit_7);
  struct sigaction now;
  ::sigaction(SIGPIPE, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  ::sigaction(SIGXFSZ, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  ::sigaction(SIGTERM, nullptr, &now);
  EXPECT_NE(now.sa_handler, custom_handler);
  EXPECT_EQ(now.sa_flags & SA_RESTART, 0) << "a blocking call returns on the signal";
  stop_signals_end();

  ::sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, custom_handler);
  ::sigaction(SIGPIPE, nullptr, &now);
  EXPECT_EQ(now.sa_handler, before_pipe.sa_handler);
  ::sigaction(SIGXFSZ, nullptr, &now);
  EXPECT_EQ(now.sa_handler, before_fsize.sa_handler);
  ::sigaction(SIGTERM, &before_term, nullptr);
}

// Job control runs in a child of its own process group (a group that is not
// orphaned: the kernel would discard a stop otherwise).
int marks_fd = -1;
// A lost mark needs no handling here, since the string the parent compares would then differ.
void mark(char c) {
  ssize_t ignored = ::write(marks_fd, &c, 1);
  (void)ignored;
}
void mark_leave() { mark('L'); }
void mark_enter() { mark('E'); }

// Stops as soon as nothing is readable, so the caller must first know that the child has stopped
// or exited; otherwise marks may still be on their way.
std::string read_marks(int fd) {
  std::string s;
  char buffer[16];
  while (readable(fd)) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    s.append(buffer, static_cast<std::size_t>(n));
  }
  return s;
}

// WUNTRACED makes waitpid return for a stop as well; a child that exits instead gives false.
bool wait_stopped(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, WUNTRACED) == pid && WIFSTOPPED(status);
}

// A child killed by a signal gives -1, which no exit status (0 to 255) can equal.
int wait_exited(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(StopSignalsJobControl, AStopFromOutsideHandsTheTerminalBackAndTakesItAgain) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setpgid(0, 0);
    marks_fd = fds[1];
    stop_signals_start(exit_7);
    stop_signals_set_terminal(mark_leave, mark_enter);
    raise(SIGTSTP);
    mark('R');  // not stopped yet: that waits for the safe point
    stop_signals_check();
    mark('D');
    _exit(0);
  }
  ::close(fds[1]);
  ASSERT_TRUE(wait_stopped(pid));
  // R comes before L because raise only notes the stop; the check then calls mark_leave and stops.
  // E and D follow only after SIGCONT.
  EXPECT_EQ(read_marks(fds[0]), "RL");
  ::kill(pid, SIGCONT);
  EXPECT_EQ(wait_exited(pid), 0);
  EXPECT_EQ(read_marks(fds[0]), "ED");
  ::close(fds[0]);
}

TEST(StopSignalsJobControl, AContinueAfterAnUncatchableStopTakesTheTerminalAgain) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setpgid(0, 0);
    marks_fd = fds[1];
    stop_signals_start(exit_7);
    stop_signals_set_terminal(mark_leave, mark_enter);
    // Tells the parent that the handlers are in place, so SIGSTOP and SIGCONT cannot come too
    // early.
    mark('R');
    struct pollfd p = {stop_signals_wake_fd(), POLLIN, 0};
    // A signal can interrupt poll with -1, so it is called again and then finds the wake
    // descriptor readable. The five seconds keep a missing wake from hanging the child.
    while (::poll(&p, 1, 5000) < 0) {
    }
    stop_signals_check();
    _exit(0);
  }
  ::close(fds[1]);
  char ready = 0;
  // This read blocks until the child is ready and takes the R out of the pipe, leaving E alone for
  // the last comparison. No L is expected, as SIGSTOP gives the process no chance to run
  // mark_leave.
  ASSERT_EQ(::read(fds[0], &ready, 1), 1);
  ::kill(pid, SIGSTOP);
  ASSERT_TRUE(wait_stopped(pid));
  ::kill(pid, SIGCONT);
  EXPECT_EQ(wait_exited(pid), 0);
  EXPECT_EQ(read_marks(fds[0]), "E");
  ::close(fds[0]);
}

}  // namespace
