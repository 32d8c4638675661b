/*
 * Sleeps in poll on the output and on the stop-signal wake descriptor together, and looks again at
 * the termination request after each wake.
 */
#include "platform/output_room.h"

#include <poll.h>
#include <time.h>

#include <cerrno>

#include "platform/stop_signals.h"

namespace {

constexpr int stuck_wait_ms = 500;

long long now_ms() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

bool wait_for_output_room(int fd, bool* stuck) {
  long long deadline = -1;
  for (;;) {
    int timeout = -1;
    if (stop_signals_requested()) {
      if (*stuck) return false;
      // Set once, so later wakes do not extend the wait: woken again after 200 ms, poll gets the
      // remaining 300.
      if (deadline < 0) deadline = now_ms() + stuck_wait_ms;
      long long left = deadline - now_ms();
      timeout = left > 0 ? static_cast<int>(left) : 0;
    }
    struct pollfd fds[2] = {{fd, POLLOUT, 0}, {stop_signals_wake_fd(), POLLIN, 0}};
    int count = fds[1].fd >= 0 ? 2 : 1;
    int r = ::poll(fds, static_cast<nfds_t>(count), timeout);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) {
      *stuck = true;
      return false;
    }
    if (fds[0].revents & POLLOUT) return true;
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
    // Left unread, the byte would make the next poll return at once.
    if (count == 2 && (fds[1].revents & POLLIN)) stop_signals_clear_wake();
  }
}
