// The main menu as a person sees it in a real terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "support/file_bytes.h"
#include "support/process_state.h"
#include "support/temp_dir.h"
#include "support/tmux_terminal.h"

namespace {

// The tests compare these strings with whole rows, so every leading space counts.
const std::string title_row =
    "     newミドリスコープ カルク コンバータ         1.00       by  Pavo's";
// The star is drawn over two columns; a terminal that draws it narrow shows
// it followed by a blank column.
const std::string marked_line_1 = "   ☆    ミドリスコープカルク  -->     ＣＳＶ形式";
// Eight spaces stand where the marked row has three spaces, the star and four spaces, so the text
// keeps its column when the marker goes.
const std::string plain_line_1 = "        ミドリスコープカルク  -->     ＣＳＶ形式";
const std::string marked_line_2 = "   ☆        ＣＳＶ形式        -->  ミドリスコープカルク";
const std::string plain_line_2 = "            ＣＳＶ形式        -->  ミドリスコープカルク";
const std::string key_help_row = "  上下キーで選択し、リターンを押して下さい ／ 終了は ESC";

// Starts the program in a fresh folder for each test and lets the test body run only once the
// first line is marked, so no key is sent to a half-drawn menu.
class MenuScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    term.start(dir.path());
    ASSERT_TRUE(term.wait_for_text("ＣＳＶ形式"));
    ASSERT_TRUE(term.wait_until([&] { return term.row(7) == marked_line_1; }))
        << "row 7: [" << term.row(7) << "]";
  }
  void TearDown() override {
    // A test that already ended the program gets no further key.
    if (term.program_running()) term.keys({"Escape"});
  }
  // Declared before the terminal, so it is destroyed after it.
  temp_dir dir;
  tmux_terminal term;
};

TEST_F(MenuScreen, DrawsTitleLinesAndKeyHelpWithTheFirstLineMarked) {
  EXPECT_EQ(term.row(3), title_row);
  EXPECT_EQ(term.row(7), marked_line_1);
  EXPECT_EQ(term.row(9), plain_line_2);
  EXPECT_EQ(term.row(17), key_help_row);
  for (int r : {1, 2, 4, 5, 6, 8, 10, 16, 18}) EXPECT_EQ(term.row(r), "") << "row " << r;
  EXPECT_FALSE(term.cursor().visible);
}

TEST_F(MenuScreen, CursorKeysMoveTheMarkerAndOtherKeysRemoveIt) {
  struct step {
    std::string key;
    std::string row7;
    std::string row9;
  };
  // Each step starts from the rows the one before left: a second Down or Up stays at the end
  // instead of wrapping, and after x has removed the marker, Down marks the second line and Left
  // marks none.
  const step steps[] = {
      {"Down", plain_line_1, marked_line_2}, {"Down", plain_line_1, marked_line_2},
      {"Up", marked_line_1, plain_line_2},   {"Up", marked_line_1, plain_line_2},
      {"x", plain_line_1, plain_line_2},     {"Down", plain_line_1, marked_line_2},
      {"Left", plain_line_1, plain_line_2},  {"Up", marked_line_1, plain_line_2},
      {"C-c", plain_line_1, plain_line_2},
  };
  for (const auto& s : steps) {
    term.keys({s.key});
    // Both rows are tested in one condition because the marker may leave one row before it appears
    // on the other.
    EXPECT_TRUE(term.wait_until([&] { return term.row(7) == s.row7 && term.row(9) == s.row9; }))
        << "after " << s.key << ": row 7 [" << term.row(7) << "] row 9 [" << term.row(9) << "]";
  }
  EXPECT_TRUE(term.program_running()) << "Ctrl-C must not end the program";
}

TEST_F(MenuScreen, ReturnWithNoLineSelectedRedrawsTheMenuWithTheFirstLineMarked) {
  // The x takes the marker off, so Return finds neither line selected.
  term.keys({"Down", "x"});
  ASSERT_TRUE(term.wait_until([&] { return term.row(9) == plain_line_2; }));
  term.keys({"Enter"});
  EXPECT_TRUE(term.wait_until([&] { return term.row(7) == marked_line_1; }));
  EXPECT_EQ(term.row(3), title_row);
  EXPECT_EQ(term.row(17), key_help_row);
  EXPECT_TRUE(term.program_running());
}

