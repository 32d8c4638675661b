// The new files of the DOS layer: each made beside the file it replaces
// (unnamed where the file system allows it, else under a hidden name), and
// put in place in one step by a rename, one at a time or in groups; the
// folder lock of a run.
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/resource.h>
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
#include "platform/stop_signals.h"

namespace dos_detail {

namespace {

// ---- new files beside the files they replace -------------------------------

// The hidden name of a new file: what it is, whose it is, and a number.
bool hidden_name(const char* target, int attempt, char* out) {
  // A long target name is shortened: the name must stay a name.
  char name[host_name_capacity];
  int n = std::snprintf(name, sizeof name, ".%.180s.calcconv-new-%ld-%d", target,
                        static_cast<long>(::getpid()), attempt);
  if (n <= 0 || n >= host_name_capacity) return false;
  std::memcpy(out, name, static_cast<std::size_t>(n) + 1);
  return true;
}

// Links the unnamed new file under `name` in its folder; errno on failure.
bool link_as(int fd, const new_file& fresh, const char* name) {
  if (host.linkat(fd, "", fresh.folder, name, AT_EMPTY_PATH) == 0) return true;
  if (errno != ENOENT) return false;
  // Without the right to link by descriptor: through the process's own view
  // of its descriptors.
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  return host.linkat(AT_FDCWD, self, fresh.folder, name, AT_SYMLINK_FOLLOW) == 0;
}

// Gives the unnamed new file a hidden name in its folder.
int link_hidden(int fd, new_file& fresh) {
  for (int attempt = 0; attempt < hidden_name_attempts; ++attempt) {
    if (!hidden_name(fresh.target, attempt, fresh.hidden)) break;
    if (link_as(fd, fresh, fresh.hidden)) {
      fresh.unnamed = false;
      return dos_error::none;
    }
    if (errno != EEXIST) break;
  }
  fresh.hidden[0] = '\0';
  return dos_error::write_fault;
}

// Removes the hidden name of a new file, when it has one.
void unlink_hidden(const new_file& fresh) {
  if (!fresh.unnamed && fresh.hidden[0] != '\0') host.unlinkat(fresh.folder, fresh.hidden, 0);
}

// Puts a synced new file in place of its target: an unnamed file takes a
// free name at once, and over an existing file it needs a name of its own
// for the rename. The caller holds termination requests back meanwhile:
// from the name given to the rename, nothing may stop the program, so that
// the old file or the new one is in place and the hidden name is gone. On
// failure the new file's name (if any) is removed; its descriptors stay
// open.
bool keep_existing = false;

// put_in_place where a file of the target's name is kept: the name is taken
// only while it is free, in one step.
int put_in_free_place(int fd, new_file& fresh) {
  const bool placed = fresh.unnamed ? link_as(fd, fresh, fresh.target)
                                    : host.renameat2(fresh.folder, fresh.hidden, fresh.folder,
                                                     fresh.target, RENAME_NOREPLACE) == 0;
  if (!placed) unlink_hidden(fresh);
  fresh.hidden[0] = '\0';
  return placed ? dos_error::none : dos_error::write_fault;
}

int put_in_place(int fd, new_file& fresh) {
  if (keep_existing) return put_in_free_place(fd, fresh);
  int error = dos_error::none;
  bool in_place = false;
  if (fresh.unnamed && fresh.replaces) {
    error = link_hidden(fd, fresh);
  } else if (fresh.unnamed) {
    in_place = link_as(fd, fresh, fresh.target);
    if (!in_place) error = errno == EEXIST ? link_hidden(fd, fresh) : dos_error::write_fault;
  }
  if (error == dos_error::none && !in_place &&
      host.renameat(fresh.folder, fresh.hidden, fresh.folder, fresh.target) != 0)
    error = dos_error::write_fault;
  // Either way the hidden name is gone: removed, or renamed into place.
  if (error != dos_error::none) unlink_hidden(fresh);
  fresh.hidden[0] = '\0';
  return error;
}

// ---- new files put in place in groups ---------------------------------------

// A new file set aside by dos_commit while commits are grouped: complete,
// not yet synced nor named. Its folder is one of the group's folders,
// whose descriptor it shares with the other files of that folder.
struct pending_file {
  int fd = -1;
  int folder = -1;  // its slot in group_folders
  new_file fresh;
  int error = 0;
  bool placed = false;
};

struct group_folder {
  int fd;
  dev_t device;
  ino_t inode;
  bool known;    // its device and inode could be told
  bool changed;  // a name in it changed: it is synced
};

bool grouping = false;
int group_capacity = dos_group_limit;
constinit pending_file group[dos_group_limit];
int group_size = 0;
group_folder group_folders[dos_group_limit];
int group_folder_count = 0;

// Each pending file holds a descriptor, and so does each folder of the
// group; the handles' descriptors and a few of the program's own stay free.
int capacity_for_descriptors() {
  struct rlimit limit = {};
  if (host.getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return dos_group_limit;
  constexpr rlim_t kept_free = dos_handle_limit + 16;
  if (limit.rlim_cur <= kept_free + 2) return 1;
  const rlim_t room = (limit.rlim_cur - kept_free) / 2;
  return room < static_cast<rlim_t>(dos_group_limit) ? static_cast<int>(room) : dos_group_limit;
}

// The group's slot of a new file's folder: one descriptor for each folder
// (the file's own is closed when the folder has one already).
int folder_slot(const new_file& fresh) {
  for (int i = 0; i < group_folder_count; ++i) {
    const group_folder& g = group_folders[i];
    if (g.known && g.device == fresh.folder_device && g.inode == fresh.folder_inode) {
      host.close(fresh.folder);
      return i;
    }
  }
  group_folders[group_folder_count] = {.fd = fresh.folder,
                                       .device = fresh.folder_device,
                                       .inode = fresh.folder_inode,
                                       .known = true,
                                       .changed = false};
  return group_folder_count++;
}

// While commits are grouped, the folder of the last new file stays open,
// so that a run of many files into one folder opens it once: each new
// file there takes a copy of its descriptor.
struct open_folder {
  char path[path_capacity];
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
};
open_folder kept_folder;

void close_kept_folder() {
  if (kept_folder.fd >= 0) host.close(kept_folder.fd);
  kept_folder.fd = -1;
}

}  // namespace

bool is_kept_folder(const char* path) {
  return grouping && kept_folder.fd >= 0 && std::strcmp(kept_folder.path, path) == 0;
}

namespace {

// Moves a new file from its handle into the group; the handle is free.
int set_aside(handle_entry& e) {
  // Its writing-out starts now, so that the sync of the group finds little
  // left to do. Only a head start: a failure here shows in that sync.
  host.sync_file_range(e.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  pending_file& p = group[group_size];
  p.fd = e.fd;
  p.fresh = e.fresh;
  p.error = dos_error::none;
  p.placed = false;
  p.folder = folder_slot(e.fresh);
  p.fresh.folder = group_folders[p.folder].fd;
  ++group_size;
  e = handle_entry{};
  return dos_error::none;
}

void drop_pending(pending_file& p) {
  unlink_hidden(p.fresh);
  host.close(p.fd);
  p.fd = -1;
}

// The group emptied: the files never put in place dropped, the folders
// closed.
void drop_group() {
  for (int i = 0; i < group_size; ++i)
    if (group[i].fd >= 0 && !group[i].placed) drop_pending(group[i]);
  for (int i = 0; i < group_folder_count; ++i) host.close(group_folders[i].fd);
  group_size = 0;
  group_folder_count = 0;
}

// Whether a failed ACL call only says that the file system keeps no ACLs.
bool no_acls_here(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// The access ACL of `from` (its descriptor, else its path) given to the new
// file, as it is: extended, or the plain one of a file without an ACL (a
// default ACL of the folder goes). False when it cannot be read or given;
// a file system without ACLs has nothing to give.
bool take_acl(int fd, int from_fd, const char* from_path) {
  acl_t acl =
      from_fd >= 0 ? host.acl_get_fd(from_fd) : host.acl_get_file(from_path, ACL_TYPE_ACCESS);
  if (!acl) return no_acls_here(errno);
  const bool given = host.acl_set_fd(fd, acl) == 0 || no_acls_here(errno);
  host.acl_free(acl);
  return given;
}

// Where a new file takes its permissions from: the file it copies or
// replaces (its status, its descriptor when it is open, else its path);
// none for a file made anew.
struct permission_source {
  bool given = false;
  struct stat status = {};
  int fd = -1;
  const char* path = nullptr;
};

// The owner, group, ACL and permission bits of `like` on the new file, the
// bits cut to `limit`, and the owner's right to write it whatever they say;
// false when they cannot be given (the owner and group are given where the
// process may; a group that cannot be kept gets no rights). `now`: the new
// file's status (its bits as made).
bool take_permissions(int fd, const permission_source& like, mode_t limit, struct stat& now) {
  mode_t bits = (like.status.st_mode & limit & 0777) | S_IWUSR;
  if (host.fstat(fd, &now) != 0) return false;
  if (now.st_uid != like.status.st_uid || now.st_gid != like.status.st_gid) {
    if (host.fchown(fd, like.status.st_uid, like.status.st_gid) != 0)
      host.fchown(fd, static_cast<uid_t>(-1), like.status.st_gid);
    if (host.fstat(fd, &now) != 0) return false;
    if (now.st_gid != like.status.st_gid) bits &= ~static_cast<mode_t>(S_IRWXG);
  }
  if (!take_acl(fd, like.fd, like.path)) return false;
  return host.fchmod(fd, bits) == 0;
}

// A file made anew, as any new file is (the process's mask, the folder's
// default ACL), from a mode cut to its source's bits; its group, when it is
// not the source's, gets no rights.
bool limit_new_file(int fd, const struct stat& now, const struct stat* source) {
  if (!source || now.st_gid == source->st_gid || (now.st_mode & S_IRWXG) == 0) return true;
  return host.fchmod(fd, now.st_mode & 0777 & ~static_cast<mode_t>(S_IRWXG)) == 0;
}

int folder_lock = -1;

}  // namespace

// Removes the new file of an entry and frees the entry.
void drop_new_file(handle_entry& e) {
  unlink_hidden(e.fresh);
  host.close(e.fd);
  if (e.fresh.folder >= 0) host.close(e.fresh.folder);
  e = handle_entry{};
}

void drop_all_new_files() {
  for (int h = dos_first_handle; h < dos_handle_limit; ++h)
    if (handles[h].used && handles[h].is_new) drop_new_file(handles[h]);
  drop_group();
  close_kept_folder();
  dos_release_folder();
}

}  // namespace dos_detail

using namespace dos_detail;

namespace {

// The file a new file replaces: the path whose file it is (a symlink's
// target, unless the link itself is to go; a link that leads nowhere is
// replaced itself: its target is never made), and whether one exists there.
struct replaced_file {
  char path[path_capacity];
  bool exists;
};

int find_replaced_file(const resolved_name& n, int how, replaced_file& out) {
  std::strcpy(out.path, n.path);
  out.exists = n.exists;
  const bool is_link = n.is_link;
  if (is_link && (how & dos_new_replaces_link)) {
    out.exists = false;
  } else if (is_link && n.exists) {
    char resolved[PATH_MAX];
    if (!host.realpath(n.path, resolved) || std::strlen(resolved) >= sizeof out.path)
      return dos_error::path_not_found;
    std::strcpy(out.path, resolved);
  }
  return dos_error::none;
}

// Refused like dos_create: no regular file, read-only, or open under a
// handle (but the model's own, when the model is to be replaced).
int check_replaceable(const resolved_name& n, const handle_entry* model, int model_handle,
                      int how) {
  const int allowed = model && (how & dos_new_replaces_model) ? model_handle : -1;
  const bool model_is_target =
      model && n.status.st_dev == model->device && n.status.st_ino == model->inode;
  if (!S_ISREG(n.status.st_mode) || read_only(n.status) ||
      is_open_file(n.status, model_is_target ? allowed : -1))
    return dos_error::access_denied;
  return dos_error::none;
}

// The folder of the new file, open, and the name it replaces there; the
// folder kept open while commits are grouped, when it is that one.
int open_target_folder(const char* target_path, new_file& fresh) {
  char folder_path[path_capacity];
  if (!split_path(target_path, folder_path, fresh.target)) return dos_error::path_not_found;
  if (is_kept_folder(folder_path)) {
    fresh.folder = host.dup_cloexec(kept_folder.fd);
    if (fresh.folder < 0) return open_error(errno, name_use::create);
    fresh.folder_device = kept_folder.device;
    fresh.folder_inode = kept_folder.inode;
    return dos_error::none;
  }
  fresh.folder = host.open(folder_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fresh.folder < 0) return open_error(errno, name_use::create);
  struct stat folder_status;
  if (host.fstat(fresh.folder, &folder_status) != 0 || (folder_status.st_mode & S_IWUSR) == 0) {
    host.close(fresh.folder);
    fresh.folder = -1;
    return dos_error::access_denied;
  }
  fresh.folder_device = folder_status.st_dev;
  fresh.folder_inode = folder_status.st_ino;
  if (grouping) {
    close_kept_folder();
    kept_folder.fd = host.dup_cloexec(fresh.folder);
    std::strcpy(kept_folder.path, folder_path);
    kept_folder.device = folder_status.st_dev;
    kept_folder.inode = folder_status.st_ino;
  }
  return dos_error::none;
}

// The new file itself in its folder: unnamed where the file system allows
// it, else under a hidden name of its own, made anew.
int make_file_in_folder(new_file& fresh, mode_t first_mode, int* fd_out) {
  int fd = host.openat(fresh.folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, first_mode);
  if (fd >= 0) {
    fresh.unnamed = true;
  } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
    for (int attempt = 0; attempt < hidden_name_attempts && fd < 0; ++attempt) {
      if (!hidden_name(fresh.target, attempt, fresh.hidden)) break;
      fd = host.openat(fresh.folder, fresh.hidden,
                       O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, first_mode);
      if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) fresh.hidden[0] = '\0';
  }
  if (fd < 0) return open_error(errno, name_use::create);
  *fd_out = fd;
  return dos_error::none;
}

// A new file while dos_create_new makes it: its folder, then the file
// itself in the entry; dropped on every way out (the hidden name, the
// descriptors) unless it was handed to its handle.
struct new_file_in_making {
  handle_entry e = {};

