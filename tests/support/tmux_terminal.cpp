/*
 * Runs a program inside a pane of a private tmux server and asks that server for what the pane
 * shows. Nearly everything passes through tmux(), which builds the command line for run_command,
 * and run_command forks, collects the output and reaps the child. The program's end takes another
 * way: start() wraps it in a shell script that leaves terminal modes and the exit code as files in
 * control_dir_, so these can be read without the server. start() comes before the questions about
 * the pane. While frozen_server_ is set the server is stopped, and a tmux call would wait for an
 * answer until thaw().
 */
#include "tmux_terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/locales.h"
#include "support/process_state.h"

// The status is the exit code, 127 when the command could not be executed, and -1 when a signal
// ended it. Standard error is dropped, so a failure shows in the status alone.
std::string run_command(const std::vector<std::string>& args, int* status) {
  int out[2];
  if (pipe(out) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 2);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // _exit, not exit: the child must not flush the stdio buffers or run the exit handlers it
    // inherited from the test process.
    _exit(127);
  }
  // The read loop ends when no process holds the write end any more; with the parent's own copy
  // open it would never end.
  close(out[1]);
  std::string result;
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) result.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int st = 0;
  // Reaped after the output is drained: a child with more to say than the pipe holds would
  // otherwise block in its write while the parent waits for its end.
  waitpid(pid, &st, 0);
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return result;
}

namespace {

// A file that cannot be opened gives "", and callers build on that: an empty rc means that no exit
// code has been recorded yet.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Within single quotes the shell takes everything literally except the quote itself, so that one
// is closed, escaped and reopened: it's becomes 'it'\''s'.
std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

}  // namespace

tmux_terminal::tmux_terminal(int columns, int rows) : columns_(columns), rows_(rows) {
  char tmpl[] = "/tmp/calcconv-tmux-XXXXXX";
  control_dir_ = mkdtemp(tmpl);
  socket_ =
      "calcconv-" + std::to_string(getpid()) + "-" + control_dir_.substr(control_dir_.size() - 6);
}

tmux_terminal::~tmux_terminal() {
  // A stopped server cannot answer kill-server, so it must run again first. The folder goes last
  // because the socket that kill-server needs lies in it.
  thaw();
  if (started_) tmux({"kill-server"});
  run_command({"rm", "-rf", control_dir_});
}

std::string tmux_terminal::tmux(const std::vector<std::string>& args, int* status) {
  // The server's socket in the terminal's own folder, which the destructor
  // removes: no test leaves a socket behind in the user's tmux folder.
  // The pane's command runs in a shell the server takes from SHELL, else
  // from the user's account: an account such as nobody's has nologin there,
  // and the pane would die at once. So the server is given sh.
  std::vector<std::string> full = {
      "env",      "TMUX_TMPDIR=" + control_dir_, "SHELL=/bin/sh", "tmux", "-u", "-L", socket_, "-f",
      "/dev/null"};
  full.insert(full.end(), args.begin(), args.end());
  return run_command(full, status);
}

void tmux_terminal::start(const std::string& working_dir, const std::string& program,
                          const std::string& locale) {
  std::string binary = program.empty() ? std::string(CALCCONV_BINARY) : program;
  const std::string& c = control_dir_;
  // The code is written to rc.tmp and renamed, so a reader never finds rc half written, and
  // "after" is complete before rc appears. The closing sleep keeps the pane alive, so the last
  // screen can still be read. `binary` goes in unquoted: the shell splits it into a command and
  // its arguments.
  std::string script = "stty -g > " + shell_quote(c + "/before") + "; " + binary + "; echo $? > " +
                       shell_quote(c + "/rc.tmp") + "; stty -g > " + shell_quote(c + "/after") +
                       "; mv " + shell_quote(c + "/rc.tmp") + " " + shell_quote(c + "/rc") +
                       "; exec sleep 600";
  // Locales from the tests' own folder (support/locales.h), not the machine's.
  // exec: the pane's own process is the script's shell, whose children are
  // the program and its helpers, whichever shell the server runs it with.
  std::string command = "exec env -u TMUX LOCPATH=" + shell_quote(test_locale_path()) +
                        " LANG=" + locale + " LC_ALL=" + locale + " TERM=screen sh -c " +
                        shell_quote(script);
  tmux({"new-session", "-d", "-x", std::to_string(columns_), "-y", std::to_string(rows_), "-s",
        "main", "-c", working_dir, command});
  // Without the status line the pane has all the rows asked for.
  tmux({"set-option", "-g", "status", "off"});
  started_ = true;
  // The program is up once it has drawn something or ended; a pane that
  // died before either is a terminal that never came up.
  wait_until(
      [&] {
        // A program that ended between two looks has no process to find, but its rc is there.
        if (program_pid() != 0 || !read_file(c + "/rc").empty()) return true;
        int alive = 0;
        tmux({"has-session", "-t", "main"}, &alive);
        if (alive != 0) {
          gone_ = true;
          std::fprintf(stderr,
                       "tmux_terminal: the terminal's pane died before the program started\n");
        }
        return gone_;
      },
      std::chrono::seconds(60));
}

