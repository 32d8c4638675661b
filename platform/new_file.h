// A new file that takes the place of a named file in one step, for outputs
// that another library writes by name.
//
// The new file is made in the target's own folder: an unnamed file where the
// file system allows it (a kill leaves nothing behind), otherwise a hidden
// one, ".NAME.calcconv-PID-N", created exclusively and never through a
// symlink. Its permission bits are at most the ones asked for (and the
// umask). The library opens it through new_file_path, a name of the open
// file itself that no change in the folder can redirect. new_file_commit
// syncs it, puts it in place of the target (a link where there is no
// target, else a rename over it) and syncs the folder; until then the
// target is not touched. A target that is a symlink stays one: the file it
// names is replaced. A file that is abandoned, or that the process leaves
// behind when it ends before the commit, is removed.
//
// Calls return 0 or an errno value. Every host call goes through the
// replaceable table below, so that a test can make one fail.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

struct new_file {
  int fd = -1;
  int folder_fd = -1;
  bool named = false;     // made under the hidden name
  char base[256] = {};    // the target's name in its folder
  char hidden[256] = {};  // the hidden name, when named
  char path[40] = {};     // new_file_path
  bool active = false;
};

// The target must be a regular file or not exist yet; its folder must
// exist. ENOENT: no such folder (or a symlink to nothing); EISDIR and
// EINVAL: the target is a directory or no regular file.
int new_file_create(new_file& f, const char* target_path, mode_t mode);
// A path through which the file can be opened again (it stays valid until
// the commit or the abandoning).
const char* new_file_path(const new_file& f);
// 0 when the file is in place and synced; otherwise it is abandoned and the
// target left as it was.
int new_file_commit(new_file& f);
void new_file_abandon(new_file& f);

// The permission bits of an open file, or of an existing path; -1 on
// failure or when the path does not exist.
int host_permission_bits_of(int fd);
int host_permission_bits_at(const char* path);

struct new_file_host_calls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*openat)(int folder, const char* name, int flags, mode_t mode);
  int (*close)(int fd);
  int (*fsync)(int fd);
  int (*fstat)(int fd, struct stat* status);
  int (*fstatat)(int folder, const char* name, struct stat* status, int flags);
  int (*linkat)(int from_folder, const char* from, int to_folder, const char* to, int flags);
  int (*renameat)(int from_folder, const char* from, int to_folder, const char* to);
  int (*unlinkat)(int folder, const char* name, int flags);
  char* (*realpath)(const char* path, char* resolved);
};
const new_file_host_calls& new_file_real_host_calls();
void new_file_use_host_calls(const new_file_host_calls& calls);
void new_file_restore_host_calls();
