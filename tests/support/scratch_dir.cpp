/*
 * Switches the whole process into a temporary folder while a scratch_dir lives, and prepares and
 * inspects host files by path. Overlapping objects must end in reverse order, since each one
 * returns to the folder it found.
 */
#include "scratch_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

scratch_dir::scratch_dir() {
  char here[PATH_MAX];
  if (::getcwd(here, sizeof here)) previous_ = here;
  if (::chdir(dir_.path().c_str()) != 0) std::abort();
}

// This body runs before dir_ is destroyed, so the process has left the folder when it is removed.
scratch_dir::~scratch_dir() {
  if (!previous_.empty() && ::chdir(previous_.c_str()) != 0) std::abort();
}

void make_file(const std::string& path, const std::string& bytes, mode_t mode) {
  write_bytes_to(path, bytes);
  ::chmod(path.c_str(), mode);
}

void make_directory(const std::string& path) { ::mkdir(path.c_str(), 0755); }

long long host_file_size(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return -1;
  return st.st_size;
}

host_time modification_time(const std::string& path) {
  struct stat st = {};
  ::stat(path.c_str(), &st);
  return {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

void set_modification_time(const std::string& path, host_time t) {
  struct timespec times[2] = {};
  // The access time stays as it is; only the second entry, the modification time, is set.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(t.seconds);
  times[1].tv_nsec = static_cast<long>(t.nanoseconds);
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}