void tmux_terminal::keys(const std::vector<std::string>& names) {
  for (const auto& name : names) {
    tmux({"send-keys", "-t", "main", name});
    // Give the program the time a typist leaves between keys, so that a key
    // is never taken for part of the sequence before it.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
  }
}

void tmux_terminal::last_key(const std::string& name) { tmux({"send-keys", "-t", "main", name}); }

void tmux_terminal::type(const std::string& utf8) {
  // -l sends the text as characters: "Enter" is typed as five letters, not as the key.
  tmux({"send-keys", "-t", "main", "-l", utf8});
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
}

std::vector<std::string> tmux_terminal::screen() {
  std::string text = tmux({"capture-pane", "-p", "-t", "main"});
  std::vector<std::string> rows;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    rows.push_back(line);
  }
  while (static_cast<int>(rows.size()) < rows_) rows.emplace_back();
  return rows;
}

std::string tmux_terminal::row(int row) {
  auto rows = screen();
  if (row < 1 || row > static_cast<int>(rows.size())) return {};
  return rows[static_cast<std::size_t>(row - 1)];
}

// Walks the characters, adding up their widths, until `column` is reached. For a row of one wide
// character and "b", column 3 gives "b", while column 2 falls inside the wide character and gives
// "". A column beyond the text gives "" too.
std::string tmux_terminal::row_from(int row_number, int column) {
  // mbrtowc and wcwidth follow the process's LC_CTYPE, which is set once here and stays set.
  static bool locale_set = [] { return std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr; }();
  (void)locale_set;
  std::string line = row(row_number);
  std::mbstate_t state{};
  std::size_t i = 0;
  int col = 1;
  while (i < line.size() && col < column) {
    wchar_t wc;
    std::size_t n = std::mbrtowc(&wc, line.data() + i, line.size() - i, &state);
    if (n == 0 || n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) {
      // A byte that does not decode counts as one column, and the state is reset because it is
      // unspecified after an error.
      n = 1;
      state = {};
      col += 1;
    } else {
      int w = wcwidth(wc);
      col += w < 1 ? 1 : w;
    }
    i += n;
  }
  if (col > column) return "";  // the column is inside a wide character
  return line.substr(i);
}

cursor_state tmux_terminal::cursor() {
  std::string out =
      tmux({"display-message", "-p", "-t", "main", "#{cursor_x} #{cursor_y} #{cursor_flag}"});
  cursor_state c;
  std::stringstream in(out);
  int x = 0, y = 0, flag = 1;
  in >> x >> y >> flag;
  // tmux counts from 0: "4 2 1" is row 3, column 5, visible.
  c.row = y + 1;
  c.column = x + 1;
  c.visible = flag != 0;
  return c;
}

