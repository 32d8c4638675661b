/*
 * Makes one temporary folder on demand and clears it away again, and separately counts unused
 * descriptor numbers. The static path is the main state: its first byte is zero while there is no
 * folder, so removal then does nothing and the next scratch_folder call makes a new one.
 */
#include "platform/scratch_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

char folder[4096] = "";
bool at_exit_set = false;

void remove_at_exit() { remove_scratch_folder(); }

}  // namespace

const char* scratch_folder() {
  if (folder[0] != '\0') return folder;
  const char* base = std::getenv("TMPDIR");
  if (!base || base[0] != '/') base = "/tmp";
  std::string pattern = std::string(base) + "/calcconv-batch.XXXXXX";
  if (pattern.size() >= sizeof folder) pattern = "/tmp/calcconv-batch.XXXXXX";
  // mkdtemp writes the final name over the X's, so it works in the static buffer itself.
  std::memcpy(folder, pattern.c_str(), pattern.size() + 1);
  if (!::mkdtemp(folder)) {
    folder[0] = '\0';
    return nullptr;
  }
  if (!at_exit_set) {
    at_exit_set = true;
    std::atexit(remove_at_exit);
  }
  return folder;
}

void remove_scratch_folder() {
  if (folder[0] == '\0') return;
  // Only plain files of the library's own are in it; nothing is followed.
  const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    if (DIR* d = ::fdopendir(fd)) {
      while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
          ::unlinkat(::dirfd(d), e->d_name, 0);
      }
      ::closedir(d);
    } else {
      ::close(fd);
    }
  }
  ::rmdir(folder);
  folder[0] = '\0';
}

int free_descriptors(int wanted) {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return wanted;
  const rlim_t top = limit.rlim_cur;
  int free = 0;
  for (rlim_t fd = 0; fd < top && free < wanted; ++fd) {
    // F_GETFD fails on a number that is not open: with 0 to 3 open and wanted = 2, the loop counts
    // 4 and 5 and stops.
    if (::fcntl(static_cast<int>(fd), F_GETFD) == -1) ++free;
  }
  return free;
}
