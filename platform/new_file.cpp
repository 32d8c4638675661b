/*
 * Builds an output beside its target and swaps it in only when it is complete. new_file_create
 * opens the folder, checks the target and makes the file; the caller writes through the path it
 * gets, then new_file_commit syncs and places the file, or new_file_abandon drops it. Later steps
 * name files relative to the folder descriptor kept in new_file, so a renamed folder does not
 * divert them. One static pointer remembers a file in progress for the exit handler.
 */
#include "platform/new_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// open and openat are variadic, so they cannot stand in the table directly; a wrapper with a fixed
// mode parameter has the pointer's type.
int real_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int real_openat(int folder, const char* name, int flags, mode_t mode) {
  return ::openat(folder, name, flags, mode);
}
int real_close(int fd) { return ::close(fd); }
int real_fsync(int fd) { return ::fsync(fd); }
int real_fstat(int fd, struct stat* status) { return ::fstat(fd, status); }
int real_fstatat(int folder, const char* name, struct stat* status, int flags) {
  return ::fstatat(folder, name, status, flags);
}
int real_linkat(int from_folder, const char* from, int to_folder, const char* to, int flags) {
  return ::linkat(from_folder, from, to_folder, to, flags);
}
int real_renameat(int from_folder, const char* from, int to_folder, const char* to) {
  return ::renameat(from_folder, from, to_folder, to);
}
int real_unlinkat(int folder, const char* name, int flags) {
  return ::unlinkat(folder, name, flags);
}
char* real_realpath(const char* path, char* resolved) { return ::realpath(path, resolved); }

constexpr new_file_host_calls real_calls = {real_open,     real_openat,  real_close,  real_fsync,
                                            real_fstat,    real_fstatat, real_linkat, real_renameat,
                                            real_unlinkat, real_realpath};
new_file_host_calls host = real_calls;

constexpr int hidden_name_tries = 100;
// Room for ".", the cut name and ".calcconv-PID-N" within a name's limit.
constexpr std::size_t hidden_base_limit = 200;

// The file the process is building; removed when the process ends first.
new_file* pending = nullptr;

// An unnamed file vanishes when its descriptor closes, so only a hidden name needs removing here.
// This relies on the folder descriptor still being open.
void remove_pending_at_exit() {
  if (pending && pending->named) host.unlinkat(pending->folder_fd, pending->hidden, 0);
  pending = nullptr;
}

// For the base out.csv, process 1234 and n = 0 this gives .out.csv.calcconv-1234-0.
void put_hidden_name(new_file& f, int n) {
  std::snprintf(f.hidden, sizeof f.hidden, ".%.*s.calcconv-%ld-%d",
                static_cast<int>(hidden_base_limit), f.base, static_cast<long>(::getpid()), n);
}

// The descriptors go back to -1 so that a second call closes nothing. pending is cleared only when
// it points at this file.
void close_all(new_file& f) {
  if (f.fd >= 0) host.close(f.fd);
  if (f.folder_fd >= 0) host.close(f.folder_fd);
  f.fd = -1;
  f.folder_fd = -1;
  f.active = false;
  if (pending == &f) pending = nullptr;
}

// Splits path into its folder (opened) and its last name. 0 or errno.
int open_folder_of(new_file& f, const char* path) {
  const char* slash = std::strrchr(path, '/');
  const char* base = slash ? slash + 1 : path;
  if (*base == '\0' || std::strcmp(base, ".") == 0 || std::strcmp(base, "..") == 0) return EISDIR;
  if (std::strlen(base) >= sizeof f.base) return ENAMETOOLONG;
  std::strcpy(f.base, base);
  int fd = -1;
  if (!slash) {
    fd = host.open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  } else {
    // A slash at the start is the folder itself: /out.csv gives length 1 and "/", while
    // dir/out.csv gives length 3 and "dir".
    const std::size_t length = slash == path ? 1 : static_cast<std::size_t>(slash - path);
    char* folder = static_cast<char*>(std::malloc(length + 1));
    if (!folder) return ENOMEM;
    std::memcpy(folder, path, length);
    folder[length] = '\0';
    fd = host.open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    std::free(folder);
  }
  if (fd < 0) return errno;
  f.folder_fd = fd;
  return 0;
}