std::string tmux_terminal::title() {
  std::string out = tmux({"display-message", "-p", "-t", "main", "#{pane_title}"});
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string tmux_terminal::tty() {
  std::string out = tmux({"display-message", "-p", "-t", "main", "#{pane_tty}"});
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

bool tmux_terminal::wait_until(const std::function<bool()>& predicate,
                               std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Tested before the clock, so even a zero timeout gets one look, and a condition met just
    // before the terminal went still counts.
    if (predicate()) return true;
    // Nothing more comes from a terminal that is gone.
    if (gone_) return false;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool tmux_terminal::wait_for_text(const std::string& utf8, std::chrono::milliseconds timeout) {
  // The text must stand within one row. Rows come without trailing blanks, so a text ending in a
  // space matches only where something follows it.
  return wait_until(
      [&] {
        for (const auto& r : screen())
          if (r.find(utf8) != std::string::npos) return true;
        return false;
      },
      timeout);
}

int tmux_terminal::wait_exit(std::chrono::milliseconds timeout) {
  std::string rc;
  if (!wait_until(
          [&] {
            rc = read_file(control_dir_ + "/rc");
            return !rc.empty();
          },
          timeout))
    return -1;
  // A program ended by a signal has the shell's code for it, such as 143 for SIGTERM (128 + 15).
  return std::atoi(rc.c_str());
}

// Also true before start(), as it tests only that no exit code is there.
bool tmux_terminal::program_running() { return read_file(control_dir_ + "/rc").empty(); }

std::string tmux_terminal::modes_before() { return read_file(control_dir_ + "/before"); }
std::string tmux_terminal::modes_after() { return read_file(control_dir_ + "/after"); }

// The pane's process is the script's shell, so the program is looked for among that shell's
// children, passing over the script's own stty runs.
int tmux_terminal::program_pid() {
  std::string out = tmux({"display-message", "-p", "-t", "main", "#{pane_pid}"});
  int shell = std::atoi(out.c_str());
  if (shell <= 0) return 0;
  std::string children =
      read_file("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) + "/children");
  std::stringstream in(children);
  int pid = 0;
  while (in >> pid) {
    std::string comm = read_file("/proc/" + std::to_string(pid) + "/comm");
    if (comm.rfind("calcconv_job", 0) == 0) {
      // The job shell: the program is its child.
      std::stringstream grand(
          read_file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
      int child = 0;
      return grand >> child ? child : 0;
    }
    if (comm.rfind("stty", 0) != 0 && comm.rfind("sleep", 0) != 0) return pid;
  }
  return 0;
}

void tmux_terminal::signal_program(int signal_number) {
  int pid = program_pid();
  // Process id 0 would send the signal to the caller's own process group.
  if (pid > 0) kill(pid, signal_number);
}

void tmux_terminal::close_terminal() { tmux({"kill-server"}); }

void tmux_terminal::freeze() {
  // Asking a stopped server for its id would hang.
  if (frozen_server_ > 0) return;
  const int server = std::atoi(tmux({"display-message", "-p", "#{pid}"}).c_str());
  if (server > 0 && kill(server, SIGSTOP) == 0) frozen_server_ = server;
}

void tmux_terminal::keys_then_freeze(int program, const std::vector<std::string>& names) {
  if (frozen_server_ > 0 || program <= 0) return;
  const int server = std::atoi(tmux({"display-message", "-p", "#{pid}"}).c_str());
  if (server <= 0) return;
  const std::string device = tty();
  // tmux writes the keys to the terminal after send-keys has returned: the
  // program, stopped meanwhile, cannot take them before the freeze.
  if (::kill(program, SIGSTOP) != 0) return;
  // SIGSTOP takes effect some time after kill returns; only a stopped program leaves the input
  // count below steady.
  wait_until([&] { return sample_process(program).state == 'T'; });
  const int before = terminal_input_waiting(device);
  for (const auto& name : names) tmux({"send-keys", "-t", "main", name});
  wait_until(
      [&] { return terminal_input_waiting(device) >= before + static_cast<int>(names.size()); });
  // The server stops before the program continues; the other way round, some of the program's
  // output could still be read.
  if (kill(server, SIGSTOP) == 0) frozen_server_ = server;
  ::kill(program, SIGCONT);
}

void tmux_terminal::close_frozen_terminal() {
  // SIGKILL ends even a stopped process, where kill-server would need an answer. Clearing the id
  // keeps a later thaw() from signalling a process that is gone.
  if (frozen_server_ > 0) kill(frozen_server_, SIGKILL);
  frozen_server_ = 0;
}

void tmux_terminal::thaw() {
  if (frozen_server_ > 0) kill(frozen_server_, SIGCONT);
  frozen_server_ = 0;
}
