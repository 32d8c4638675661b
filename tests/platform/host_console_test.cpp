// The console device on a real terminal: a pseudo-terminal whose far end
// this test holds, with the device working in a child process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "platform/console_device.h"
#include "platform/stop_signals.h"
#include "support/locales.h"
#include "support/missing_tool.h"
#include "support/process_state.h"

namespace {

using namespace std::chrono_literals;

const console_device& dev() { return host_console_device(); }

// ---- the child's side ----
int report_fd = -1;
int go_fd = -1;

void report(const std::string& line) {
  std::string l = line + "\n";
  ssize_t ignored = ::write(report_fd, l.data(), l.size());
  (void)ignored;
}

void wait_go() {
  char c;
  while (::read(go_fd, &c, 1) < 0 && errno == EINTR) {
  }
}

void write_control(const char* s) {
  dev().write(reinterpret_cast<const unsigned char*>(s), static_cast<int>(std::strlen(s)), 1);
}
void write_text(const char* s) {
  dev().write(reinterpret_cast<const unsigned char*>(s), static_cast<int>(std::strlen(s)), 0);
}

long long ms_of(clockid_t clock) {
  struct timespec ts;
  ::clock_gettime(clock, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// ---- the terminal's side ----
class PseudoTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    struct winsize ws = {25, 80, 0, 0};
    ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
    // A mode of the user's that differs from the default in a few places, so
    // that a restore to "sane" values would show.
    struct termios t;
    ASSERT_EQ(::tcgetattr(slave_, &t), 0);
    t.c_iflag |= IXANY;
    t.c_lflag &= ~static_cast<tcflag_t>(ECHOE);
    t.c_cc[VERASE] = 0x08;
    t.c_cc[VMIN] = 4;
    ASSERT_EQ(::tcsetattr(slave_, TCSANOW, &t), 0);
    ASSERT_EQ(::tcgetattr(master_, &before_), 0);
  }

  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {master_, slave_, reports_, go_})
      if (fd >= 0) ::close(fd);
  }

  void spawn(const std::function<int()>& body) {
    int up[2];
    int down[2];
    ASSERT_EQ(::pipe(up), 0);
    ASSERT_EQ(::pipe(down), 0);
    pid_ = ::fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      ::close(master_);
      ::close(up[0]);
      ::close(down[1]);
      report_fd = up[1];
      go_fd = down[0];
      if (::login_tty(slave_) != 0) _exit(90);
      ::setenv("TERM", "xterm", 1);  // a terminal that knows the sequences
      _exit(body());
    }
    ::close(slave_);
    slave_ = -1;
    ::close(up[1]);
    ::close(down[0]);
    reports_ = up[0];
    go_ = down[1];
  }

  // Reads what the program wrote to the terminal until `needle` came.
  bool read_until(const std::string& needle, std::chrono::milliseconds timeout = 60s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (screen_.find(needle) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      struct pollfd p = {master_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[512];
      ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) return false;
      screen_.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }

  // `wait_ms`: how long to wait for more; the terminal hands on what the
  // program wrote a moment later, also after the program ended.
  void drain_screen(int wait_ms = 0) {
    struct pollfd p = {master_, POLLIN, 0};
    char buffer[512];
    while (master_ >= 0 && ::poll(&p, 1, wait_ms) == 1 && (p.revents & POLLIN)) {
      ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      screen_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  // The next line the child reported; the terminal is read meanwhile, so
  // that the child never blocks on its output.
  std::string next_report(std::chrono::milliseconds timeout = 60s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string line;
    while (std::chrono::steady_clock::now() < deadline) {
      drain_screen();
      struct pollfd p = {reports_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char c;
      if (::read(reports_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return "(no report: " + line + ")";
  }

  void send(const std::string& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  void go() {
    char c = 'g';
    ASSERT_EQ(::write(go_, &c, 1), 1);
  }

  // The child's exit code; -1 when it did not exit normally in time. The
  // terminal (while the test holds it) is read until its far end is closed
  // by all (the child's end), so that all the child wrote is in screen_.
  int finish(std::chrono::milliseconds timeout = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (master_ >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return -1;
      struct pollfd p = {master_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[512];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      screen_.append(buffer, static_cast<std::size_t>(n));
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const int status = wait_for_child(pid_, std::max(left, 0ms));
    if (status < 0) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Waits until the child has taken every byte sent and waits for more:
  // what is sent next comes to it as a piece of its own.
  bool wait_until_taken() {
    const std::string device = ::ptsname(master_);
    while (terminal_input_waiting(device) != 0) {
      if (!sample_process(pid_).alive) return false;
      if (!wait_until_asleep(pid_)) return false;
    }
    return wait_until_asleep(pid_) && terminal_input_waiting(device) == 0;
  }

  struct termios mode() {
    struct termios t;
    EXPECT_EQ(::tcgetattr(master_, &t), 0);
    return t;
  }

  void expect_mode_as_before() {
    struct termios now = mode();
    EXPECT_EQ(now.c_iflag, before_.c_iflag);
    EXPECT_EQ(now.c_oflag, before_.c_oflag);
    EXPECT_EQ(now.c_cflag, before_.c_cflag);
    EXPECT_EQ(now.c_lflag, before_.c_lflag);
    EXPECT_EQ(std::memcmp(now.c_cc, before_.c_cc, sizeof now.c_cc), 0);
    EXPECT_EQ(cfgetispeed(&now), cfgetispeed(&before_));
    EXPECT_EQ(cfgetospeed(&now), cfgetospeed(&before_));
  }

  int master_ = -1;
  int slave_ = -1;
  int reports_ = -1;
  int go_ = -1;
  pid_t pid_ = -1;
  struct termios before_;
  std::string screen_;
};

TEST_F(PseudoTerminal, RawModeIsSetAndTheModeRestoredExactly) {
  spawn([] {
    report(std::to_string(dev().start()));
    wait_go();
    dev().end();
    report("ended");
    wait_go();
    return 0;
  });
  ASSERT_EQ(next_report(), "0");
  struct termios raw = mode();
  EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (IXON | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
  EXPECT_EQ(raw.c_oflag & OPOST, 0u);
  EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(raw.c_cc[VMIN], 1);
  EXPECT_EQ(raw.c_cc[VTIME], 0);
  go();
  ASSERT_EQ(next_report(), "ended");
  expect_mode_as_before();
  go();
  EXPECT_EQ(finish(), 0);
  EXPECT_TRUE(screen_.ends_with("\x1b[?25h")) << "the cursor is made visible at the end";
}

TEST_F(PseudoTerminal, CursorReportKeepsTheKeysTypedAroundTheAnswer) {
  spawn([] {
    if (dev().start() != 0) return 2;
    for (int query = 0; query < 2; ++query) {
      write_control("\x1b[6n");
      int row = 0;
      int col = 0;
      int from = dev().cursor_report(&row, &col);
      report(std::to_string(row) + " " + std::to_string(col) + " " + std::to_string(from));
    }
    std::string keys;
    for (int i = 0; i < 5; ++i) keys += std::to_string(dev().read_key(1)) + " ";
    report(keys);
    dev().end();
    return 0;
  });
  ASSERT_TRUE(read_until("\x1b[6n"));
  send("x\x1b[A");  // typed before the terminal answered
  ASSERT_TRUE(wait_until_taken());
  send("\x1b[12");  // the answer in two pieces, with a key right after it
  ASSERT_TRUE(wait_until_taken());
  send(";345Ry");
  EXPECT_EQ(next_report(), "12 345 0");
  screen_.erase(0, screen_.find("\x1b[6n") + 4);
  ASSERT_TRUE(read_until("\x1b[6n"));
  send("z\x1b[7;8Rw");  // keys and the answer in one piece
  EXPECT_EQ(next_report(), "7 8 0");
  EXPECT_EQ(next_report(), "120 11 121 122 119 ");
  EXPECT_EQ(finish(), 0);
}

TEST_F(PseudoTerminal, WithoutAnAnswerTheDevicesOwnRecordOfTheCursorServes) {
  spawn([] {
    if (dev().start() != 0) return 2;
    write_control("\x1b[5;10H");
    write_text("ab\x82\xa8");
    write_control("\x1b[6n");
    long long t0 = ms_of(CLOCK_MONOTONIC);
    int row = 0;
    int col = 0;
    int from = dev().cursor_report(&row, &col);
    long long waited = ms_of(CLOCK_MONOTONIC) - t0;
    report(std::to_string(row) + " " + std::to_string(col) + " " + std::to_string(from));
    report(waited >= 200 && waited < 2000 ? "timed" : "waited " + std::to_string(waited));
    dev().end();
    return 0;
  });
  EXPECT_EQ(next_report(), "5 14 1");
  EXPECT_EQ(next_report(), "timed");
  EXPECT_EQ(finish(), 0);
}

TEST_F(PseudoTerminal, LoneEscAfterItsTimeOutAndDeleteAsEscWithDWaiting) {
  spawn([] {
    if (dev().start() != 0) return 2;
    report("ready");
    int lone = dev().read_key(1);
    int nothing = dev().read_key(0);
    report(std::to_string(lone) + " " + std::to_string(nothing));
    int first = dev().read_key(1);
    int second = dev().read_key(0);
    report(std::to_string(first) + " " + std::to_string(second));
    dev().end();
    return 0;
  });
  ASSERT_EQ(next_report(), "ready");
  send("\x1b");
  EXPECT_EQ(next_report(), "27 0");
  send("\x1b[3~");
  EXPECT_EQ(next_report(), "27 68");
  EXPECT_EQ(finish(), 0);
}

TEST_F(PseudoTerminal, WaitingForAKeyUsesNoProcessorTime) {
  spawn([] {
    if (dev().start() != 0) return 2;
    report("ready");
    long long cpu = ms_of(CLOCK_PROCESS_CPUTIME_ID);
    int key = dev().read_key(1);
    cpu = ms_of(CLOCK_PROCESS_CPUTIME_ID) - cpu;
    report(std::to_string(key) + (cpu < 50 ? " idle" : " busy " + std::to_string(cpu)));
    dev().end();
    return 0;
  });
  ASSERT_EQ(next_report(), "ready");
  // The wait for the key: asleep in a poll without a time limit.
  ASSERT_TRUE(wait_until_polling_without_limit(pid_));
  send("a");
  EXPECT_EQ(next_report(), "97 idle");
  EXPECT_EQ(finish(), 0);
}

TEST_F(PseudoTerminal, EndOfTheInputEndsTheKeyWait) {
  spawn([] {
    ::signal(SIGHUP, SIG_IGN);  // the hang-up is seen as the end of the input
    if (dev().start() != 0) return 2;
    report("waiting");
    int waited = dev().read_key(1);
    int polled = dev().read_key(0);
    report(std::to_string(waited) + " " + std::to_string(polled));
    dev().end();
    return 0;
  });
  ASSERT_EQ(next_report(), "waiting");
  ::close(master_);
  master_ = -1;
  EXPECT_EQ(next_report(), std::to_string(key_input_ended) + " " + std::to_string(key_input_ended));
  EXPECT_EQ(finish(), 0);
}

TEST_F(PseudoTerminal, TextIsShownAndControlOutputTranslated) {
  spawn([] {
    if (dev().start() != 0) return 2;
    write_text("\x1b]0;owned\x07\x1b[6n");
    write_control("\x1b[>5h\x1b[3;1H\r\n");
    dev().flush();
    report("written");
    wait_go();
    dev().end();
    return 0;
  });
  ASSERT_EQ(next_report(), "written");
  EXPECT_TRUE(read_until("\r\n"));
  EXPECT_EQ(screen_, "␛]0;owned␇␛[6n\x1b[?25l\x1b[3;1H\r\n");
  go();
  EXPECT_EQ(finish(), 0);
}

TEST_F(PseudoTerminal, ShiftJisLocalePassesTheBytesInBothDirections) {
  if (!shift_jis_locale_made()) SKIP_WITHOUT_TOOL() << "no Shift-JIS locale";
  spawn([] {
    ::setenv("LOCPATH", test_locale_path().c_str(), 1);
    ::setenv("LC_ALL", shift_jis_locale_name, 1);
    if (dev().start() != 0) return 2;
    write_text("\x82\xa8\x82\xed\x82\xe8");
    write_control("\r\n");
    report("written");
    report(std::to_string(dev().read_key(1)));
    dev().end();
    return 0;
  });
  ASSERT_EQ(next_report(), "written");
  EXPECT_TRUE(read_until("\r\n"));
  EXPECT_EQ(screen_, "\x82\xa8\x82\xed\x82\xe8\r\n");
  send("\x82\xa0");
  EXPECT_EQ(next_report(), std::to_string(0x82A0));
  EXPECT_EQ(finish(), 0);
}

TEST_F(PseudoTerminal, TerminationSignalWakesTheKeyWaitAndTheTerminalIsRestored) {
  spawn([] {
    stop_signals_start([] {
      dev().end();
      _exit(5);
    });
    if (dev().start() != 0) return 2;
    report("waiting");
    dev().read_key(1);
    return 0;
  });
  ASSERT_EQ(next_report(), "waiting");
  ::kill(pid_, SIGTERM);
  EXPECT_EQ(finish(), 5);
  expect_mode_as_before();
}

// The child's exit code when it ends within the time, without the terminal
// being read meanwhile; -1 otherwise.
int exit_code_unread(pid_t& pid, std::chrono::milliseconds timeout) {
  const int status = wait_for_child(pid, timeout);
  if (status < 0) return -1;
  pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A terminal that stops reading (a frozen connection): once its buffer is
// full the output waits, but a termination request ends the program within
// moments, and the terminal gets its mode back.
TEST_F(PseudoTerminal, ATerminalThatStopsReadingDoesNotHoldATerminationRequest) {
  spawn([] {
    stop_signals_start([] {
      dev().end();
      _exit(5);
    });
    if (dev().start() != 0) return 2;
    report("writing");
    const std::string line(1000, 'x');
    for (;;) {
      write_text(line.c_str());
      dev().flush();
    }
  });
  ASSERT_EQ(next_report(), "writing");
  // Not read from here on: the output fills the terminal's buffer, and the
  // program waits for room, asleep, not spinning.
  ASSERT_TRUE(wait_until_polling_without_limit(pid_))
      << "the program waits for the terminal: " << describe(sample_process(pid_));
  ::kill(pid_, SIGTERM);
  EXPECT_EQ(exit_code_unread(pid_, 30s), 5);
  expect_mode_as_before();
}

// A terminal that only pauses loses nothing: the output waits for it.
TEST_F(PseudoTerminal, ATerminalThatPausesGetsAllTheOutputInOrder) {
  spawn([] {
    if (dev().start() != 0) return 2;
    for (int i = 0; i < 40000; ++i) write_text((std::to_string(i) + ";").c_str());
    write_text("end.");
    dev().flush();
    dev().end();
    return 0;
  });
  // Nothing read until the terminal's buffer is full and the program waits.
  ASSERT_TRUE(wait_until_polling_without_limit(pid_)) << describe(sample_process(pid_));
  ASSERT_TRUE(read_until("end.", 60s));
  std::string expected;
  for (int i = 0; i < 40000; ++i) expected += std::to_string(i) + ";";
  expected += "end.";
  // The line breaks are the screen's own, at its right edge.
  std::string shown;
  for (char c : screen_)
    if (c != '\r' && c != '\n') shown += c;
  EXPECT_NE(shown.find(expected), std::string::npos) << shown.size() << " bytes shown";
  EXPECT_EQ(finish(), 0);
}

// The program writes through a description of its own: the descriptors it
// shares with the shell stay in blocking mode.
TEST_F(PseudoTerminal, TheSharedTerminalDescriptorsStayBlocking) {
  spawn([] {
    if (dev().start() != 0) return 2;
    write_text("shown");
    dev().flush();
    bool blocking = true;
    for (int fd = 0; fd <= 2; ++fd) blocking = blocking && (::fcntl(fd, F_GETFL) & O_NONBLOCK) == 0;
    report(blocking ? "blocking" : "non-blocking");
    dev().end();
    return 0;
  });
  EXPECT_EQ(next_report(), "blocking");
  EXPECT_TRUE(read_until("shown"));
  EXPECT_EQ(finish(), 0);
}

// A terminal the screens do not fit on, or one that does not understand the
// sequences: the start fails with one line on standard error (here the
// terminal itself), before anything is drawn or the terminal's mode changes.
struct refusal_case {
  const char* name;
  unsigned short columns;
  unsigned short rows;
  const char* term;  // nullptr: TERM unset
  const char* message;
};

void PrintTo(const refusal_case& c, std::ostream* os) { *os << c.name; }

class TerminalRefused : public PseudoTerminal,
                        public ::testing::WithParamInterface<refusal_case> {};

TEST_P(TerminalRefused, BeforeAnythingIsDrawn) {
  const refusal_case& c = GetParam();
  struct winsize ws = {c.rows, c.columns, 0, 0};
  ASSERT_EQ(::ioctl(master_, TIOCSWINSZ, &ws), 0);
  spawn([&c] {
    if (c.term)
      ::setenv("TERM", c.term, 1);
    else
      ::unsetenv("TERM");
    return dev().start() == -1 ? 0 : 1;
  });
  EXPECT_EQ(finish(), 0);
  // The terminal's own output processing shows the line end as CR LF.
  EXPECT_EQ(screen_, std::string(c.message) + "\r\n");
  expect_mode_as_before();
}

INSTANTIATE_TEST_SUITE_P(
    Start, TerminalRefused,
    ::testing::Values(
        refusal_case{"Small", 50, 12, "xterm",
                     "calcconv needs a terminal of at least 80×20; this one is 50×12"},
        refusal_case{"OneColumnTooFew", 79, 25, "xterm",
                     "calcconv needs a terminal of at least 80×20; this one is 79×25"},
        refusal_case{"OneRowTooFew", 80, 19, "xterm",
                     "calcconv needs a terminal of at least 80×20; this one is 80×19"},
        refusal_case{"Dumb", 80, 25, "dumb",
                     "calcconv needs a terminal that understands cursor and colour sequences; "
                     "this one is TERM=dumb"},
        refusal_case{"TermUnset", 80, 25, nullptr,
                     "calcconv needs a terminal that understands cursor and colour sequences; "
                     "TERM is not set"},
        refusal_case{"TermEmpty", 80, 25, "",
                     "calcconv needs a terminal that understands cursor and colour sequences; "
                     "TERM is not set"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PseudoTerminal, TheSizeMessageSpeaksShiftJisOnAShiftJisLocale) {
  if (!shift_jis_locale_made()) SKIP_WITHOUT_TOOL() << "no Shift-JIS locale";
  struct winsize ws = {24, 60, 0, 0};
  ASSERT_EQ(::ioctl(master_, TIOCSWINSZ, &ws), 0);
  spawn([] {
    ::setenv("LOCPATH", test_locale_path().c_str(), 1);
    ::setenv("LC_ALL", shift_jis_locale_name, 1);
    return dev().start() == -1 ? 0 : 1;
  });
  EXPECT_EQ(finish(), 0);
  // The multiplication sign is 81 7E in Shift-JIS.
  EXPECT_EQ(screen_,
            "calcconv needs a terminal of at least 80\x81\x7e"
            "20; this one is 60\x81\x7e"
            "24\r\n");
}

// 80 by 20 is enough; a terminal that does not tell its size is taken to fit.
struct fitting_case {
  const char* name;
  unsigned short columns;
  unsigned short rows;
};

void PrintTo(const fitting_case& c, std::ostream* os) { *os << c.name; }

class TerminalTaken : public PseudoTerminal, public ::testing::WithParamInterface<fitting_case> {};

TEST_P(TerminalTaken, StartsAndEnds) {
  struct winsize ws = {GetParam().rows, GetParam().columns, 0, 0};
  ASSERT_EQ(::ioctl(master_, TIOCSWINSZ, &ws), 0);
  spawn([] {
    if (dev().start() != 0) return 2;
    dev().end();
    return 0;
  });
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(screen_, "\x1b[?25h");
}

INSTANTIATE_TEST_SUITE_P(Start, TerminalTaken,
                         ::testing::Values(fitting_case{"Smallest", 80, 20},
                                           fitting_case{"SizeUnknown", 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// At the end the device ends a line that the program left open, so that the
// shell's prompt starts on a line of its own.
struct line_end_case {
  const char* name;
  std::string text;     // written first, as text
  std::string control;  // then as control output
  std::string expected;
};

void PrintTo(const line_end_case& c, std::ostream* os) { *os << c.name; }

class EndOfTheProgram : public PseudoTerminal,
                        public ::testing::WithParamInterface<line_end_case> {};

TEST_P(EndOfTheProgram, LeavesTheCursorAtTheStartOfALine) {
  const line_end_case& c = GetParam();
  spawn([&c] {
    if (dev().start() != 0) return 2;
    write_text(c.text.c_str());
    write_control(c.control.c_str());
    dev().end();
    return 0;
  });
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(screen_, c.expected);
}

const std::string a80(80, 'a');

INSTANTIATE_TEST_SUITE_P(
    Lines, EndOfTheProgram,
    ::testing::Values(line_end_case{"InTheMiddleOfALine", "abc", "", "abc\r\n\x1b[?25h"},
                      line_end_case{"NothingWritten", "", "", "\x1b[?25h"},
                      line_end_case{"AfterALineEnd", "abc", "\r\n", "abc\r\n\x1b[?25h"},
                      line_end_case{"AfterTheLastColumn", a80, "", a80 + "\r\n\x1b[?25h"},
                      line_end_case{"WhereTheCursorWasPut", "", "\x1b[17;3H",
                                    "\x1b[17;3H\r\n\x1b[?25h"},
                      line_end_case{"PutAtTheFirstColumn", "", "\x1b[5;1H", "\x1b[5;1H\x1b[?25h"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NoTerminal, StartFailsWithOneLineOnStandardError) {
  int err[2];
  ASSERT_EQ(::pipe(err), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setsid();  // no controlling terminal: /dev/tty cannot be opened
    int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(null_fd, 0);
    ::dup2(null_fd, 1);
    ::dup2(err[1], 2);
    _exit(dev().start() == -1 ? 0 : 1);
  }
  ::close(err[1]);
  std::string text;
  char buffer[256];
  ssize_t n;
  while ((n = ::read(err[0], buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(n));
  ::close(err[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(text.starts_with("calcconv: no terminal: ")) << text;
  EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
}

}  // namespace
