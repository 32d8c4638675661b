// The handles of the DOS layer: DOS handles 5..31 stand for host
// descriptors, opened, read, written, moved in and closed as DOS does; the
// standard streams under the name "-"; memory and the end of the process.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos.h"
#include "platform/dos_host_calls.h"
#include "platform/dos_internal.h"
#include "platform/output_room.h"
#include "platform/stop_signals.h"

namespace dos_detail {

// Initialised when the program is loaded, not by code at its start: the
// tables are large, and only the entries used are ever touched.
constinit handle_entry handles[dos_handle_limit];

int free_handle() {
  for (int h = dos_first_handle; h < dos_handle_limit; ++h)
    if (!handles[h].used) return h;
  return -1;
}

handle_entry* entry_of(int handle) {
  if (handle < dos_first_handle || handle >= dos_handle_limit) return nullptr;
  if (!handles[handle].used) return nullptr;
  return &handles[handle];
}

// Whether the file is open under a handle other than `except`.
bool is_open_file(const struct stat& st, int except) {
  for (int h = dos_first_handle; h < dos_handle_limit; ++h)
    if (h != except && handles[h].used && handles[h].device == st.st_dev &&
        handles[h].inode == st.st_ino)
      return true;
  return false;
}

bool read_only(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

namespace {

// The standard input, copied into an unnamed temporary file on first use;
// -1 before. It stays open to the end of the process.
int input_copy = -1;

// The standard output took nothing for a while after a termination request:
// later writes give up at once.
bool standard_output_stuck = false;

int unnamed_temporary_file() {
  const char* folder = std::getenv("TMPDIR");
  if (!folder || !*folder) folder = "/tmp";
  int fd = host.open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // A file system without unnamed files: a hidden name of its own, made
  // exclusively and removed at once.
  for (int attempt = 0; attempt < hidden_name_attempts; ++attempt) {
    char path[path_capacity];
    const int n = std::snprintf(path, sizeof path, "%s/.calcconv-input-%ld-%d", folder,
                                static_cast<long>(::getpid()), attempt);
    if (n <= 0 || n >= static_cast<int>(sizeof path)) return -1;
    fd = host.open(path, O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      host.unlinkat(AT_FDCWD, path, 0);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// Waits until the standard input has something to read (or is at its end).
// It may wait for ever (a pipe whose writer waits itself): a termination
// request that comes meanwhile wakes the wait and is acted on here.
void wait_for_standard_input() {
  for (;;) {
    stop_signals_check();
    struct pollfd fds[2] = {{0, POLLIN, 0}, {stop_signals_wake_fd(), POLLIN, 0}};
    const int count = fds[1].fd >= 0 ? 2 : 1;
    const int r = ::poll(fds, static_cast<nfds_t>(count), -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || fds[0].revents != 0) return;  // the read tells what there is
    // Only the wake: a request acted on at the check, or one held back for
    // later (noted still).
    stop_signals_check();
    stop_signals_clear_wake();
  }
}

int copy_standard_input() {
  if (input_copy >= 0) return dos_error::none;
  int fd = unnamed_temporary_file();
  if (fd < 0) return dos_error::access_denied;
  static unsigned char block[16384];
  std::int64_t copied = 0;
  for (;;) {
    wait_for_standard_input();
    ssize_t got = host.read(0, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      host.close(fd);
      return dos_error::read_fault;
    }
    if (got == 0) break;
    ssize_t put = 0;
    while (put < got) {
      ssize_t w = host.write(fd, block + put, static_cast<std::size_t>(got - put));
      if (w < 0 && errno == EINTR) {
        stop_signals_check();
        continue;
      }
      if (w <= 0) {
        host.close(fd);
        return dos_error::write_fault;
      }
      put += w;
    }
    copied += got;
    if (copied > dos_largest_file) {
      host.close(fd);
      return dos_error::file_too_large;
    }
  }
  input_copy = fd;
  return dos_error::none;
}

// The entry of a file opened as it is (no new file), at its start.
handle_entry open_entry(int fd, const struct stat& st, bool stream) {
  return {.used = true,
          .fd = fd,
          .device = st.st_dev,
          .inode = st.st_ino,
          .stream = stream,
          .position = 0,
          .is_new = false,
          .fresh = {},
          .status = st};
}

// Takes a handle for a descriptor just opened; refuses what is no regular
// file, or (when opening) a read-only one. The status is the descriptor's
// own, so a file swapped after the look-up is seen. A file larger than the
// layers above can handle is refused before anything is read from it.
int enter_handle(int handle, int fd, bool writable_only, int* out) {
  struct stat st;
  if (host.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (writable_only && read_only(st))) {
    host.close(fd);
    return dos_error::access_denied;
  }
  if (st.st_size > dos_largest_file) {
    host.close(fd);
    return dos_error::file_too_large;
  }
  handles[handle] = open_entry(fd, st, false);
  *out = handle;
  return dos_error::none;
}

}  // namespace

// A handle for the standard input (its copy) or the standard output.
int open_standard_stream(int handle, bool output, int* out) {
  if (!output) {
    if (int error = copy_standard_input()) return error;
  }
  int fd = host.dup_cloexec(output ? 1 : input_copy);
  if (fd < 0) return open_error(errno, output ? name_use::create : name_use::open);
  struct stat st = {};
  if (host.fstat(fd, &st) != 0) {
    host.close(fd);
    return dos_error::access_denied;
  }
  // The copy of the input is read from its start each time.
  if (!output && host.lseek(fd, 0, SEEK_SET) != 0) {
    host.close(fd);
    return dos_error::access_denied;
  }
  handles[handle] = open_entry(fd, st, output);
  *out = handle;
  return dos_error::none;
}

int standard_input_status(struct stat* st) {
  if (int error = copy_standard_input()) return error;
  return host.fstat(input_copy, st) == 0 ? dos_error::none : dos_error::general_failure;
}

namespace {

// Why an existing file may not be opened (to be written too, when
// `writing`): no regular file, or read-only. Host paths tell a folder and a
// read-only file apart; DOS names refuse both as DOS does.
int refusal_to_open(const struct stat& st, bool writing) {
  const bool host_paths = dos_host_paths();
  if (S_ISDIR(st.st_mode) && host_paths) return dos_error::is_a_folder;
  if (!S_ISREG(st.st_mode)) return dos_error::access_denied;
  if (writing && read_only(st))
    return host_paths ? dos_error::read_only_file : dos_error::access_denied;
  return dos_error::none;
}

}  // namespace

}  // namespace dos_detail

using namespace dos_detail;

int dos_open(const unsigned char* name, int length, int* handle) {
  stop_signals_check();
  int h = free_handle();
  if (h < 0) return dos_error::too_many_open_files;
  // The standard input is for reading only.
  if (names_standard_stream(name, length)) return dos_error::access_denied;
  resolved_name n;
  if (int error = resolve_name(name, length, name_use::open, n)) return error;
  if (!n.exists) return dos_error::file_not_found;
  if (int error = refusal_to_open(n.status, true)) return error;
  int fd = host.open(n.path, O_RDWR | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return open_error(errno, name_use::open);
  return enter_handle(h, fd, true, handle);
}

int dos_open_to_read(const unsigned char* name, int length, int* handle) {
  stop_signals_check();
  int h = free_handle();
  if (h < 0) return dos_error::too_many_open_files;
  if (names_standard_stream(name, length)) return open_standard_stream(h, false, handle);
  resolved_name n;
  if (int error = resolve_name(name, length, name_use::open, n)) return error;
  if (!n.exists) return dos_error::file_not_found;
  if (int error = refusal_to_open(n.status, false)) return error;
  int fd = host.open(n.path, O_RDONLY | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return open_error(errno, name_use::open);
  return enter_handle(h, fd, false, handle);
}

int dos_create(const unsigned char* name, int length, int* handle) {
  stop_signals_check();
  int h = free_handle();
  if (h < 0) return dos_error::too_many_open_files;
  if (names_standard_stream(name, length)) return open_standard_stream(h, true, handle);
  resolved_name n;
  if (int error = resolve_name(name, length, name_use::create, n)) return error;
  if (n.exists && (!S_ISREG(n.status.st_mode) || read_only(n.status) || is_open_file(n.status)))
    return dos_error::access_denied;
  int fd = host.open(n.path, O_RDWR | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return open_error(errno, name_use::create);
  return enter_handle(h, fd, false, handle);
}

int dos_close(int handle) {
  handle_entry* e = entry_of(handle);
  if (!e) return dos_error::invalid_handle;
  if (e->is_new) {
    drop_new_file(*e);
    return dos_error::none;
  }
  int fd = e->fd;
  *e = handle_entry{};
  // The descriptor is gone after close, also when it reports a failure.
  if (host.close(fd) != 0 && errno != EINTR) return dos_error::general_failure;
  return dos_error::none;
}

int dos_read(int handle, void* buffer, int count, int* done) {
  stop_signals_check();
  *done = 0;
  handle_entry* e = entry_of(handle);
  if (!e) return dos_error::invalid_handle;
  auto* p = static_cast<unsigned char*>(buffer);
  int got = 0;
  while (got < count) {
    ssize_t r = host.read(e->fd, p + got, static_cast<std::size_t>(count - got));
    if (r < 0) {
      if (errno == EINTR) {
        stop_signals_check();
        continue;
      }
      if (got > 0) break;
      return dos_error::read_fault;
    }
    if (r == 0) break;
    got += static_cast<int>(r);
  }
  e->position += got;
  *done = got;
  return dos_error::none;
}

int dos_write(int handle, const void* buffer, int count, int* done) {
  stop_signals_check();
  *done = 0;
  handle_entry* e = entry_of(handle);
  if (!e) return dos_error::invalid_handle;
  if (count < 0) return dos_error::general_failure;
  if (count == 0) {
    if (e->stream) return dos_error::none;  // the standard output is never cut
    off_t here = host.lseek(e->fd, 0, SEEK_CUR);
    if (here < 0) return dos_error::write_fault;
    while (host.ftruncate(e->fd, here) != 0)
      if (errno != EINTR) return dos_error::write_fault;
    return dos_error::none;
  }
  const auto* p = static_cast<const unsigned char*>(buffer);
  int put = 0;
  while (put < count) {
    // The standard output may be a pipe or terminal that stops taking
    // output: the wait for room wakes at a termination request.
    if (e->stream && !wait_for_output_room(e->fd, &standard_output_stuck)) {
      stop_signals_check();
      if (stop_signals_requested()) {
        if (put > 0) break;
        return dos_error::write_fault;
      }
    }
    ssize_t w = host.write(e->fd, p + put, static_cast<std::size_t>(count - put));
    if (w < 0) {
      if (errno == EINTR) {
        stop_signals_check();
        continue;
      }
      if (put > 0) break;  // the disk filled up on the way: a short write
      return dos_error::write_fault;
    }
    if (w == 0) break;
    put += static_cast<int>(w);
  }
  e->position += put;
  *done = put;
  return dos_error::none;
}

int dos_seek(int handle, std::int32_t offset, int method, std::int32_t* position) {
  handle_entry* e = entry_of(handle);
  if (!e) return dos_error::invalid_handle;
  if (e->stream) {
    // Only where it stands already.
    std::int64_t target = method == 0 ? offset : method == 1 ? e->position + offset : -1;
    if (target != e->position) return dos_error::general_failure;
    if (position) *position = static_cast<std::int32_t>(target);
    return dos_error::none;
  }
  std::int64_t base = 0;
  if (method == 1) {
    off_t here = host.lseek(e->fd, 0, SEEK_CUR);
    if (here < 0) return dos_error::general_failure;
    base = here;
  } else if (method == 2) {
    struct stat st;
    if (host.fstat(e->fd, &st) != 0) return dos_error::general_failure;
    base = st.st_size;
  } else if (method != 0) {
    return dos_error::invalid_function;
  }
  std::int64_t target = base + offset;
  if (target < 0 || target > INT32_MAX) return dos_error::general_failure;
  if (host.lseek(e->fd, static_cast<off_t>(target), SEEK_SET) < 0)
    return dos_error::general_failure;
  e->position = target;
  if (position) *position = static_cast<std::int32_t>(target);
  return dos_error::none;
}

int dos_same_file(int handle, int other, bool* same) {
  *same = false;
  handle_entry* a = entry_of(handle);
  handle_entry* b = entry_of(other);
  if (!a || !b) return dos_error::invalid_handle;
  struct stat sa;
  struct stat sb;
  if (host.fstat(a->fd, &sa) != 0 || host.fstat(b->fd, &sb) != 0) return dos_error::general_failure;
  *same = sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return dos_error::none;
}

int dos_file_length(int handle, std::int64_t* size) {
  *size = 0;
  handle_entry* e = entry_of(handle);
  if (!e) return dos_error::invalid_handle;
  struct stat st;
  if (host.fstat(e->fd, &st) != 0) return dos_error::general_failure;
  *size = st.st_size;
  return dos_error::none;
}

int dos_get_file_time(int handle, dos_file_time* time) {
  handle_entry* e = entry_of(handle);
  if (!e) return dos_error::invalid_handle;
  struct stat st;
  if (host.fstat(e->fd, &st) != 0) return dos_error::general_failure;
  time->seconds = st.st_mtim.tv_sec;
  time->nanoseconds = st.st_mtim.tv_nsec;
  return dos_error::none;
}

int dos_set_file_time(int handle, const dos_file_time& time) {
  handle_entry* e = entry_of(handle);
  if (!e) return dos_error::invalid_handle;
  struct timespec times[2] = {};
  times[0].tv_nsec = UTIME_OMIT;  // the access time stays
  times[1].tv_sec = static_cast<time_t>(time.seconds);
  times[1].tv_nsec = static_cast<long>(time.nanoseconds);
  if (host.futimens(e->fd, times) != 0)
    return errno == EPERM || errno == EACCES ? dos_error::access_denied
                                             : dos_error::general_failure;
  return dos_error::none;
}

// ---- memory and the end ----------------------------------------------------

int dos_allocate(std::int32_t bytes, void** block, std::int32_t* largest) {
  *block = nullptr;
  *largest = 0;  // the host tells no largest free block
  if (bytes <= 0) return dos_error::insufficient_memory;
  void* p = host.malloc(static_cast<std::size_t>(bytes));
  if (!p) return dos_error::insufficient_memory;
  *block = p;
  return dos_error::none;
}

void dos_free(void* block) {
  if (block) host.free(block);
}

namespace {
void (*exit_trap)(int) = nullptr;
}

void dos_set_exit_trap(void (*trap)(int code)) { exit_trap = trap; }

void dos_exit(int code) {
  drop_all_new_files();
  if (exit_trap) exit_trap(code);
  std::exit(code);
}