TEST_F(MenuScreen, EscapeEndsWithCodeZeroAndRestoresTheTerminal) {
  // At the menu the program has no file of its folder open, and ESC there
  // makes none (no working.bak, no output) and leaves the worksheet there.
  write_bytes_to(dir.file("SHEET.DAT"), "worksheet bytes");
  const int pid = term.program_pid();
  ASSERT_GT(pid, 0);
  // rfind from position 0 matches only a prefix; the added slash keeps a neighbouring folder whose
  // name merely begins the same from counting.
  for (const std::string& path : open_file_paths(pid))
    EXPECT_NE(path.rfind(dir.path() + "/", 0), 0u) << path << " is open at the menu";
  term.keys({"Down", "x", "Escape"});
  ASSERT_EQ(term.wait_exit(), 0);
  EXPECT_EQ(term.modes_before(), term.modes_after());
  auto c = term.cursor();
  EXPECT_TRUE(c.visible);
  EXPECT_EQ(term.row(3), title_row) << "the screen keeps the menu";
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"SHEET.DAT"});
  EXPECT_EQ(read_bytes_of(dir.file("SHEET.DAT")), "worksheet bytes");
}

TEST_F(MenuScreen, UsesNoProcessorTimeWhileWaitingForAKey) {
  int pid = term.program_pid();
  ASSERT_GT(pid, 0);
  // Sums user and system time from /proc. The command name in field 2 may hold spaces, so parsing
  // starts two characters after the last ')', at field 3: "7 (a b) S 1" leaves "S 1", and i counts
  // on to fields 14 and 15.
  auto ticks = [&] {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), {});
    std::istringstream fields(all.substr(all.rfind(')') + 2));
    std::string f;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
      if (i == 14) utime = std::stol(f);
      if (i == 15) stime = std::stol(f);
    }
    return utime + stime;
  };
  // It waits for a key in a poll without a time limit: the kernel wakes it
  // for a key alone, so it uses no processor time until one comes. The
  // samples of that wait see it asleep and its clock ticks unchanged.
  const long before = ticks();
  ASSERT_TRUE(wait_until_polling_without_limit(pid)) << describe(sample_process(pid));
  ASSERT_TRUE(wait_until_polling_without_limit(pid)) << describe(sample_process(pid));
  // The first count was taken before the wait was confirmed, so two ticks are allowed for work
  // still finishing then.
  EXPECT_LE(ticks() - before, 2) << "clock ticks used while waiting for a key";
}

TEST_F(MenuScreen, TerminationSignalsEndWithCodeOneAndRestoreTheTerminal) {
  term.signal_program(SIGTERM);
  ASSERT_EQ(term.wait_exit(), 1);
  EXPECT_EQ(term.modes_before(), term.modes_after());
  EXPECT_TRUE(term.cursor().visible);
}

// Runs once per signal and, not being built on MenuScreen, makes its own folder and terminal.
class MenuSignals : public ::testing::TestWithParam<int> {};

TEST_P(MenuSignals, EndTheProgramWithCodeOne) {
  temp_dir dir;
  tmux_terminal term;
  term.start(dir.path());
  ASSERT_TRUE(term.wait_for_text("ＣＳＶ形式"));
  term.signal_program(GetParam());
  ASSERT_EQ(term.wait_exit(), 1);
  EXPECT_EQ(term.modes_before(), term.modes_after());
  EXPECT_TRUE(term.cursor().visible);
}

INSTANTIATE_TEST_SUITE_P(FromOutside, MenuSignals, ::testing::Values(SIGTERM, SIGHUP, SIGQUIT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // Names each run by its signal, such as TERM for SIGTERM, in place of
                           // an index.
                           return std::string(sigabbrev_np(info.param));
                         });

// Runs the program in a forked child whose standard error is a pipe, and reads that to its end
// before collecting the exit status, so a full pipe cannot block the child.
TEST(NoTerminal, SaysSoOnOneLineAndEndsWithCodeOne) {
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();  // no controlling terminal, so no /dev/tty either
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err[1], 2);
    close(err[0]);
    execl(CALCCONV_BINARY, CALCCONV_BINARY, static_cast<char*>(nullptr));
    // Reached only if execl fails; 127 differs from the expected 1, and _exit keeps the child from
    // running the test program's own exit handlers.
    _exit(127);
  }
  // While the parent held this end open, the read loop would never see the end of the pipe.
  close(err[1]);
  std::string text;
  char buf[512];
  ssize_t n;
  while ((n = read(err[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  ASSERT_FALSE(text.empty());
  // The first newline must be the last character: "abc\n" has it at 3, which is size 4 less 1.
  EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line: " << text;
}

}  // namespace
