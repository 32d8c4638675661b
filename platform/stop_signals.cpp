#include "platform/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

volatile sig_atomic_t termination_pending = 0;
volatile sig_atomic_t termination_seen = 0;
volatile sig_atomic_t stop_pending = 0;
volatile sig_atomic_t continue_pending = 0;
volatile sig_atomic_t wake_write_fd = -1;
// Set by a handler before it writes to the wake pipe: the pipe is read only
// when there can be something in it.
volatile sig_atomic_t wake_written = 0;

void (*installed_stop_action)() = nullptr;
void (*terminal_leave)() = nullptr;
void (*terminal_enter)() = nullptr;

bool started = false;
bool acting = false;    // the stop action runs; nothing more is done
bool checking = false;  // inside stop_signals_check (no recursion from leave/enter)
int defer_depth = 0;
int wake_read_fd = -1;

constexpr int termination_signals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT};

struct saved_handler {
  int signal_number;
  struct sigaction action;
};
saved_handler saved[12];
int saved_count = 0;

void wake() {
  int fd = wake_write_fd;
  if (fd >= 0) {
    wake_written = 1;
    int saved_errno = errno;
    unsigned char b = 1;
    ssize_t ignored = ::write(fd, &b, 1);  // a full pipe is awake already
    (void)ignored;
    errno = saved_errno;
  }
}

void on_termination(int) {
  termination_pending = 1;
  termination_seen = 1;
  wake();
}

void on_stop(int) {
  stop_pending = 1;
  wake();
}

void on_continue(int) {
  continue_pending = 1;
  wake();
}

void install(int signal_number, void (*handler)(int)) {
  struct sigaction sa = {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocking call returns EINTR
  saved_handler& s = saved[saved_count++];
  s.signal_number = signal_number;
  ::sigaction(signal_number, &sa, &s.action);
}

void drain_wake_pipe() {
  if (wake_read_fd < 0 || !wake_written) return;
  // Cleared first: a signal that comes while the pipe is read sets it again
  // and leaves its byte for the next time.
  wake_written = 0;
  unsigned char buffer[64];
  while (::read(wake_read_fd, buffer, sizeof buffer) > 0) {
  }
}

// Stops the process as the default SIGTSTP would, with the terminal handed
// back first and taken again after the continue.
void stop_the_job() {
  if (terminal_leave) terminal_leave();
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  struct sigaction ours;
  ::sigaction(SIGTSTP, &dfl, &ours);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigset_t old_mask;
  ::sigprocmask(SIG_UNBLOCK, &tstp, &old_mask);
  ::raise(SIGTSTP);
  // Continued here.
  ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGTSTP, &ours, nullptr);
  continue_pending = 0;
  if (terminal_enter) terminal_enter();
}

}  // namespace

void stop_signals_start(void (*stop_action)()) {
  if (started) stop_signals_end();
  installed_stop_action = stop_action;
  termination_pending = 0;
  termination_seen = 0;
  stop_pending = 0;
  continue_pending = 0;
  acting = false;
  defer_depth = 0;
  wake_written = 0;

  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
    wake_read_fd = fds[0];
    wake_write_fd = fds[1];
  }

  saved_count = 0;
  for (int s : termination_signals) install(s, on_termination);
  install(SIGTSTP, on_stop);
  install(SIGCONT, on_continue);
  install(SIGPIPE, SIG_IGN);
  // A file-size limit makes a write fail, like a full disk, instead of
  // ending the process in the middle of it.
  install(SIGXFSZ, SIG_IGN);
  started = true;
}

void stop_signals_end() {
  // Nothing stays deferred, also when the handlers were never installed (a
  // run inside a test or fuzzing process passes here once per run).
  defer_depth = 0;
  if (!started) return;
  for (int i = saved_count - 1; i >= 0; --i)
    ::sigaction(saved[i].signal_number, &saved[i].action, nullptr);
  saved_count = 0;
  int write_fd = wake_write_fd;
  wake_write_fd = -1;
  if (write_fd >= 0) ::close(write_fd);
  if (wake_read_fd >= 0) ::close(wake_read_fd);
  wake_read_fd = -1;
  wake_written = 0;
  installed_stop_action = nullptr;
  termination_pending = 0;
  stop_pending = 0;
  continue_pending = 0;
  started = false;
}

void stop_signals_defer() { ++defer_depth; }
void stop_signals_clear_deferral() { defer_depth = 0; }

void stop_signals_resume() {
  if (defer_depth == 0) return;
  if (--defer_depth == 0) stop_signals_check();
}

void stop_signals_check() {
  if (!started || acting || checking) return;
  checking = true;
  drain_wake_pipe();
  if (stop_pending) {
    stop_pending = 0;
    stop_the_job();
  }
  if (continue_pending) {
    // Continued after a stop that could not be caught (SIGSTOP): the shell
    // may have put the terminal back into its own mode meanwhile.
    continue_pending = 0;
    if (terminal_enter) terminal_enter();
  }
  checking = false;
  if (termination_pending && defer_depth == 0 && installed_stop_action) {
    termination_pending = 0;
    acting = true;
    installed_stop_action();
  }
}

int stop_signals_requested() { return termination_seen ? 1 : 0; }

int stop_signals_wake_fd() { return wake_read_fd; }

void stop_signals_clear_wake() { drain_wake_pipe(); }

void stop_signals_set_terminal(void (*leave)(), void (*enter)()) {
  terminal_leave = leave;
  terminal_enter = enter;
}
