// What the terminal must never do because of a file's content, and what
// job control does to it.
#include <gtest/gtest.h>
#include <signal.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/texts.h"
#include "support/tmux_terminal.h"
#include "support/worksheet_builder.h"

namespace {

namespace wb = worksheet_builder;

std::string terminal_modes(tmux_terminal& term) {
  std::string tty = term.tty();
  return run_command({"sh", "-c", "stty -g < " + tty});
}

TEST(TerminalSafety, ValuesThatLookLikeTerminalCommandsAreShownNotObeyed) {
  temp_dir dir;
  const std::string values[] = {
      "\x1b]0;PWNED\x07",        // window title
      "\x1b]52;c;SGVsbG8=\x07",  // clipboard
      "\x1b[6n",                 // cursor position request
      "\x1b[2J\x1b[H",           // clear screen
      "\x07\x07"
      "bell",                // bells
      "\x1b[31mred\x1b[0m",  // colours
      "\x1bP1$qm\x1b\\",     // device control string
  };
  wb::worksheet w;
  std::string expected_csv;
  int row = 1;
  for (const auto& v : values) {
    w.records += wb::string_record(numbered("A", row), v);
    if (row > 1) expected_csv += "\r\n";
    expected_csv += v;
    ++row;
  }
  wb::write_worksheet(dir.file("EVIL.DAT"), w);

  tmux_terminal term(80, 30);
  term.start(dir.path());
  ASSERT_TRUE(term.wait_for_text("ＣＳＶ形式"));
  const std::string title_before = term.title();
  term.keys({"Enter"});
  ASSERT_TRUE(term.wait_for_text("ミドリスコープのファイル名は？"));
  term.type("EVIL.DAT");
  term.keys({"Enter"});
  ASSERT_TRUE(term.wait_for_text("出力ファイル名は"));
  term.type("OUT.CSV");
  term.keys({"Enter"});
  ASSERT_EQ(term.wait_exit(), 0);

  EXPECT_EQ(read_bytes_of(dir.file("OUT.CSV")), expected_csv) << "the file keeps every byte";
  EXPECT_EQ(term.title(), title_before);
  auto rows = term.screen();
  std::string shown;
  for (const auto& r : rows) shown += "[" + r + "]\n";
  SCOPED_TRACE(shown);
  EXPECT_NE(rows[2].find("コンバータ"), std::string::npos) << "the screen was not cleared";
  EXPECT_EQ(rows[16], "ミドリスコープのファイル名と出力ファイル名を入力して下さい");
  // Each value shows on its own line, its control bytes as visible marks.
  for (int i = 0; i < 7; ++i) {
    EXPECT_FALSE(rows[static_cast<std::size_t>(19 + i)].empty()) << "echo row " << 20 + i;
    EXPECT_EQ(rows[static_cast<std::size_t>(19 + i)].find('\x1b'), std::string::npos);
  }
  EXPECT_NE(rows[19].find("PWNED"), std::string::npos);
  // A cursor position report sent by the terminal would arrive as typed keys
  // and be echoed by the shell's terminal after the program ended.
  for (const auto& r : rows) EXPECT_EQ(r.find("R"), std::string::npos) << r;
  EXPECT_EQ(term.modes_before(), term.modes_after());
}

TEST(JobControl, StopGivesTheTerminalBackAndContinueTakesItAgain) {
  temp_dir dir;
  tmux_terminal term;
  // As from an interactive shell: the program runs as a job of its own.
  term.start(dir.path(), std::string(CALCCONV_JOB_SHELL) + " " + CALCCONV_BINARY);
  ASSERT_TRUE(term.wait_for_text("ＣＳＶ形式"));
  const std::string raw = terminal_modes(term);
  ASSERT_NE(raw, term.modes_before()) << "the program has the terminal in its own mode";

  term.signal_program(SIGTSTP);
  EXPECT_TRUE(term.wait_until([&] { return terminal_modes(term) == term.modes_before(); }))
      << "while stopped, the terminal is in its own mode";
  EXPECT_TRUE(term.cursor().visible);

  term.signal_program(SIGCONT);
  EXPECT_TRUE(term.wait_until([&] { return terminal_modes(term) == raw; }))
      << "continued, the program takes the terminal again";
  term.keys({"Down"});
  EXPECT_TRUE(term.wait_until([&] { return term.row(9).find("☆") != std::string::npos; }))
      << "and goes on where it was";
  term.keys({"Escape"});
  EXPECT_EQ(term.wait_exit(), 0);
  EXPECT_EQ(term.modes_before(), term.modes_after());
}

// A stop of the job from outside (kill -TSTP) in an interactive shell, and
// fg: the shell's lines are drawn over the screen meanwhile; continued, the
// program sets its terminal mode again and draws the screen it showed anew,
// as it was, and goes on from there. At the menu, and at a file-name prompt
// with a name typed in part.
enum class stopped_at { menu, prompt };

class StopAndForeground : public ::testing::TestWithParam<stopped_at> {};

// The first child of `pid` whose command name starts with `name` (0: none).
int child_named(int pid, const std::string& name) {
  std::istringstream children(
      read_bytes_of("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
  int child = 0;
  while (children >> child)
    if (read_bytes_of("/proc/" + std::to_string(child) + "/comm").rfind(name, 0) == 0) return child;
  return 0;
}

std::string shown(const std::vector<std::string>& rows) {
  std::string text;
  for (const auto& r : rows) text += "[" + r + "]\n";
  return text;
}

TEST_P(StopAndForeground, DrawsTheScreenAnewAndGoesOn) {
  temp_dir dir;
  wb::worksheet w;
  w.records = wb::string_record("A1", "v");
  wb::write_worksheet(dir.file("SHEET.DAT"), w);
  tmux_terminal term;
  term.start(dir.path(), "env PS1='shell$ ' bash --norc --noprofile -i");
  ASSERT_TRUE(term.wait_for_text("shell$"));
  // The mode the shell's line editor reads a command line in.
  const std::string shell_mode = terminal_modes(term);
  const int shell = term.program_pid();
  ASSERT_GT(shell, 0);
  term.type(std::string("'") + CALCCONV_BINARY + "'");
  term.keys({"Enter"});
  ASSERT_TRUE(term.wait_for_text("ＣＳＶ形式")) << shown(term.screen());
  const std::string worksheet_prompt = "ミドリスコープのファイル名は？";
  if (GetParam() == stopped_at::prompt) {
    term.keys({"Enter"});
    ASSERT_TRUE(term.wait_for_text(worksheet_prompt));
    term.type("SHE");
    ASSERT_TRUE(term.wait_for_text(worksheet_prompt + "SHE"));
  }
  int program = 0;
  ASSERT_TRUE(term.wait_until([&] { return (program = child_named(shell, "calcconv")) > 0; }));
  const std::vector<std::string> before = term.screen();
  const cursor_state cursor = term.cursor();
  const std::string raw = terminal_modes(term);

  ::kill(program, SIGTSTP);
  // The prompt is drawn over what the program showed.
  ASSERT_TRUE(term.wait_until([&] {
    const cursor_state at = term.cursor();
    return term.row(at.row).rfind("shell$", 0) == 0 && at.column == 8 &&
           terminal_modes(term) == shell_mode;
  })) << "the shell's prompt, in the shell's mode: "
      << shown(term.screen());
  EXPECT_TRUE(term.wait_for_text("Stopped")) << shown(term.screen());
  EXPECT_TRUE(term.cursor().visible);

  term.type("fg");
  term.keys({"Enter"});
  EXPECT_TRUE(term.wait_until([&] {
    const cursor_state at = term.cursor();
    return term.screen() == before && at.row == cursor.row && at.column == cursor.column &&
           at.visible == cursor.visible;
  })) << "the screen as before the stop: "
      << shown(term.screen()) << "before:\n"
      << shown(before);
  EXPECT_EQ(terminal_modes(term), raw) << "the program's own mode again";

  if (GetParam() == stopped_at::menu) {
    // The cursor keys move the marker as before.
    term.keys({"Down"});
    EXPECT_TRUE(term.wait_until([&] { return term.row(9).find("☆") != std::string::npos; }))
        << shown(term.screen());
    term.keys({"Up"});
    EXPECT_TRUE(term.wait_until([&] { return term.row(7).find("☆") != std::string::npos; }))
        << shown(term.screen());
    term.keys({"Enter"});
    ASSERT_TRUE(term.wait_for_text(worksheet_prompt)) << shown(term.screen());
    term.type("SHEET.DAT");
  } else {
    // The name goes on from what was typed.
    term.type("ET.DAT");
    EXPECT_TRUE(term.wait_for_text(worksheet_prompt + "SHEET.DAT")) << shown(term.screen());
  }
  term.keys({"Enter"});
  ASSERT_TRUE(term.wait_for_text("出力ファイル名は")) << shown(term.screen());
  term.type("OUT.CSV");
  term.keys({"Enter"});
  ASSERT_TRUE(term.wait_until([&] { return file_exists(dir.file("OUT.CSV")); }));
  term.type("echo rc=$?");
  term.keys({"Enter"});
  EXPECT_TRUE(term.wait_for_text("rc=0")) << shown(term.screen());
  EXPECT_EQ(read_bytes_of(dir.file("OUT.CSV")), "v");
  EXPECT_EQ(terminal_modes(term), shell_mode) << "the shell's mode after the end";
}

INSTANTIATE_TEST_SUITE_P(JobControl, StopAndForeground,
                         ::testing::Values(stopped_at::menu, stopped_at::prompt),
                         [](const ::testing::TestParamInfo<stopped_at>& info) {
                           return info.param == stopped_at::menu ? std::string("AtTheMenu")
                                                                 : std::string("AtAPrompt");
                         });

}  // namespace
