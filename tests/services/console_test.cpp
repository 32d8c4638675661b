// The console services: the bytes each operation writes, the keys, and the
// ways the console ends the program.
#include "services/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/console_device.h"
#include "platform/stop_signals.h"
#include "services/process.h"
#include "support/pc98_screen.h"
#include "support/recording_console.h"

namespace {

using recording_console::write_record;

// The length stops at the first zero byte, so a text holding one cannot be made this way.
// Shift-JIS bytes above 0x7F pass through the cast unchanged.
text t(const char* s) {
  return {reinterpret_cast<const unsigned char*>(s), static_cast<int>(std::strlen(s))};
}

// Installs the recording console on a screen that is new for each test. TearDown runs before the
// members are destroyed, so the console is uninstalled while the screen it was given still exists.
class ConsoleServices : public ::testing::Test {
 protected:
  void SetUp() override { recording_console::install(&screen); }
  void TearDown() override { recording_console::uninstall(); }
  pc98_screen screen;
};

// The expected records are in writing order. The number in each is 1 for a control sequence and 0
// for text, so a case also fixes how the bytes are sent, not just which ones.
struct output_case {
  const char* name;
  std::function<void()> operation;
  std::vector<write_record> expected;
};

// An escape sequence inside a printed text stays in one record marked 0. Column 0 goes into the
// sequence as it is, not turned into 1. An empty coloured text leaves out the text record but
// keeps both controls around it.
const output_case output_cases[] = {
    {"PrintTextIsText", [] { print_text(t("a\x1b[2J")); }, {{"a\x1b[2J", 0}}},
    {"PrintEmptyTextWritesNothing", [] { print_text(t("")); }, {}},
    {"NewLine", [] { new_line(); }, {{"\r\n", 1}}},
    {"Beep", [] { beep(); }, {{"\x07", 1}}},
    {"MoveCursor", [] { move_cursor(17, 3); }, {{"\x1b[17;3H", 1}}},
    {"MoveCursorColumnZero", [] { move_cursor(17, 0); }, {{"\x1b[17;0H", 1}}},
    {"MoveCursorOneDigitEach", [] { move_cursor(3, 1); }, {{"\x1b[3;1H", 1}}},
    {"MoveCursorTwoDigitsEach", [] { move_cursor(99, 10); }, {{"\x1b[99;10H", 1}}},
    {"PrintColored",
     [] { print_colored(36, t("ab")); },
     {{"\x1b[36m", 1}, {"ab", 0}, {"\x1b[0m", 1}}},
    {"PrintColoredEmptyStillResets",
     [] { print_colored(33, t("")); },
     {{"\x1b[33m", 1}, {"\x1b[0m", 1}}},
    {"ClearScreen", [] { clear_screen(); }, {{"\x1b[2J", 1}}},
    {"HideCursor", [] { hide_cursor(); }, {{"\x1b[>5h", 1}}},
    {"ShowCursor", [] { show_cursor(); }, {{"\x1b[>5l", 1}}},
    {"ResetAttributes", [] { reset_attributes(); }, {{"\x1b[0m", 1}}},
    {"CursorSteps",
     [] {
       cursor_left_step();
       cursor_right_step();
     },
     {{"\x08", 1}, {"\x0c", 1}}},
};

// A failing case is reported by its name.
void PrintTo(const output_case& c, std::ostream* os) { *os << c.name; }

class ConsoleOutputBytes : public ConsoleServices,
                           public ::testing::WithParamInterface<output_case> {};

// The whole list is compared, so an extra, missing, split or reordered write fails. The second
// check needs the test screen to know each control as well, which a wrong expectation in the table
// could not hide.
TEST_P(ConsoleOutputBytes, Writes) {
  GetParam().operation();
  EXPECT_EQ(recording_console::writes(), GetParam().expected);
  EXPECT_EQ(screen.unknown_controls(), 0);
}

INSTANTIATE_TEST_SUITE_P(Operations, ConsoleOutputBytes, ::testing::ValuesIn(output_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConsoleServices, QueryCursorAsksTheConsoleAndGivesItsAnswer) {
  move_cursor(18, 1);
  print_text(t("ab\x82\xa8"));  // one byte, one column
  // Drops the records of the move and the text, leaving only the query to compare.
  recording_console::clear_output();
  int row = 0;
  int column = 0;
  query_cursor(&row, &column);
  EXPECT_EQ(recording_console::writes(), (std::vector<write_record>{{"\x1b[6n", 1}}));
  EXPECT_EQ(row, 18);
  // Columns count from 1: the four bytes fill columns 1 to 4, so the cursor stands at 5.
  EXPECT_EQ(column, 5);
}

TEST_F(ConsoleServices, KeysWithTheirHeldKeys) {
  recording_console::add_pause();
  recording_console::add_key(0x08, true);
  recording_console::add_key(0x1D, false, true);
  recording_console::add_pause();
  // The literal is split because D is a hex digit: written together, the last escape would run on
  // as \xa0D. The two lead bytes make one key and the D another.
  recording_console::add_keys(
      "\x82\xa0"
      "D");
  // The first pause is used up by this poll, so the next one gets the key behind it.
  EXPECT_EQ(poll_key(), 0) << "no key waiting";
  EXPECT_EQ(poll_key(), 0x08);
  EXPECT_TRUE(bs_key_held());
  EXPECT_FALSE(ctrl_key_held());
  EXPECT_EQ(wait_key(), 0x1D);
  // The held keys are those of the key read last: reading 0x1D clears the one and sets the other.
  EXPECT_FALSE(bs_key_held());
  EXPECT_TRUE(ctrl_key_held());
  EXPECT_EQ(wait_key(), 0x82A0) << "a wait passes the pause; a double-byte key is one code";
  EXPECT_EQ(poll_key(), 'D');
}

TEST_F(ConsoleServices, TheTestScreenShowsWhatTheServicesWrote) {
  clear_screen();
  hide_cursor();
  move_cursor(7, 3);
  print_colored(33, t(" \x81\x99  "));  // " ☆  "
  // The five bytes fill columns 3 to 7. The row shows two blank columns, the printed space and the
  // star in columns 4 and 5; trailing blanks are not part of the row's text. Column 8 is the first
  // one past the coloured text.
  EXPECT_EQ(screen.row_text(7), "   \x81\x99");
  EXPECT_EQ(screen.colour_at(7, 4), 33);
  EXPECT_EQ(screen.colour_at(7, 8), 0);
  EXPECT_FALSE(screen.cursor_visible());
  show_cursor();
  EXPECT_TRUE(screen.cursor_visible());

  move_cursor(18, 0);  // column 0 is the first column
  print_text(t("abc"));
  cursor_left_step();
  cursor_left_step();
  // After abc the cursor is at column 4, and two steps left bring it to 2. X replaces b, the
  // escape byte replaces c, and the last three bytes fill columns 4 to 6, which leaves the cursor
  // at 7.
  print_text(t("X\x1b[2J"));  // text is shown, never obeyed
  EXPECT_EQ(screen.row_text(18), "aX\x1b[2J");
  EXPECT_EQ(screen.cursor_column(), 7);

  // y and z take columns 79 and 80 of the last row, so the next character needs a new row. The
  // scroll moves row 25 to 24 and the earlier row 18 to 17.
  move_cursor(25, 79);
  print_text(t("yz\x82\xa8"));  // the double-byte character starts the next line
  EXPECT_EQ(screen.row_text(24), std::string(78, ' ') + "yz");
  EXPECT_EQ(screen.row_text(25), "\x82\xa8");
  EXPECT_EQ(screen.row_text(17), "aX\x1b[2J") << "the screen scrolled up one row";
  new_line();
  beep();
  EXPECT_EQ(screen.cursor_row(), 25);
  EXPECT_EQ(screen.cursor_column(), 1);
  EXPECT_EQ(screen.beeps(), 1);
  EXPECT_EQ(screen.unknown_controls(), 0);
}

using ConsoleServicesDeathTest = ConsoleServices;

// Each statement runs in a child process, so the key added in one round is not there in the next.
// The first call takes the key and the second must not return: exit code 3 would show that it did.
TEST_F(ConsoleServicesDeathTest, EndOfTheKeyboardInputEndsTheProgramWithExitCode1) {
  for (bool waiting : {true, false}) {
    EXPECT_EXIT(
        {
          recording_console::report_end_on_stderr(true);
          console_start();
          recording_console::add_key('a');
          (waiting ? wait_key : poll_key)();
          (waiting ? wait_key : poll_key)();  // the input is gone
          _exit(3);
        },
        ::testing::ExitedWithCode(1), "recording console: end 1\n$")
        << (waiting ? "wait_key" : "poll_key");
  }
}

TEST_F(ConsoleServicesDeathTest, AConsoleThatCannotStartEndsTheProgramWithExitCode1) {
  EXPECT_EXIT(
      {
        recording_console::set_start_result(-1);
        console_start();
        _exit(3);
      },
      ::testing::ExitedWithCode(1), "");
}

// Made without the fixture, so no recording console is installed. Standard input is replaced too,
// as it could still be a terminal after setsid. The pattern is anchored at both ends and allows a
// single line only.
TEST(ConsoleStartDeathTest, WithoutATerminalOneLineOnStandardErrorAndExitCode1) {
  EXPECT_EXIT(
      {
        ::setsid();  // no controlling terminal
        int null_fd = ::open("/dev/null", O_RDWR);
        ::dup2(null_fd, 0);
        use_console_device(nullptr);
        console_start();
        _exit(3);
      },
      ::testing::ExitedWithCode(1), "^calcconv: no terminal: [^\n]*\n$");
}

// The signal is raised after console_start, as its default action would kill the child instead of
// giving an exit code. A key is already waiting, so the request must win over it: otherwise
// wait_key returns and the code is 3.
TEST_F(ConsoleServicesDeathTest, ATerminationRequestEndsTheProgramWithExitCode1) {
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
    EXPECT_EXIT(
        {
          recording_console::report_end_on_stderr(true);
          recording_console::add_key('a');
          console_start();
          raise(sig);
          wait_key();
          _exit(3);
        },
        ::testing::ExitedWithCode(1), "recording console: end 1\n$")
        << sigabbrev_np(sig);
  }
}

// A device whose end is interrupted by another termination request.
console_device signalled_at_the_end;
// Ends the real recording device first, then raises the request and reaches a safe point while the
// end is still running, where a second end could start.
void end_and_get_signalled() {
  recording_console::device().end();
  raise(SIGTERM);
  stop_signals_check();
}

TEST_F(ConsoleServicesDeathTest, TheEndRunsOnceWhenASignalArrivesDuringIt) {
  signalled_at_the_end = recording_console::device();
  // Only the end is replaced in the copy. The replacement calls the recording device's own end,
  // not the copy's, so it does not call itself.
  signalled_at_the_end.end = end_and_get_signalled;
  // After a termination request, and at the normal end of the program.
  EXPECT_EXIT(
      {
        recording_console::report_end_on_stderr(true);
        use_console_device(&signalled_at_the_end);
        console_start();
        raise(SIGTERM);
        wait_key();
        _exit(3);
      },
      ::testing::ExitedWithCode(1), "recording console: end 1\n$");
  // The request arrives during a normal end here, and the exit code must stay 0. The expected line
  // is the same as with exit code 1, so its number is not the exit code.
  EXPECT_EXIT(
      {
        recording_console::report_end_on_stderr(true);
        use_console_device(&signalled_at_the_end);
        console_start();
        end_process();
      },
      ::testing::ExitedWithCode(0), "recording console: end 1\n$");
}

TEST_F(ConsoleServices, EndGivesTheConsoleBackAndTheSignalsWithIt) {
  console_start();
  EXPECT_EQ(recording_console::starts(), 1);
  EXPECT_GE(stop_signals_wake_fd(), 0);
  console_end();
  EXPECT_EQ(recording_console::ends(), 1);
  EXPECT_EQ(stop_signals_wake_fd(), -1);
  // With no new action given, sigaction only reads the handler now in place.
  struct sigaction now;
  ::sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

// The terminal was taken again after a job-control stop: the screen since
// its last clear is drawn anew as it was, the cursor hidden or shown as at
// the clear; the beeps and the cursor queries are not repeated. The key wait
// goes on.
TEST_F(ConsoleServices, DrawsTheScreenAnewWhenItWasLost) {
  console_start();
  print_text(t("gone with the clear"));
  hide_cursor();
  clear_screen();
  move_cursor(3, 5);
  print_colored(colour_cyan, t("title"));
  beep();
  int row = 0;
  int column = 0;
  query_cursor(&row, &column);
  show_cursor();
  print_text(t("na"));
  cursor_left_step();
  // Row and cursor are noted before the loss, to compare with the screen drawn anew.
  const std::string top = screen.row_text(3);
  const int cursor_column = screen.cursor_column();
  recording_console::clear_output();
  // The loss arrives as a key, but wait_key deals with it itself and returns only the x behind it.
  recording_console::add_key(key_screen_lost);
  recording_console::add_key('x');
  EXPECT_EQ(wait_key(), 'x');
  // The attributes are reset and the cursor hidden before the clear, then the later writes follow
  // in their order. Showing the cursor is one of them, so it ends visible. The text from before
  // the clear is absent.
  EXPECT_EQ(recording_console::writes(), (std::vector<write_record>{{"\x1b[0m", 1},
                                                                    {"\x1b[>5h", 1},
                                                                    {"\x1b[2J", 1},
                                                                    {"\x1b[3;5H", 1},
                                                                    {"\x1b[36m", 1},
                                                                    {"title", 0},
                                                                    {"\x1b[0m", 1},
                                                                    {"\x1b[>5l", 1},
                                                                    {"na", 0},
                                                                    {"\x08", 1}}));
  EXPECT_EQ(screen.row_text(3), top);
  EXPECT_EQ(screen.cursor_column(), cursor_column);
  EXPECT_TRUE(screen.cursor_visible());
  console_end();
}

// A screen whose output outgrew what is kept of it (a long conversion's
// echo), or one never cleared, is not drawn anew: nothing is written.
TEST_F(ConsoleServices, DrawsNothingAnewOfAScreenTooLongToKeep) {
  // Nothing has been cleared yet, so the first loss tests the screen that was never cleared.
  console_start();
  recording_console::add_key(key_screen_lost);
  recording_console::add_key('a');
  EXPECT_EQ(wait_key(), 'a');
  EXPECT_TRUE(recording_console::writes().empty());
  clear_screen();
  const std::string line(1000, 'v');
  // 70 lines of 1000 bytes make 70,000 bytes of text since the clear, more than is kept.
  for (int i = 0; i < 70; ++i) {
    echo_text(t(line.c_str()));
    echo_new_line();
  }
  recording_console::clear_output();
  recording_console::add_key(key_screen_lost);
  recording_console::add_key('b');
  // A poll also passes over the loss and gives the key behind it in the same call, not 0.
  EXPECT_EQ(poll_key(), 'b');
  EXPECT_TRUE(recording_console::writes().empty());
  console_end();
}

}  // namespace