int make_hidden_file(new_file& f, mode_t mode) {
  for (int n = 0; n < hidden_name_tries; ++n) {
    put_hidden_name(f, n);
    int fd = host.openat(f.folder_fd, f.hidden, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         mode);
    if (fd >= 0) {
      f.fd = fd;
      f.named = true;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// A hidden name for the unnamed file, for the rename over an existing target.
int link_hidden_name(new_file& f) {
  for (int n = 0; n < hidden_name_tries; ++n) {
    put_hidden_name(f, n);
    // f.path is a symlink under /proc, so AT_SYMLINK_FOLLOW is needed to link the open file and
    // not the /proc entry.
    if (host.linkat(AT_FDCWD, f.path, f.folder_fd, f.hidden, AT_SYMLINK_FOLLOW) == 0) {
      f.named = true;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// The caller's errno is copied into error before the clean-up runs, whose own calls may change
// errno.
int fail(new_file& f, int error) {
  new_file_abandon(f);
  return error;
}

}  // namespace

const new_file_host_calls& new_file_real_host_calls() { return real_calls; }
void new_file_use_host_calls(const new_file_host_calls& calls) { host = calls; }
void new_file_restore_host_calls() { host = real_calls; }

// f must not hold an unfinished file, since it is reset without closing anything, and it must stay
// at its address until the commit or the abandoning because pending points to it.
int new_file_create(new_file& f, const char* target_path, mode_t mode) {
  static const bool cleanup_registered = std::atexit(remove_pending_at_exit) == 0;
  (void)cleanup_registered;
  f = new_file{};
  mode &= 0666;

  // A symlink as the target: the file it names is the one replaced.
  struct stat status;
  char* resolved = nullptr;
  if (host.fstatat(AT_FDCWD, target_path, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(status.st_mode)) {
    resolved = host.realpath(target_path, nullptr);
    // 0 would mean success, so a null result with no errno becomes ENOENT.
    if (!resolved) return errno == 0 ? ENOENT : errno;
    target_path = resolved;
  }
  int error = open_folder_of(f, target_path);
  std::free(resolved);
  if (error != 0) return fail(f, error);

  if (host.fstatat(f.folder_fd, f.base, &status, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(status.st_mode)) return fail(f, EISDIR);
    if (!S_ISREG(status.st_mode)) return fail(f, EINVAL);
    mode &= status.st_mode;  // never wider than the file it replaces
  } else if (errno != ENOENT) {
    return fail(f, errno);
  }

  // Without O_EXCL the unnamed file can still be given a name later, as the commit does with
  // linkat.
  f.fd = host.openat(f.folder_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
  if (f.fd < 0) {
    // No unnamed files here: a hidden name instead.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
      return fail(f, errno);
    error = make_hidden_file(f, mode);
    if (error != 0) return fail(f, error);
  }
  std::snprintf(f.path, sizeof f.path, "/proc/self/fd/%d", f.fd);
  f.active = true;
  pending = &f;
  return 0;
}

const char* new_file_path(const new_file& f) { return f.path; }

int new_file_commit(new_file& f) {
  if (!f.active) return EBADF;
  if (host.fsync(f.fd) != 0) return fail(f, errno);
  if (!f.named) {
    // linkat never overwrites: it puts a new target in place directly, and EEXIST sends the file
    // through a hidden name, because a rename needs a name to start from.
    if (host.linkat(AT_FDCWD, f.path, f.folder_fd, f.base, AT_SYMLINK_FOLLOW) != 0) {
      if (errno != EEXIST) return fail(f, errno);
      // There is a target to replace.
      int error = link_hidden_name(f);
      if (error != 0) return fail(f, error);
      if (host.renameat(f.folder_fd, f.hidden, f.folder_fd, f.base) != 0) return fail(f, errno);
    }
  } else if (host.renameat(f.folder_fd, f.hidden, f.folder_fd, f.base) != 0) {
    return fail(f, errno);
  }
  f.named = false;  // the hidden name is gone with the rename
  const int error = host.fsync(f.folder_fd) == 0 ? 0 : errno;
  close_all(f);
  return error;
}

void new_file_abandon(new_file& f) {
  // Must come before close_all, which closes the folder the name is looked up in.
  if (f.named && f.folder_fd >= 0) host.unlinkat(f.folder_fd, f.hidden, 0);
  f.named = false;
  close_all(f);
}

int host_permission_bits_of(int fd) {
  struct stat status;
  if (host.fstat(fd, &status) != 0) return -1;
  return static_cast<int>(status.st_mode & 07777);
}

// Flags of 0 follow a symlink, so the bits are those of the file it names.
int host_permission_bits_at(const char* path) {
  struct stat status;
  if (host.fstatat(AT_FDCWD, path, &status, 0) != 0) return -1;
  return static_cast<int>(status.st_mode & 07777);
}
