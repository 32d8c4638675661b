#include "platform/standard_handles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {
bool was_closed[3] = {false, false, false};
}  // namespace

void open_closed_standard_handles() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    was_closed[fd] = true;
    // The lowest free descriptor is this one: those below it are open.
    if (::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) < 0) _exit(1);  // nowhere safe
  }
}

bool standard_handle_was_closed(int fd) { return fd >= 0 && fd <= 2 && was_closed[fd]; }
