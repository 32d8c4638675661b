// The host calls under the DOS file functions.
//
// Every call that the DOS layer makes to the host goes through this table,
// so that a test can put a failing call in place of a real one (a full disk,
// an I/O error, no memory) and see what the layers above make of it.
#pragma once

#include <dirent.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>

struct dos_host_calls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*read)(int fd, void* buffer, std::size_t count);
  ssize_t (*write)(int fd, const void* buffer, std::size_t count);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*ftruncate)(int fd, off_t length);
  int (*fstat)(int fd, struct stat* status);
  int (*stat)(const char* path, struct stat* status);
  int (*futimens)(int fd, const struct timespec times[2]);
  DIR* (*opendir)(const char* path);
  struct dirent* (*readdir)(DIR* directory);
  int (*closedir)(DIR* directory);
  void* (*malloc)(std::size_t size);
  void (*free)(void* block);
  // The new files that replace a file in one step: made in the folder of
  // the file they replace, synced, renamed over it; the folder synced.
  int (*openat)(int folder, const char* path, int flags, mode_t mode);
  int (*linkat)(int from_folder, const char* from, int to_folder, const char* to, int flags);
  int (*renameat)(int from_folder, const char* from, int to_folder, const char* to);
  int (*unlinkat)(int folder, const char* path, int flags);
  int (*fsync)(int fd);
  int (*fchmod)(int fd, mode_t mode);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  int (*flock)(int fd, int operation);
  int (*lstat)(const char* path, struct stat* status);
  char* (*realpath)(const char* path, char* resolved);
  // Folders made for the outputs of many files.
  int (*mkdir)(const char* path, mode_t mode);
  // The new files of a group: their writing-out started when each is set
  // aside, and the descriptors a group may hold.
  int (*sync_file_range)(int fd, off_t offset, off_t count, unsigned int flags);
  int (*getrlimit)(int resource, struct rlimit* limit);
  // The standard streams' own descriptors: a copy that closes on exec.
  int (*dup_cloexec)(int fd);
};

// The real host calls.
const dos_host_calls& dos_real_host_calls();
// The calls in use from now on (copied); the real ones until replaced.
void dos_use_host_calls(const dos_host_calls& calls);
void dos_restore_host_calls();
