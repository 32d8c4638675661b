/*
 * Watches a process from outside through /proc, and a folder through inotify, so that a test can
 * go on when a state is reached and not after a guessed delay. The waits for a sleeping process
 * take repeated samples and want them to agree; those for open files and I/O counts look until one
 * reading fits. Each wait is bounded by its cap. A process can end between two readings, so its
 * files in /proc may be gone at any step.
 */
#include "support/process_state.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

std::string read_proc(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

constexpr auto sample_interval = std::chrono::milliseconds(20);
// Samples in a row that must find the process asleep with the same processor
// time: about a tenth of a second of sleep.
constexpr int settled_samples = 5;

}  // namespace

process_sample sample_process(int pid) {
  process_sample s;
  const std::string base = "/proc/" + std::to_string(pid);
  const std::string stat = read_proc(base + "/stat");
  // The command name in parentheses may hold blanks: the fields start after
  // the last parenthesis.
  const std::size_t paren = stat.rfind(')');
  // No text means the process is gone. Otherwise paren + 2 skips the parenthesis and the blank: in
  // "12 (a b) S 1" the rest starts at "S", which is field 3, so the loop below skips from field 4.
  if (paren == std::string::npos || paren + 2 >= stat.size()) return s;
  std::istringstream fields(stat.substr(paren + 2));
  std::string state;
  fields >> state;
  s.state = state.empty() ? '?' : state[0];
  // A zombie keeps its entry in /proc until its parent waits for it, yet it counts as ended here.
  s.alive = s.state != 'Z' && s.state != 'X' && s.state != '?';
  // Fields 4 to 13, then utime (14) and stime (15).
  std::string skip;
  for (int field = 4; field <= 13; ++field) fields >> skip;
  long long utime = 0;
  long long stime = 0;
  fields >> utime >> stime;
  s.cpu_ticks = utime + stime;

  std::istringstream call(read_proc(base + "/syscall"));
  std::string number;
  if (call >> number) {
    if (number == "running") {
      // A process on a processor has the word "running" here in place of a call number, which
      // std::stol would throw on.
      s.syscall = -1;
    } else {
      s.syscall = std::stol(number);
      std::string argument;
      for (unsigned long& a : s.arguments)
        if (call >> argument) a = std::stoul(argument, nullptr, 16);
    }
  }
  s.wait_channel = read_proc(base + "/wchan");
  return s;
}

std::string describe(const process_sample& s) {
  if (!s.alive) return "no live process (state " + std::string(1, s.state) + ")";
  return std::string("state ") + s.state + ", " + std::to_string(s.cpu_ticks) + " ticks, call " +
         std::to_string(s.syscall) + "(" + std::to_string(s.arguments[0]) + ", ...), in '" +
         s.wait_channel + "'";
}

namespace {

// Samples the process until `reached` holds for settled_samples samples in a
// row with its processor time unchanged.
template <class Predicate>
bool wait_until_settled(int pid, std::chrono::milliseconds cap, Predicate reached) {
  const auto end = std::chrono::steady_clock::now() + cap;
  int in_a_row = 0;
  long long ticks = -1;
  for (;;) {
    const process_sample s = sample_process(pid);
    if (!s.alive) return false;
    // The first sample of a row has no earlier ticks to match. With ticks 7, 7, 8, 8 the third
    // sample ends the row and the fourth starts a new one, so a process that worked between two
    // samples is not taken for settled.
    if (s.state == 'S' && reached(s) && (in_a_row == 0 || s.cpu_ticks == ticks)) {
      ticks = s.cpu_ticks;
      if (++in_a_row >= settled_samples) return true;
    } else {
      in_a_row = 0;
    }
    // Looked at after the sample, so even a cap of 0 takes one. Five samples need four pauses of
    // 20 ms, so a cap under 60 ms cannot succeed.
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(sample_interval);
  }
}

}  // namespace

bool wait_until_asleep(int pid, std::chrono::milliseconds cap) {
  return wait_until_settled(pid, cap, [](const process_sample&) { return true; });
}

bool wait_until_blocked_in(int pid, long number, int fd, std::chrono::milliseconds cap) {
  return wait_until_settled(pid, cap, [&](const process_sample& s) {
    // Fits calls whose first argument is the descriptor, such as read and write.
    return s.syscall == number && s.arguments[0] == static_cast<unsigned long>(fd);
  });
}

bool wait_until_polling_without_limit(int pid, std::chrono::milliseconds cap) {
  return wait_until_settled(pid, cap, [](const process_sample& s) {
    // poll's time-out of -1, as an int in a register; ppoll's null timespec.
    return (s.syscall == SYS_poll && (s.arguments[2] & 0xffffffffUL) == 0xffffffffUL) ||
           (s.syscall == SYS_ppoll && s.arguments[2] == 0);
  });
}

std::vector<std::string> open_file_paths(int pid) {
  std::vector<std::string> paths;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code error;
  // The process may open and close files, or end, while its list is read.
  try {
    // The error code covers opening the folder; stepping to the next entry can still throw, which
    // the catch takes, and the paths found so far are returned.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      std::error_code link_error;
      const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), link_error);
      // A descriptor closed since the listing has no link any more and is left out.
      if (!link_error) paths.push_back(target.string());
    }
  } catch (const std::filesystem::filesystem_error&) {
  }
  return paths;
}