  new_file_in_making() = default;
  new_file_in_making(const new_file_in_making&) = delete;
  new_file_in_making& operator=(const new_file_in_making&) = delete;
  ~new_file_in_making() {
    if (e.fd >= 0)
      drop_new_file(e);
    else if (e.fresh.folder >= 0)
      host.close(e.fresh.folder);
  }
  // The entry, for its handle; nothing is left to drop.
  handle_entry hand_over() {
    const handle_entry made = e;
    e = handle_entry{};
    return made;
  }
};

}  // namespace

int dos_create_new(const unsigned char* name, int length, int model_handle, int how, int* handle) {
  stop_signals_check();
  const int h = free_handle();
  if (h < 0) return dos_error::too_many_open_files;
  handle_entry* model = nullptr;
  if (model_handle >= 0) {
    model = entry_of(model_handle);
    if (!model) return dos_error::invalid_handle;
  }
  // The standard output is written as it comes.
  if (names_standard_stream(name, length)) return open_standard_stream(h, true, handle);
  resolved_name n;
  if (int error = resolve_name(name, length, name_use::create, n)) return error;
  replaced_file replaced;
  if (int error = find_replaced_file(n, how, replaced)) return error;
  if (replaced.exists) {
    if (int error = check_replaceable(n, model, model_handle, how)) return error;
  }
  new_file_in_making made;
  new_file& fresh = made.e.fresh;
  if (int error = open_target_folder(replaced.path, fresh)) return error;
  fresh.replaces = replaced.exists;

  // A copy takes the model's permissions; a file that replaces another
  // takes that one's, cut to the model's bits (its source). They are given
  // once the file exists; until then nobody else may open it. A file made
  // anew is made as any new file, from the model's bits.
  struct stat model_status = {};
  if (model) model_status = model->status;
  permission_source like;
  mode_t limit = 0777;
  if (model && (how & dos_new_copies_model)) {
    like = {.given = true, .status = model_status, .fd = model->fd, .path = nullptr};
  } else if (replaced.exists) {
    const bool model_is_target =
        model && n.status.st_dev == model_status.st_dev && n.status.st_ino == model_status.st_ino;
    like = {.given = true,
            .status = n.status,
            .fd = model_is_target ? model->fd : -1,
            .path = replaced.path};
    if (model) limit = model_status.st_mode & 0777;
  } else if (model) {
    limit = model_status.st_mode & 0777;
  }
  int fd = -1;
  // Its owner can always write it: the owner's write bit is never taken
  // from the source (a read-only worksheet still gives a CSV file that the
  // next run may replace and its owner may edit).
  if (int error = make_file_in_folder(fresh, like.given ? 0600 : 0666 & (limit | S_IWUSR), &fd))
    return error;
  made.e.used = true;
  made.e.fd = fd;
  made.e.is_new = true;
  struct stat st;
  const bool permitted = like.given ? take_permissions(fd, like, limit, st)
                                    : host.fstat(fd, &st) == 0 &&
                                          limit_new_file(fd, st, model ? &model_status : nullptr);
  if (!permitted) return dos_error::access_denied;
  made.e.device = st.st_dev;
  made.e.inode = st.st_ino;
  made.e.status = st;
  handles[h] = made.hand_over();
  *handle = h;
  return dos_error::none;
}

int dos_commit(int handle) {
  handle_entry* e = entry_of(handle);
  if (!e) return dos_error::invalid_handle;
  if (!e->is_new) return dos_close(handle);  // the standard output
  if (grouping && group_size < group_capacity) return set_aside(*e);
  // A termination request that came before the rename ends the program
  // with the old file in place (the new one is dropped on the way out).
  stop_signals_check();
  if (host.fsync(e->fd) != 0) {
    drop_new_file(*e);
    return dos_error::write_fault;
  }
  stop_signals_check();
  stop_signals_defer();
  int error = put_in_place(e->fd, e->fresh);
  if (error != dos_error::none) {
    drop_new_file(*e);
    stop_signals_resume();
    return error;
  }
  // In place: the handle is done with before a request may act (the way
  // out must not see the file as one still to be put in place).
  int fd = e->fd;
  int folder = e->fresh.folder;
  *e = handle_entry{};
  if (host.fsync(folder) != 0) error = dos_error::write_fault;
  host.close(folder);
  if (host.close(fd) != 0 && errno != EINTR) error = dos_error::write_fault;
  stop_signals_resume();
  return error;
}

void dos_keep_existing_files(bool on) { keep_existing = on; }

void dos_group_commits(bool on) {
  if (on && !grouping) group_capacity = capacity_for_descriptors();
  if (!on) close_kept_folder();
  grouping = on;
}

int dos_pending_commits() { return group_size; }
int dos_group_capacity() { return group_capacity; }
int dos_commit_group(dos_commit_failure* failures) {
  // A termination request waits for the whole group: each file set aside
  // is complete and goes in place as it would have one at a time.
  stop_signals_defer();
  // Every file on disk before any name changes.
  for (int i = 0; i < group_size; ++i) {
    pending_file& p = group[i];
    if (host.fsync(p.fd) != 0) {
      p.error = dos_error::write_fault;
      drop_pending(p);
    }
  }
  for (int i = 0; i < group_size; ++i) {
    pending_file& p = group[i];
    if (p.error != dos_error::none) continue;
    p.error = put_in_place(p.fd, p.fresh);
    if (p.error != dos_error::none) {
      drop_pending(p);
      continue;
    }
    p.placed = true;
    group_folders[p.folder].changed = true;
  }
  // Each folder once, after every name in it changed.
  for (int f = 0; f < group_folder_count; ++f) {
    group_folder& g = group_folders[f];
    if (g.changed && host.fsync(g.fd) != 0) {
      for (int i = 0; i < group_size; ++i)
        if (group[i].placed && group[i].folder == f) group[i].error = dos_error::write_fault;
    }
  }
  int failed = 0;
  for (int i = 0; i < group_size; ++i) {
    pending_file& p = group[i];
    if (p.placed) {
      if (host.close(p.fd) != 0 && errno != EINTR && p.error == dos_error::none)
        p.error = dos_error::write_fault;
      p.fd = -1;
    }
    if (p.error != dos_error::none) failures[failed++] = {.position = i, .error = p.error};
  }
  drop_group();
  stop_signals_resume();
  return failed;
}

const char* dos_new_file_path(int handle) {
  handle_entry* e = entry_of(handle);
  if (!e || !e->is_new) return nullptr;
  static char path[path_capacity];  // the answer, kept until the next call
  host_descriptor_path(e->fd, path, sizeof path);
  return path;
}

int dos_narrow_new_file(int handle, int other) {
  handle_entry* e = entry_of(handle);
  handle_entry* o = entry_of(other);
  if (!e || !o || !e->is_new) return dos_error::invalid_handle;
  struct stat now;
  struct stat model;
  if (host.fstat(e->fd, &now) != 0 || host.fstat(o->fd, &model) != 0)
    return dos_error::general_failure;
  const mode_t bits = now.st_mode & (model.st_mode | S_IWUSR) & 0777;
  if (bits != (now.st_mode & 0777) && host.fchmod(e->fd, bits) != 0)
    return dos_error::access_denied;
  return dos_error::none;
}

int dos_discard(int handle) {
  handle_entry* e = entry_of(handle);
  if (!e) return dos_error::invalid_handle;
  if (!e->is_new) return dos_close(handle);
  drop_new_file(*e);
  return dos_error::none;
}

int dos_lock_folder(const unsigned char* name, int length) {
  dos_release_folder();
  resolved_name n;
  if (int error = resolve_name(name, length, name_use::create, n)) return error;
  char folder_path[path_capacity];
  char last[host_name_capacity];
  if (!split_path(n.path, folder_path, last)) return dos_error::path_not_found;
  int fd = host.open(folder_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return open_error(errno, name_use::create);
  while (host.flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    int error = errno == EWOULDBLOCK ? dos_error::lock_violation : dos_error::access_denied;
    host.close(fd);
    return error;
  }
  folder_lock = fd;
  return dos_error::none;
}

void dos_release_folder() {
  if (folder_lock < 0) return;
  host.close(folder_lock);  // the lock goes with the descriptor
  folder_lock = -1;
}
