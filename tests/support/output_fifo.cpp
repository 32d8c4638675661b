/*
 * Holds the reading end of a named pipe, so that the test decides when a writer's bytes leave it:
 * some through take(), or all through the thread that drain() starts. The destructor joins that
 * thread before it closes the descriptor the thread reads.
 */
#include "support/output_fifo.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

output_fifo::output_fifo(const std::string& path) : path_(path) {
  if (::mkfifo(path.c_str(), 0600) == 0)
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

output_fifo::~output_fifo() {
  ending_ = true;
  if (drainer_.joinable()) drainer_.join();
  if (fd_ >= 0) ::close(fd_);
  ::unlink(path_.c_str());
}

std::size_t output_fifo::take(std::size_t most) {
  char buffer[4096];
  std::size_t taken = 0;
  while (fd_ >= 0 && taken < most) {
    const std::size_t want = most - taken < sizeof buffer ? most - taken : sizeof buffer;
    const ssize_t n = ::read(fd_, buffer, want);
    if (n <= 0) break;
    taken += static_cast<std::size_t>(n);
  }
  return taken;
}

void output_fifo::drain() {
  if (fd_ < 0 || drainer_.joinable()) return;
  drainer_ = std::thread([this] {
    char buffer[65536];
    while (!ending_) {
      struct pollfd p = {fd_, POLLIN, 0};
      // The 100 ms limit brings the loop back to ending_, so the destructor's join does not hang
      // on a silent writer.
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n == 0) break;  // every writer has closed it
      if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    }
  });
}
