// The host calls of the table beyond POSIX: POSIX ACLs (Debian:
// libacl1-dev), Linux's sync_file_range, renameat2 and its unnamed files
// (O_TMPFILE).
// The browser's in-memory files (an Emscripten build) have none of them:
// there each ACL call fails with ENOTSUP, which the new files take as a
// file system without ACLs, there is no writing-out to start, and a new
// file is refused as unnamed, so that it is made under a hidden name. The
// path of a new file open by its descriptor (host_descriptor_path) is the
// process's own view of its descriptors on Linux, the file's own path there.
// host_extras.cpp mends the browser's C library where it needs mending.
#pragma once

#ifndef __EMSCRIPTEN__
#include <fcntl.h>
#include <sys/acl.h>

#include <cstdio>

inline int host_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
inline void host_descriptor_path(int fd, char* out, std::size_t capacity) {
  std::snprintf(out, capacity, "/proc/self/fd/%d", fd);
}
inline int host_openat(int folder, const char* path, int flags, mode_t mode) {
  return ::openat(folder, path, flags, mode);
}
#else
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

using acl_t = void*;
using acl_type_t = unsigned int;
inline constexpr acl_type_t ACL_TYPE_ACCESS = 0x8000;

inline acl_t acl_get_fd(int) {
  errno = ENOTSUP;
  return nullptr;
}
inline acl_t acl_get_file(const char*, acl_type_t) {
  errno = ENOTSUP;
  return nullptr;
}
inline int acl_set_fd(int, acl_t) {
  errno = ENOTSUP;
  return -1;
}
inline int acl_free(void*) { return 0; }

inline int sync_file_range(int, off_t, off_t, unsigned int) { return 0; }

// A rename that never replaces a file: the name looked up first, which in
// the page's one thread nothing can take in between.
inline constexpr unsigned int RENAME_NOREPLACE = 1;
inline int renameat2(int from_folder, const char* from, int to_folder, const char* to,
                     unsigned int flags) {
  if ((flags & RENAME_NOREPLACE) != 0 &&
      ::faccessat(to_folder, to, F_OK, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::renameat(from_folder, from, to_folder, to);
}

inline int host_open(const char* path, int flags, mode_t mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return ::open(path, flags, mode);
}
inline int host_openat(int folder, const char* path, int flags, mode_t mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return ::openat(folder, path, flags, mode);
}
// Its view of the descriptors is a link to the file that cannot be opened.
inline void host_descriptor_path(int fd, char* out, std::size_t capacity) {
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(self, out, capacity - 1);
  out[n > 0 ? n : 0] = '\0';
}
#endif
