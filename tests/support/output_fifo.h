// A named pipe that a program writes its output into and the test reads at
// its own pace: while the test reads nothing, the program waits for room in
// the full pipe, asleep, for as long as the test needs it there.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

class output_fifo {
 public:
  // Makes the pipe at `path` and opens its reading end, so that a writer's
  // open does not wait.
  explicit output_fifo(const std::string& path);
  ~output_fifo();
  output_fifo(const output_fifo&) = delete;
  output_fifo& operator=(const output_fifo&) = delete;

  const std::string& path() const { return path_; }
  // Reads what is there, up to `most` bytes, without waiting; the count.
  std::size_t take(std::size_t most);
  // From now on reads everything, until the last writer has closed the pipe.
  void drain();

 private:
  std::string path_;
  int fd_ = -1;
  std::atomic<bool> ending_{false};
  std::thread drainer_;
};
