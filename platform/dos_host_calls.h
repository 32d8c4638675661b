// The host calls under the DOS file functions.
//
// Every call that the DOS layer makes to the host goes through this table,
// so that a test can put a failing call in place of a real one (a full disk,
// an I/O error, no memory) and see what the layers above make of it.
//
// The calls are listed once, in DOS_HOST_CALLS; the table, the names of the
// calls and the hook's members below are made from that list, so a call
// added there is in all of them. Each entry: the result type, the name, the
// parameters, the arguments, the real call, and whether the call gives
// something back even when it fails (a descriptor closed, a block freed): a
// hooked call that is made to fail then still makes the real call.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "platform/host_extras.h"

// clang-format off
#define DOS_HOST_CALLS(X)                                                                        \
  X(int, open, (const char* path, int flags, mode_t mode), (path, flags, mode), host_open, false)\
  X(int, close, (int fd), (fd), ::close, true)                                                   \
  X(ssize_t, read, (int fd, void* buffer, std::size_t count), (fd, buffer, count), ::read, false)\
  X(ssize_t, write, (int fd, const void* buffer, std::size_t count), (fd, buffer, count),        \
    ::write, false)                                                                              \
  X(off_t, lseek, (int fd, off_t offset, int whence), (fd, offset, whence), ::lseek, false)      \
  X(int, ftruncate, (int fd, off_t length), (fd, length), ::ftruncate, false)                    \
  X(int, fstat, (int fd, struct stat* status), (fd, status), ::fstat, false)                     \
  X(int, stat, (const char* path, struct stat* status), (path, status), ::stat, false)           \
  X(int, futimens, (int fd, const struct timespec* times), (fd, times), ::futimens, false)       \
  X(DIR*, opendir, (const char* path), (path), ::opendir, false)                                 \
  X(struct dirent*, readdir, (DIR* directory), (directory), ::readdir, false)                    \
  X(int, closedir, (DIR* directory), (directory), ::closedir, true)                              \
  X(void*, malloc, (std::size_t size), (size), std::malloc, false)                               \
  X(void, free, (void* block), (block), std::free, true)                                         \
  /* The new files that replace a file in one step: made in the folder of */                     \
  /* the file they replace, synced, renamed over it; the folder synced. */                       \
  X(int, openat, (int folder, const char* path, int flags, mode_t mode),                         \
    (folder, path, flags, mode), host_openat, false)                                             \
  X(int, linkat, (int from_folder, const char* from, int to_folder, const char* to, int flags),  \
    (from_folder, from, to_folder, to, flags), ::linkat, false)                                  \
  X(int, renameat, (int from_folder, const char* from, int to_folder, const char* to),           \
    (from_folder, from, to_folder, to), ::renameat, false)                                       \
  /* A rename that never replaces a file (the files kept where they are). */                     \
  X(int, renameat2,                                                                              \
    (int from_folder, const char* from, int to_folder, const char* to, unsigned flags),          \
    (from_folder, from, to_folder, to, flags), ::renameat2, false)                               \
  X(int, unlinkat, (int folder, const char* path, int flags), (folder, path, flags), ::unlinkat, \
    false)                                                                                       \
  X(int, fsync, (int fd), (fd), ::fsync, false)                                                  \
  X(int, fchmod, (int fd, mode_t mode), (fd, mode), ::fchmod, false)                             \
  X(int, fchown, (int fd, uid_t owner, gid_t group), (fd, owner, group), ::fchown, false)        \
  X(int, flock, (int fd, int operation), (fd, operation), ::flock, false)                        \
  X(int, lstat, (const char* path, struct stat* status), (path, status), ::lstat, false)         \
  X(char*, realpath, (const char* path, char* resolved), (path, resolved), ::realpath, false)    \
  /* Folders made for the outputs of many files. */                                              \
  X(int, mkdir, (const char* path, mode_t mode), (path, mode), ::mkdir, false)                   \
  X(int, rmdir, (const char* path), (path), ::rmdir, false)                                      \
  /* The new files of a group: their writing-out started when each is set */                     \
  /* aside, and the descriptors a group may hold. */                                             \
  X(int, sync_file_range, (int fd, off_t offset, off_t count, unsigned int flags),               \
    (fd, offset, count, flags), ::sync_file_range, false)                                        \
  X(int, getrlimit, (int resource, struct rlimit* limit), (resource, limit),                     \
    dos_host_detail::getrlimit, false)                                                           \
  /* The standard streams' own descriptors: a copy that closes on exec. */                       \
  X(int, dup_cloexec, (int fd), (fd), dos_host_detail::dup_cloexec, false)                       \
  /* The access ACL of a file, read from the file a new one replaces or */                       \
  /* copies, and given to the new file. */                                                       \
  X(acl_t, acl_get_fd, (int fd), (fd), ::acl_get_fd, false)                                      \
  X(acl_t, acl_get_file, (const char* path, acl_type_t type), (path, type), ::acl_get_file,      \
    false)                                                                                       \
  X(int, acl_set_fd, (int fd, acl_t acl), (fd, acl), ::acl_set_fd, false)                        \
  X(int, acl_free, (void* object), (object), ::acl_free, true)
