// What the terminal must never do because of a file's content, and what
// job control does to it.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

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

}  // namespace
