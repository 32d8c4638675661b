// The console device on the host terminal: raw mode on the controlling
// terminal, the PC-9801 stream translated (console_output), keys decoded
// (key_input).
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console_device.h"
#include "platform/console_output.h"
#include "platform/host_locale.h"
#include "platform/key_input.h"
#include "platform/output_room.h"
#include "platform/stop_signals.h"

namespace {

// Output goes to the terminal in writes of at least output_block bytes (or
// whatever is there when the program waits or ends); the buffer has room for
// the host bytes of one more stream byte beyond that.
constexpr int output_block = 4096;
constexpr int output_capacity = output_block + console_output_max;
constexpr int cursor_report_wait_ms = 300;
// The screens take 80 columns and rows 1 to 20.
constexpr int least_columns = console_columns;
constexpr int least_rows = 20;

bool active = false;
bool pass_through = false;
int in_fd = -1;
int out_fd = -1;
// The output descriptor is a description of the program's own, in
// non-blocking mode; when the terminal could not be opened again, it is
// shared with the shell and blocks (and is asked for room before each write).
bool out_blocking = true;
bool own_in_fd = false;
bool own_out_fd = false;
struct termios saved_mode;
struct termios raw_mode;

unsigned char output[output_capacity];
int output_length = 0;

bool input_ended = false;
// The terminal was taken again after a stop: the next key read says so.
bool screen_lost = false;
long long last_input_ms = 0;
key_event last_key;

long long now_ms() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void say(const char* line) {
  ssize_t ignored = ::write(2, line, std::strlen(line));
  (void)ignored;
}

void say_no_terminal(const char* why) {
  char line[256];
  std::snprintf(line, sizeof line, "calcconv: no terminal: %s\n", why);
  say(line);
}

// Whether the terminal understands the cursor and colour sequences: not a
// terminal that says it is "dumb", nor one that does not say what it is.
bool terminal_understands_sequences() {
  const char* term = std::getenv("TERM");
  const char* why = nullptr;
  if (!term || !*term)
    why = "TERM is not set";
  else if (std::strcmp(term, "dumb") == 0)
    why = "this one is TERM=dumb";
  if (!why) return true;
  char line[160];
  std::snprintf(line, sizeof line,
                "calcconv needs a terminal that understands cursor and colour sequences; %s\n",
                why);
  say(line);
  return false;
}

// Whether the screens fit on the terminal; a terminal that does not tell
// its size is taken to fit.
bool terminal_fits() {
  struct winsize ws;
  if (::ioctl(out_fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return true;
  if (ws.ws_col >= least_columns && ws.ws_row >= least_rows) return true;
  // The multiplication sign in the locale's character set.
  const char* times = pass_through ? "\x81\x7e" : "\xc3\x97";
  char line[160];
  std::snprintf(line, sizeof line,
                "calcconv needs a terminal of at least %d%s%d; this one is %d%s%d\n", least_columns,
                times, least_rows, ws.ws_col, times, ws.ws_row);
  say(line);
  return false;
}

int host_rows() {
  struct winsize ws;
  if (::ioctl(out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0) return ws.ws_row;
  return 25;
}

// Set when the terminal took no output for a while after a termination
// request: later output that it does not take at once is dropped.
bool terminal_stuck = false;

bool wait_for_room() { return wait_for_output_room(out_fd, &terminal_stuck); }

// Writes the buffer out, in one write where the terminal takes it. Errors (a
// terminal that hung up) lose it, and so does a terminal that stops taking
// output while a termination request waits: a terminal that no longer reads
// never keeps the program from ending.
void write_out() {
  int done = 0;
  while (done < output_length) {
    if (out_blocking && !wait_for_room()) break;
    ssize_t n = ::write(out_fd, output + done, static_cast<std::size_t>(output_length - done));
    if (n > 0) {
      done += static_cast<int>(n);
      // A blocking write cut short by a signal.
      if (out_blocking && done < output_length && stop_signals_requested()) break;
    } else if (n < 0 && errno == EINTR) {
      if (out_blocking && stop_signals_requested()) break;
    } else if (n < 0 && errno == EAGAIN) {
      if (!wait_for_room()) break;
    } else {
      break;
    }
  }
  output_length = 0;
}

void append(const unsigned char* bytes, int count) {
  if (output_length + count > output_capacity) write_out();
  std::memcpy(output + output_length, bytes, static_cast<std::size_t>(count));
  output_length += count;
}

void append(const char* s) {
  append(reinterpret_cast<const unsigned char*>(s), static_cast<int>(std::strlen(s)));
}

void host_flush() {
  if (!active) return;
  write_out();
  stop_signals_check();
}

// The terminal back to the user's mode for a job-control stop, and taken
// again afterwards.
void leave_terminal() {
  if (!active) return;
  append("\x1b[?25h");
  write_out();
  ::tcsetattr(in_fd, TCSADRAIN, &saved_mode);
}

// The mode of the start again: the shell set its own while the program was
// stopped, and drew on the screen.
void enter_terminal() {
  if (!active) return;
  ::tcsetattr(in_fd, TCSANOW, &raw_mode);
  console_output_set_rows(host_rows());
  if (console_output_cursor_hidden()) append("\x1b[?25l");
  write_out();
  screen_lost = true;
}

void make_raw(struct termios* t) {
  t->c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                       IXON | IXOFF);
  t->c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t->c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t->c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t->c_cflag |= CS8;
  t->c_cc[VMIN] = 1;
  t->c_cc[VTIME] = 0;
}

void close_fds() {
  if (own_out_fd && out_fd >= 0 && out_fd != in_fd) ::close(out_fd);
  if (own_in_fd && in_fd >= 0) ::close(in_fd);
  in_fd = out_fd = -1;
  own_in_fd = own_out_fd = false;
}

// The terminal of fd opened again for writing, as a description of the
// program's own: its non-blocking mode is then no concern of the shell that
// shares the terminal. -1 when it cannot be opened.
int open_own_output(int fd) {
  struct stat terminal;
  if (::fstat(fd, &terminal) != 0 || !S_ISCHR(terminal.st_mode)) return -1;
  char names[2][64];
  int count = 0;
  if (::ttyname_r(fd, names[count], sizeof names[count]) == 0) ++count;
  std::snprintf(names[count++], sizeof names[0], "/proc/self/fd/%d", fd);
  for (int i = 0; i < count; ++i) {
    int out = ::open(names[i], O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (out < 0) continue;
    struct stat opened;
    if (::fstat(out, &opened) == 0 && S_ISCHR(opened.st_mode) && opened.st_rdev == terminal.st_rdev)
      return out;
    ::close(out);
  }
  return -1;
}

// A terminal that cannot be used, said with the host's reason (`error`, an
// errno value; 0: none): false.
bool no_terminal(const char* what, int error = 0) {
  char why[200];
  if (error != 0)
    std::snprintf(why, sizeof why, "%s (%s)", what, std::strerror(error));
  else
    std::snprintf(why, sizeof why, "%s", what);
  say_no_terminal(why);
  return false;
}

// The terminal's descriptors: the standard input when it is a terminal,
// else the controlling terminal, and an output of the program's own.
bool open_terminal() {
  if (::isatty(0)) {
    in_fd = 0;
  } else {
    in_fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (in_fd < 0)
      return no_terminal("standard input is not a terminal and /dev/tty cannot be opened", errno);
    own_in_fd = true;
  }
  out_fd = open_own_output(in_fd);
  if (out_fd >= 0) {
    own_out_fd = true;
    out_blocking = false;
    return true;
  }
  out_blocking = true;
  int mode = ::fcntl(in_fd, F_GETFL);
  if (mode >= 0 && (mode & O_ACCMODE) == O_RDWR) {
    out_fd = in_fd;
    return true;
  }
  out_fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  own_out_fd = out_fd >= 0;
  if (out_fd < 0 && ::isatty(1)) out_fd = 1;
  if (out_fd < 0) return no_terminal("the terminal cannot be written to");
  return true;
}

// The terminal's mode kept, and the raw mode set.
bool take_raw_mode() {
  if (::tcgetattr(in_fd, &saved_mode) != 0)
    return no_terminal("the terminal mode cannot be read", errno);
  raw_mode = saved_mode;
  make_raw(&raw_mode);
  if (::tcsetattr(in_fd, TCSANOW, &raw_mode) != 0)
    return no_terminal("the terminal mode cannot be set", errno);
  return true;
}

int host_start() {
  if (active) return 0;
  pass_through = host_locale_is_shift_jis();
  // Refused before anything is drawn or the terminal's mode is touched.
  if (!open_terminal() || !terminal_understands_sequences() || !terminal_fits() ||
      !take_raw_mode()) {
    close_fds();
    return -1;
  }
  output_length = 0;
  terminal_stuck = false;
  console_output_reset(pass_through, host_rows());
  key_input_reset(pass_through);
  input_ended = false;
  screen_lost = false;
  last_key = key_event{};
  active = true;
  stop_signals_set_terminal(leave_terminal, enter_terminal);
  return 0;
}

void host_end() {
  if (!active) return;
  unsigned char tail[console_output_max];
  append(tail, console_output_finish(tail));
  // The shell's prompt starts on a line of its own, below what was drawn.
  if (console_output_column() != 1) append("\r\n");
  append("\x1b[?25h");
  write_out();
  // Waiting for the output to drain could take for ever on a terminal that
  // stopped reading; the bytes already written keep their raw-mode form.
  // A signal that cuts the wait short (a termination request while a slow
  // line drains) leaves the mode to be set at once.
  const bool ending_early = terminal_stuck || stop_signals_requested();
  int when = ending_early ? TCSANOW : TCSADRAIN;
  while (::tcsetattr(in_fd, when, &saved_mode) != 0 && errno == EINTR) when = TCSANOW;
  stop_signals_set_terminal(nullptr, nullptr);
  active = false;
  close_fds();
}

void host_write(const unsigned char* bytes, int count, int trusted) {
  if (!active) return;
  if (!trusted) {
    // Text goes through the translation's table a run at a time.
    for (int i = 0; i < count;) {
      if (output_length >= output_block) host_flush();
      int taken = 0;
      output_length += console_output_text(bytes + i, count - i, output + output_length,
                                           output_capacity - output_length, &taken);
      i += taken;
    }
    return;
  }
  for (int i = 0; i < count; ++i) {
    if (output_length >= output_block) host_flush();
    output_length += console_output_byte(bytes[i], trusted, output + output_length);
  }
}

// Waits up to timeout_ms (-1: without limit) for terminal input and reads
// what is there; 0 bytes after a time-out or a signal (acted on here). The
// end of the input (end of file, hang-up) sets input_ended.
int read_terminal(unsigned char* buffer, int capacity, int timeout_ms) {
  struct pollfd fds[2] = {{in_fd, POLLIN, 0}, {stop_signals_wake_fd(), POLLIN, 0}};
  int count = fds[1].fd >= 0 ? 2 : 1;
  int r = ::poll(fds, static_cast<nfds_t>(count), timeout_ms);
  if (r < 0 || (count == 2 && (fds[1].revents & POLLIN))) stop_signals_check();
  if (r <= 0) return 0;
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
    ssize_t n = ::read(in_fd, buffer, static_cast<std::size_t>(capacity));
    if (n > 0) {
      last_input_ms = now_ms();
      return static_cast<int>(n);
    }
    if (n == 0 || (errno != EINTR && errno != EAGAIN)) input_ended = true;
  } else if (fds[0].revents & POLLNVAL) {
    input_ended = true;
  }
  return 0;
}

// Reads terminal input into the key decoder.
void wait_for_input(int timeout_ms) {
  unsigned char buffer[256];
  int room = key_input_room();
  if (room > static_cast<int>(sizeof buffer)) room = sizeof buffer;
  key_input_feed(buffer, read_terminal(buffer, room, timeout_ms));
}

int host_read_key(int wait) {
  if (!active) return key_input_ended;
  bool polled = false;  // without waiting, the terminal is asked once
  for (;;) {
    if (screen_lost) {
      screen_lost = false;
      return key_screen_lost;
    }
    if (key_input_take(&last_key)) return last_key.code;
    if (key_input_incomplete()) {
      long long waited = now_ms() - last_input_ms;
      if (input_ended || waited >= key_escape_wait_ms || key_input_room() == 0) {
        key_input_time_out();
        continue;
      }
      if (!wait) {
        if (polled) return key_none;
        polled = true;
        wait_for_input(0);
        continue;
      }
      host_flush();
      wait_for_input(static_cast<int>(key_escape_wait_ms - waited));
      continue;
    }
    if (input_ended) return key_input_ended;
    if (!wait) {
      if (polled) return key_none;
      polled = true;
      stop_signals_check();
      wait_for_input(0);
      continue;
    }
    host_flush();
    console_output_set_rows(host_rows());
    wait_for_input(-1);
  }
}

int host_bs_held() { return last_key.bs_held ? 1 : 0; }
int host_ctrl_held() { return last_key.ctrl_held ? 1 : 0; }

// The terminal's answer ESC "[" row ";" col "R" at p: its length when
// complete, 0 when p may be the start of one, -1 when it is none.
int match_answer(const unsigned char* p, int count, int* row, int* col) {
  constexpr int max_digits = 9;
  int i = 0;
  if (i == count) return 0;
  if (p[i++] != 0x1B) return -1;
  if (i == count) return 0;
  if (p[i++] != '[') return -1;
  int values[2] = {0, 0};
  for (int part = 0; part < 2; ++part) {
    int digits = 0;
    while (i < count && p[i] >= '0' && p[i] <= '9') {
      if (++digits > max_digits) return -1;
      values[part] = values[part] * 10 + (p[i++] - '0');
    }
    if (i == count) return 0;
    if (digits == 0) return -1;
    if (p[i++] != (part == 0 ? ';' : 'R')) return -1;
  }
  *row = values[0];
  *col = values[1];
  return i;
}

int host_cursor_report(int* row, int* col) {
  *row = console_output_row();
  *col = console_output_column() > console_columns ? console_columns : console_output_column();
  if (!active) return 1;
  host_flush();
  unsigned char scan[64];
  int scan_length = 0;
  long long deadline = now_ms() + cursor_report_wait_ms;
  for (;;) {
    // Bytes that cannot belong to the answer are keys typed meanwhile.
    int start = 0;
    while (start < scan_length) {
      int r = 0;
      int c = 0;
      int m = match_answer(scan + start, scan_length - start, &r, &c);
      if (m > 0) {
        key_input_feed(scan, start);
        key_input_feed(scan + start + m, scan_length - start - m);
        *row = r;
        *col = c;
        return 0;
      }
      if (m == 0) break;
      ++start;
    }
    key_input_feed(scan, start);
    std::memmove(scan, scan + start, static_cast<std::size_t>(scan_length - start));
    scan_length -= start;

    long long left = deadline - now_ms();
    if (left <= 0 || input_ended) break;
    scan_length += read_terminal(scan + scan_length, static_cast<int>(sizeof scan) - scan_length,
                                 static_cast<int>(left));
  }
  key_input_feed(scan, scan_length);
  return 1;
}

const console_device host_device = {host_start,     host_end,          host_write,
                                    host_flush,     host_read_key,     host_bs_held,
                                    host_ctrl_held, host_cursor_report};

}  // namespace

const console_device& host_console_device() { return host_device; }
