// The standard handles at the start of the process: each one that was
// closed holds /dev/null, opened for its direction, and is known as closed.
#include "platform/standard_handles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

bool is_dev_null(int fd) {
  struct stat st = {};
  struct stat null = {};
  return ::fstat(fd, &st) == 0 && ::stat("/dev/null", &null) == 0 && S_ISCHR(st.st_mode) &&
         st.st_rdev == null.st_rdev;
}

// In a process of its own: `closed` closed first. Exits with the count of
// checks that failed.
[[noreturn]] void start_with_closed(const std::set<int>& closed) {
  // What the descriptors that stay open are, to tell they are kept.
  struct stat kept[3] = {};
  for (int fd = 0; fd <= 2; ++fd) ::fstat(fd, &kept[fd]);
  for (int fd : closed) ::close(fd);
  open_closed_standard_handles();
  int wrong = 0;
  for (int fd = 0; fd <= 2; ++fd) {
    const bool was_closed = closed.count(fd) > 0;
    if (standard_handle_was_closed(fd) != was_closed) ++wrong;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) {
      ++wrong;
      continue;
    }
    if (was_closed) {
      if (!is_dev_null(fd)) ++wrong;
      if ((flags & O_ACCMODE) != (fd == 0 ? O_RDONLY : O_WRONLY)) ++wrong;
    } else {
      struct stat st = {};
      ::fstat(fd, &st);
      if (st.st_ino != kept[fd].st_ino || st.st_dev != kept[fd].st_dev) ++wrong;
    }
  }
  for (int fd : {-1, 3, 100}) {
    if (standard_handle_was_closed(fd)) ++wrong;
  }
  // A file opened now is none of them.
  const int next = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (next < 3) ++wrong;
  std::_Exit(wrong);
}

TEST(StandardHandles, EachClosedOneHoldsDevNull) {
  const std::vector<std::set<int>> cases = {{}, {0}, {1}, {2}, {0, 2}, {1, 2}, {0, 1, 2}};
  for (const std::set<int>& closed : cases) {
    std::string label;
    for (int fd : closed) label += std::to_string(fd) + " ";
    SCOPED_TRACE("closed: " + label);
    EXPECT_EXIT(start_with_closed(closed), ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