// clang-format on

struct dos_host_calls {
#define DOS_HOST_CALL_POINTER(result, name, parameters, arguments, real, releases) \
  result(*name) parameters;
  DOS_HOST_CALLS(DOS_HOST_CALL_POINTER)
#undef DOS_HOST_CALL_POINTER
};

// The calls by name, in the order of the list.
enum class dos_host_call : int {
#define DOS_HOST_CALL_ENUM(result, name, parameters, arguments, real, releases) name,
  DOS_HOST_CALLS(DOS_HOST_CALL_ENUM)
#undef DOS_HOST_CALL_ENUM
};
inline constexpr int dos_host_call_count = 0
#define DOS_HOST_CALL_COUNT(result, name, parameters, arguments, real, releases) +1
    DOS_HOST_CALLS(DOS_HOST_CALL_COUNT)
#undef DOS_HOST_CALL_COUNT
    ;
// "open", "close", ...
const char* dos_host_call_name(dos_host_call call);

// The real host calls.
const dos_host_calls& dos_real_host_calls();
// The calls in use from now on (copied); the real ones until replaced.
void dos_use_host_calls(const dos_host_calls& calls);
void dos_restore_host_calls();
// The calls in use.
const dos_host_calls& dos_host_calls_in_use();

// For tests: a hook under every call, as SQLite's VFS lets a test replace
// one system call by name. Each call of the list is a virtual member of the
// hook, of the call's own name and parameters: an override sees the
// arguments, may change them, answer in place of the host, or make the call
// (the base member) and look at or change its result. The base member asks
// before() first: a call it refuses fails as the host's would (errno set,
// the call's failure result: -1, or a null pointer), and one that gives
// something back even when it fails still makes the call; otherwise it
// makes the call below the hook (the real one).
class dos_host_hook {
 public:
  dos_host_hook();
  virtual ~dos_host_hook();
  dos_host_hook(const dos_host_hook&) = delete;
  dos_host_hook& operator=(const dos_host_hook&) = delete;

  // Asked by each base member before its call is made: 0 lets the call
  // through, an errno value fails it; it may also end the process or raise
  // a signal itself.
  virtual int before(dos_host_call call);

#define DOS_HOST_HOOK_MEMBER(result, name, parameters, arguments, real, releases) \
  virtual result name parameters;
  DOS_HOST_CALLS(DOS_HOST_HOOK_MEMBER)
#undef DOS_HOST_HOOK_MEMBER

 protected:
  // For an override that answers a call in place of the host, as a host
  // that refuses it with `error`: before() is asked first, as the base
  // member asks it, and its refusal counts instead.
  template <typename R>
  R refuse(dos_host_call call, int error);

  // The calls under the hook.
  dos_host_calls below_;
};

// The calls in use go to `hook` from now on (one hook at a time), until
// dos_restore_host_calls or dos_use_host_calls, or until the hook ends.
void dos_use_host_hook(dos_host_hook& hook);

// A hook of one function that sees only which call is made: the table
// returned makes each call of `under` after asking `hook` (as before()
// above). One hook at a time: this replaces the hook in use.
using dos_host_call_hook = int (*)(dos_host_call call);
dos_host_calls dos_hooked_host_calls(const dos_host_calls& under, dos_host_call_hook hook);

namespace dos_host_detail {
// What a call gives back when it fails.
template <typename R>
R failure_result() {
  if constexpr (std::is_void_v<R>) {
    return;
  } else if constexpr (std::is_pointer_v<R>) {
    return nullptr;
  } else {
    return static_cast<R>(-1);
  }
}
}  // namespace dos_host_detail

template <typename R>
R dos_host_hook::refuse(dos_host_call call, int error) {
  const int refused = before(call);
  errno = refused != 0 ? refused : error;
  return dos_host_detail::failure_result<R>();
}

namespace dos_host_detail {
int getrlimit(int resource, struct rlimit* limit);
int dup_cloexec(int fd);
}  // namespace dos_host_detail