bool has_open(int pid, const std::string& path) {
  std::error_code error;
  // The links in /proc are absolute and free of symbolic links, so the path is brought to that
  // form before the comparison. The weak variant also accepts a file that does not exist yet.
  const std::string wanted = std::filesystem::weakly_canonical(path, error).string();
  for (const std::string& open : open_file_paths(pid))
    if (open == wanted) return true;
  return false;
}

bool has_new_file_open_in(int pid, const std::string& folder,
                          const std::vector<std::string>& known_names) {
  std::error_code error;
  // The closing slash keeps "/tmp/ab/x" from matching the folder "/tmp/a".
  const std::string prefix = std::filesystem::weakly_canonical(folder, error).string() + "/";
  for (const std::string& open : open_file_paths(pid)) {
    if (open.rfind(prefix, 0) != 0) continue;
    // Linux adds " (deleted)" to the link of a removed file, so a known file that is unlinked
    // while open counts as new.
    const std::string name = open.substr(prefix.size());
    bool known = false;
    for (const std::string& k : known_names) known = known || name == k;
    if (!known) return true;
  }
  return false;
}

bool wait_until_open(int pid, const std::string& path, std::chrono::milliseconds cap) {
  const auto end = std::chrono::steady_clock::now() + cap;
  for (;;) {
    if (has_open(pid, path)) return true;
    if (!sample_process(pid).alive || std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(sample_interval);
  }
}

int wait_for_child(int pid, std::chrono::milliseconds cap) {
  int status = 0;
  // waitpid has no time limit of its own; a pidfd turns readable when the process ends, so poll
  // can supply one.
  const int handle = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  // Without a pidfd there is no waiting: the status comes back if the child has already ended,
  // else -1.
  if (handle < 0) return ::waitpid(pid, &status, WNOHANG) == pid ? status : -1;
  pollfd p = {handle, POLLIN, 0};
  const bool ended = ::poll(&p, 1, static_cast<int>(cap.count())) == 1;
  ::close(handle);
  // The child is not reaped on this path, so the caller can and must still wait for it.
  if (!ended) return -1;
  return ::waitpid(pid, &status, 0) == pid ? status : -1;
}

long long io_bytes_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/io");
  std::string field;
  long long value = 0;
  long long bytes = -1;
  while (in >> field >> value) {
    // The first match replaces the -1, so a process that did no I/O gives 0 and unreadable counts
    // give -1.
    if (field == "rchar:" || field == "wchar:") bytes = (bytes < 0 ? 0 : bytes) + value;
  }
  return bytes;
}

// The I/O counts move on every few microseconds: they are looked at far
// more often than the other states.
constexpr auto io_sample_interval = std::chrono::microseconds(200);

bool wait_until_io_bytes(int pid, long long bytes, std::chrono::milliseconds cap) {
  const auto end = std::chrono::steady_clock::now() + cap;
  for (;;) {
    // A zombie's counts can still reach the mark, so the result also says whether the process is
    // there to be acted on.
    if (io_bytes_of(pid) >= bytes) return sample_process(pid).alive;
    if (!sample_process(pid).alive || std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(io_sample_interval);
  }
}

long long io_bytes_until_end(int pid, std::chrono::milliseconds cap) {
  const auto end = std::chrono::steady_clock::now() + cap;
  long long last = -1;
  for (;;) {
    const long long now = io_bytes_of(pid);
    if (now >= 0) last = now;
    // A zombie child still has its counts, now complete.
    if (!sample_process(pid).alive || std::chrono::steady_clock::now() > end) {
      // Read once more, as the process may have done its last I/O after the reading above. When
      // the cap ends the loop, the count is that of a run still going.
      const long long final_count = io_bytes_of(pid);
      return final_count >= 0 ? final_count : last;
    }
    std::this_thread::sleep_for(io_sample_interval);
  }
}

int terminal_input_waiting(const std::string& tty) {
  // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test; the count
  // takes nothing from its input.
  const int fd = ::open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  int count = -1;
  if (::ioctl(fd, TIOCINQ, &count) != 0) count = -1;
  ::close(fd);
  return count;
}

bool wait_until_in_folder(const std::string& folder, const std::function<bool()>& holds,
                          std::chrono::milliseconds cap) {
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch < 0) return false;
  const bool watched =
      ::inotify_add_watch(watch, folder.empty() ? "." : folder.c_str(),
                          IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_MOVED_TO) >= 0;
  const auto give_up = std::chrono::steady_clock::now() + cap;
  // Checked after the watch is set: a change between this check and the poll leaves an event, so
  // it is not missed.
  bool held = holds();
  while (watched && !held) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        give_up - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p = {watch, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) > 0) {
      // The events serve as a wake-up and their content is dropped. They are read until none is
      // left, or the next poll would return at once; this comes before holds(), so that a later
      // change leaves a new event.
      char events[4096];
      while (::read(watch, events, sizeof events) > 0) {
      }
    }
    held = holds();
  }
  ::close(watch);
  return held;
}

bool wait_until_written(const std::string& path, std::chrono::milliseconds cap) {
  // A bare file name has an empty parent path, which the wait takes as the current folder.
  return wait_until_in_folder(
      std::filesystem::path(path).parent_path().string(),
      [&] {
        struct stat st = {};
        return ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
      },
      cap);
}
