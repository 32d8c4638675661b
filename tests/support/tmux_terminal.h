// Drives the real program in a real terminal: a private tmux server with one
// 80x25 pane, keys sent with send-keys, the screen read with capture-pane.
// The server's socket lives in the terminal's control folder (TMUX_TMPDIR),
// which goes with the server when the terminal object ends.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

struct cursor_state {
  int row = 0;     // 1-based
  int column = 0;  // 1-based
  bool visible = true;
};

class tmux_terminal {
 public:
  explicit tmux_terminal(int columns = 80, int rows = 25);
  ~tmux_terminal();
  tmux_terminal(const tmux_terminal&) = delete;
  tmux_terminal& operator=(const tmux_terminal&) = delete;

  // Starts `program` (default: the built calcconv) in working_dir under a
  // UTF-8 locale (or the given one). The terminal modes before and after the
  // run and the exit code are recorded.
  void start(const std::string& working_dir, const std::string& program = "",
             const std::string& locale = "C.UTF-8");

  // Key names as tmux knows them: "Up", "Down", "Enter", "Escape", "BSpace",
  // "DC" (Delete), "Home", "End", "Left", "Right", "Tab", "C-x", "C-c"...
  void keys(const std::vector<std::string>& names);
  // Text typed literally (UTF-8).
  void type(const std::string& utf8);
  // One key, with no pause after it: the last key, after which the test
  // looks at the run it starts from its first moment.
  void last_key(const std::string& name);

  std::vector<std::string> screen();  // the rows as UTF-8, trailing blanks cut
  std::string row(int row);           // 1-based
  // The text shown from column `column` (1-based) on, as the terminal lays
  // it out (a wide character takes two columns).
  std::string row_from(int row, int column);
  cursor_state cursor();
  std::string title();
  // The pane's terminal device (/dev/pts/N).
  std::string tty();

  // Waits until predicate() holds; false on time-out.
  bool wait_until(const std::function<bool()>& predicate,
                  std::chrono::milliseconds timeout = std::chrono::seconds(60));
  bool wait_for_text(const std::string& utf8,
                     std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // The program's exit code, or -1 when it did not end in time.
  int wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  bool program_running();
  // The terminal's modes (stty -g) before the program started and after it ended.
  std::string modes_before();
  std::string modes_after();
  // The process id of the program while it runs (0 when not found).
  int program_pid();
  // Sends a signal to the running program.
  void signal_program(int signal_number);
  // Closes the terminal under the program: the tmux server ends, and with it
  // the pane and its terminal device.
  void close_terminal();
  // The terminal stops reading the program's output, as over a frozen
  // connection (the tmux server is stopped), and takes it up again. While
  // frozen, only the calls that need no tmux work: wait_exit,
  // program_running, modes_before/after; send signals to a pid found before.
  void freeze();
  void thaw();
  // The keys, and the terminal frozen right after it has passed them on:
  // no program output after the keys is read until thaw. The program
  // (`program`, its process id) is held stopped until the keys wait in its
  // terminal's input and the terminal is frozen, so that it reads them
  // only then, however slow the machine.
  void keys_then_freeze(int program, const std::vector<std::string>& names);
  // Closes a frozen terminal: its server ends at once, as a dropped
  // connection ends it, and the program's terminal device hangs up.
  void close_frozen_terminal();

  const std::string& control_dir() const { return control_dir_; }

 private:
  std::string tmux(const std::vector<std::string>& args, int* status = nullptr);
  std::string socket_;
  std::string control_dir_;
  int columns_;
  int rows_;
  bool started_ = false;
  // The pane died before the program came up (its shell could not start).
  bool gone_ = false;
  int frozen_server_ = 0;
};

// Runs a command (no shell), returns its standard output; *status gets the
// exit status when given.
std::string run_command(const std::vector<std::string>& args, int* status = nullptr);
