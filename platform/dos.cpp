// The DOS file functions over POSIX.
//
// DOS handles 5..31 stand for host descriptors. Names arrive as Shift-JIS
// bytes and are taken apart into components at "\" and "/" (a double-byte
// character is one unit, so its trail byte 0x5C separates nothing); each
// component becomes UTF-8 and is looked up in its directory, first exactly,
// then ignoring the case of ASCII letters. With host paths a name is taken
// as the host's path as it is.
#include "platform/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/cp932.h"
#include "platform/dos_host_calls.h"
#include "platform/output_room.h"
#include "platform/stop_signals.h"

namespace {

// ---- the host call table ---------------------------------------------------

int real_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int real_close(int fd) { return ::close(fd); }
ssize_t real_read(int fd, void* buffer, std::size_t count) { return ::read(fd, buffer, count); }
ssize_t real_write(int fd, const void* buffer, std::size_t count) {
  return ::write(fd, buffer, count);
}
off_t real_lseek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
int real_ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
int real_fstat(int fd, struct stat* status) { return ::fstat(fd, status); }
int real_stat(const char* path, struct stat* status) { return ::stat(path, status); }
int real_futimens(int fd, const struct timespec times[2]) { return ::futimens(fd, times); }
DIR* real_opendir(const char* path) { return ::opendir(path); }
struct dirent* real_readdir(DIR* directory) {
  return ::readdir(directory);
}
int real_closedir(DIR* directory) { return ::closedir(directory); }
void* real_malloc(std::size_t size) { return std::malloc(size); }
void real_free(void* block) { std::free(block); }
int real_openat(int folder, const char* path, int flags, mode_t mode) {
  return ::openat(folder, path, flags, mode);
}
int real_linkat(int from_folder, const char* from, int to_folder, const char* to, int flags) {
  return ::linkat(from_folder, from, to_folder, to, flags);
}
int real_renameat(int from_folder, const char* from, int to_folder, const char* to) {
  return ::renameat(from_folder, from, to_folder, to);
}
int real_unlinkat(int folder, const char* path, int flags) {
  return ::unlinkat(folder, path, flags);
}
int real_fsync(int fd) { return ::fsync(fd); }
int real_fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int real_fchown(int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); }
int real_flock(int fd, int operation) { return ::flock(fd, operation); }
int real_lstat(const char* path, struct stat* status) { return ::lstat(path, status); }
char* real_realpath(const char* path, char* resolved) { return ::realpath(path, resolved); }
int real_mkdir(const char* path, mode_t mode) { return ::mkdir(path, mode); }
int real_sync_file_range(int fd, off_t offset, off_t count, unsigned int flags) {
  return ::sync_file_range(fd, offset, count, flags);
}
int real_getrlimit(int resource, struct rlimit* limit) {
  return ::getrlimit(static_cast<__rlimit_resource_t>(resource), limit);
}
int real_dup_cloexec(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

constexpr dos_host_calls real_calls = {real_open,      real_close,
                                       real_read,      real_write,
                                       real_lseek,     real_ftruncate,
                                       real_fstat,     real_stat,
                                       real_futimens,  real_opendir,
                                       real_readdir,   real_closedir,
                                       real_malloc,    real_free,
                                       real_openat,    real_linkat,
                                       real_renameat,  real_unlinkat,
                                       real_fsync,     real_fchmod,
                                       real_fchown,    real_flock,
                                       real_lstat,     real_realpath,
                                       real_mkdir,     real_sync_file_range,
                                       real_getrlimit, real_dup_cloexec};

dos_host_calls host = real_calls;

// ---- handles ---------------------------------------------------------------

constexpr int host_name_capacity = NAME_MAX + 1;

// A new file that is to replace another (dos_create_new): the folder it
// goes into, the name it replaces there, and its own hidden name while it
// has one (none while it is unnamed).
struct new_file {
  int folder = -1;
  bool unnamed = false;
  char target[host_name_capacity] = {};
  char hidden[host_name_capacity] = {};
};

struct handle_entry {
  bool used = false;
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
  // The standard output: no seeks, no cut; `position` counts the bytes
  // written to it.
  bool stream = false;
  std::int64_t position = 0;
  bool is_new = false;
  new_file fresh;
};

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
bool is_open_file(const struct stat& st, int except = -1) {
  for (int h = dos_first_handle; h < dos_handle_limit; ++h)
    if (h != except && handles[h].used && handles[h].device == st.st_dev &&
        handles[h].inode == st.st_ino)
      return true;
  return false;
}

bool read_only(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

// ---- names -----------------------------------------------------------------

constexpr int path_capacity = 4096;
constexpr int component_capacity = 1024;

enum class name_use { open, create, find };

bool host_paths = false;

struct resolved_name {
  char path[path_capacity];
  bool exists;         // the last component names an existing entry
  struct stat status;  // its status when it exists
};

bool is_separator(unsigned char b) { return b == '\\' || b == '/'; }
bool is_ascii_letter(unsigned char b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }
unsigned char fold(unsigned char b) {
  return (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b - 'A' + 'a') : b;
}
bool lead_byte(unsigned char b) { return cp932::is_lead_byte(b); }

bool same_ignoring_case(const char* a, const char* b) {
  for (;; ++a, ++b) {
    auto x = static_cast<unsigned char>(*a);
    auto y = static_cast<unsigned char>(*b);
    if (fold(x) != fold(y)) return false;
    if (x == 0) return true;
  }
}

// The path so far and a component appended to it in `out`; false when it
// does not fit.
bool join(const char* directory, const char* component, char* out) {
  std::size_t d = std::strlen(directory);
  std::size_t c = std::strlen(component);
  bool slash = d > 0 && directory[d - 1] != '/';
  if (d + (slash ? 1 : 0) + c + 1 > static_cast<std::size_t>(path_capacity)) return false;
  std::memmove(out, directory, d);
  if (slash) out[d++] = '/';
  std::memcpy(out + d, component, c + 1);
  return true;
}

// Looks for an entry of `directory` that differs from `component` only in the
// case of ASCII letters; the smallest such name when there are several.
// Copies it over `component`.
bool find_case_variant(const char* directory, char* component) {
  DIR* dir = host.opendir(directory[0] ? directory : ".");
  if (!dir) return false;
  char best[component_capacity];
  bool found = false;
  while (struct dirent* e = host.readdir(dir)) {
    if (!same_ignoring_case(e->d_name, component)) continue;
    if (std::strlen(e->d_name) >= sizeof best) continue;
    if (!found || std::strcmp(e->d_name, best) < 0) {
      std::strcpy(best, e->d_name);
      found = true;
    }
  }
  host.closedir(dir);
  if (found) std::strcpy(component, best);
  return found;
}

// The error number of a name that cannot be used as asked.
int bad_file_name(name_use use) {
  return use == name_use::create ? dos_error::path_not_found : dos_error::file_not_found;
}

// Turns a DOS name into a host path, looking up every component. Errors:
// 3 for a drive, a missing or unusable directory or an empty file name;
// 2 (3 when creating) for a file name with no host form; 5 for a directory
// that may not be searched. A missing last component is no error here.
int resolve(const unsigned char* name, int length, name_use use, resolved_name& out) {
  out.exists = false;
  out.path[0] = '\0';
  if (!name || length <= 0) return dos_error::path_not_found;
  if (length >= 2 && is_ascii_letter(name[0]) && name[1] == ':') return dos_error::path_not_found;

  int i = 0;
  if (is_separator(name[0])) {
    std::strcpy(out.path, "/");
    i = 1;
  }
  for (;;) {
    // One component: the units up to the next separator or the end.
    int start = i;
    while (i < length && !is_separator(name[i])) {
      if (name[i] == ':') return dos_error::path_not_found;  // no drives or devices here
      i += (lead_byte(name[i]) && i + 1 < length) ? 2 : 1;
    }
    bool last = i >= length;
    int size = i - start;
    if (size == 0) return dos_error::path_not_found;  // "\\" inside or at the end

    char component[component_capacity];
    if (!cp932::to_utf8(name + start, size, component, component_capacity))
      return last ? bad_file_name(use) : dos_error::path_not_found;

    char candidate[path_capacity];
    if (!join(out.path, component, candidate)) return dos_error::path_not_found;
    struct stat st;
    bool exists = host.stat(candidate, &st) == 0;
    if (!exists) {
      int error = errno;
      if (error == EACCES) return dos_error::access_denied;
      if (error != ENOENT) return last ? bad_file_name(use) : dos_error::path_not_found;
      if (find_case_variant(out.path, component)) {
        if (!join(out.path, component, candidate)) return dos_error::path_not_found;
        exists = host.stat(candidate, &st) == 0;
      }
    }
    std::strcpy(out.path, candidate);
    if (last) {
      out.exists = exists;
      if (exists) out.status = st;
      return dos_error::none;
    }
    if (!exists || !S_ISDIR(st.st_mode)) return dos_error::path_not_found;
    ++i;                                                // the separator
    if (i >= length) return dos_error::path_not_found;  // ends in a separator: no file name
  }
}

// A host path as it is. Errors: 3 for a missing or unusable directory on the
// way, a path that is too long or an empty name when creating; 2 (3 when
// creating) for a name the host cannot hold; 5 for a directory that may not
// be searched. A missing last component is no error here.
int resolve_host_path(const unsigned char* name, int length, name_use use, resolved_name& out) {
  out.exists = false;
  out.path[0] = '\0';
  if (!name || length <= 0) return bad_file_name(use);
  if (length > dos_host_path_limit) return dos_error::path_not_found;
  if (std::memchr(name, '\0', static_cast<std::size_t>(length))) return bad_file_name(use);
  std::memcpy(out.path, name, static_cast<std::size_t>(length));
  out.path[length] = '\0';
  if (host.stat(out.path, &out.status) == 0) {
    out.exists = true;
    return dos_error::none;
  }
  switch (errno) {
    case ENOENT:
      break;
    case EACCES:
      return dos_error::access_denied;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return dos_error::path_not_found;
    default:
      return bad_file_name(use);
  }
  // Missing: the file, or a folder on the way?
  const char* slash = std::strrchr(out.path, '/');
  if (!slash) return dos_error::none;
  char folder[path_capacity];
  std::size_t folder_length = slash == out.path ? 1 : static_cast<std::size_t>(slash - out.path);
  std::memcpy(folder, out.path, folder_length);
  folder[folder_length] = '\0';
  struct stat st;
  if (host.stat(folder, &st) != 0)
    return errno == EACCES ? dos_error::access_denied : dos_error::path_not_found;
  if (!S_ISDIR(st.st_mode)) return dos_error::path_not_found;
  return dos_error::none;
}

int resolve_name(const unsigned char* name, int length, name_use use, resolved_name& out) {
  return host_paths ? resolve_host_path(name, length, use, out) : resolve(name, length, use, out);
}

// ---- the standard streams --------------------------------------------------

bool names_standard_stream(const unsigned char* name, int length) {
  return host_paths && length == 1 && name && name[0] == '-';
}

// The standard input, copied into an unnamed temporary file on first use;
// -1 before. It stays open to the end of the process.
int input_copy = -1;

// The standard output took nothing for a while after a termination request:
// later writes give up at once.
bool standard_output_stuck = false;

constexpr int hidden_name_attempts = 100;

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
  }
  input_copy = fd;
  return dos_error::none;
}

// The DOS error for a host open that failed: a missing file is a missing
// path when the file was to be created.
int open_error(int error, name_use use) {
  switch (error) {
    case ENOENT:
      return use == name_use::create ? dos_error::path_not_found : dos_error::file_not_found;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return dos_error::path_not_found;
    case EMFILE:
    case ENFILE:
      return dos_error::too_many_open_files;
    default:
      return dos_error::access_denied;
  }
}

// Takes a handle for a descriptor just opened; refuses what is no regular
// file, or (when opening) a read-only one. The status is the descriptor's
// own, so a file swapped after the look-up is seen.
int enter_handle(int handle, int fd, bool writable_only, int* out) {
  struct stat st;
  if (host.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (writable_only && read_only(st))) {
    host.close(fd);
    return dos_error::access_denied;
  }
  handles[handle] = {true, fd, st.st_dev, st.st_ino, false, 0, false, {}};
  *out = handle;
  return dos_error::none;
}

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
  handles[handle] = {true, fd, st.st_dev, st.st_ino, output, 0, false, {}};
  *out = handle;
  return dos_error::none;
}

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

// Removes the new file of an entry and frees the entry.
void drop_new_file(handle_entry& e) {
  unlink_hidden(e.fresh);
  host.close(e.fd);
  if (e.fresh.folder >= 0) host.close(e.fresh.folder);
  e = handle_entry{};
}

// Puts a synced new file in place of its target: an unnamed file takes a
// free name at once, and over an existing file it needs a name of its own
// for the rename. The caller holds termination requests back meanwhile:
// from the name given to the rename, nothing may stop the program, so that
// the old file or the new one is in place and the hidden name is gone. On
// failure the new file's name (if any) is removed; its descriptors stay
// open.
int put_in_place(int fd, new_file& fresh) {
  int error = dos_error::none;
  bool in_place = false;
  if (fresh.unnamed) {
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
int folder_slot(int fd) {
  struct stat st;
  const bool known = host.fstat(fd, &st) == 0;
  if (known) {
    for (int i = 0; i < group_folder_count; ++i) {
      const group_folder& g = group_folders[i];
      if (g.known && g.device == st.st_dev && g.inode == st.st_ino) {
        host.close(fd);
        return i;
      }
    }
  }
  group_folders[group_folder_count] = {fd, known ? st.st_dev : 0, known ? st.st_ino : 0, known,
                                       false};
  return group_folder_count++;
}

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
  p.folder = folder_slot(e.fresh.folder);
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

// The permission bits, owner and group of the model on the new file; false
// when the bits cannot be given (the owner and group are given where the
// process may; a group that cannot be kept gets no rights).
bool take_permissions(int fd, const struct stat& model) {
  mode_t bits = model.st_mode & 0777;
  struct stat now;
  if (host.fstat(fd, &now) != 0) return false;
  if (now.st_uid != model.st_uid || now.st_gid != model.st_gid) {
    if (host.fchown(fd, model.st_uid, model.st_gid) != 0)
      host.fchown(fd, static_cast<uid_t>(-1), model.st_gid);
    if (host.fstat(fd, &now) != 0) return false;
    if (now.st_gid != model.st_gid) bits &= ~static_cast<mode_t>(S_IRWXG);
  }
  return host.fchmod(fd, bits) == 0;
}

// The folder part and the last component of a host path.
bool split_path(const char* path, char* folder, char* last) {
  const char* slash = std::strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  if (std::strlen(name) >= static_cast<std::size_t>(host_name_capacity) || name[0] == '\0')
    return false;
  std::strcpy(last, name);
  if (!slash) {
    std::strcpy(folder, ".");
  } else if (slash == path) {
    std::strcpy(folder, "/");
  } else {
    std::size_t n = static_cast<std::size_t>(slash - path);
    std::memcpy(folder, path, n);
    folder[n] = '\0';
  }
  return true;
}

int folder_lock = -1;

}  // namespace

// ---- the table -------------------------------------------------------------

const dos_host_calls& dos_real_host_calls() { return real_calls; }
void dos_use_host_calls(const dos_host_calls& calls) { host = calls; }
void dos_restore_host_calls() { host = real_calls; }

void dos_use_host_paths(bool on) { host_paths = on; }
bool dos_host_paths() { return host_paths; }

// ---- files -----------------------------------------------------------------

int dos_open(const unsigned char* name, int length, int* handle) {
  stop_signals_check();
  int h = free_handle();
  if (h < 0) return dos_error::too_many_open_files;
  // The standard input is for reading only.
  if (names_standard_stream(name, length)) return dos_error::access_denied;
  static resolved_name n;
  if (int error = resolve_name(name, length, name_use::open, n)) return error;
  if (!n.exists) return dos_error::file_not_found;
  if (!S_ISREG(n.status.st_mode) || read_only(n.status)) return dos_error::access_denied;
  int fd = host.open(n.path, O_RDWR | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return open_error(errno, name_use::open);
  return enter_handle(h, fd, true, handle);
}

int dos_open_to_read(const unsigned char* name, int length, int* handle) {
  stop_signals_check();
  int h = free_handle();
  if (h < 0) return dos_error::too_many_open_files;
  if (names_standard_stream(name, length)) return open_standard_stream(h, false, handle);
  static resolved_name n;
  if (int error = resolve_name(name, length, name_use::open, n)) return error;
  if (!n.exists) return dos_error::file_not_found;
  if (!S_ISREG(n.status.st_mode)) return dos_error::access_denied;
  int fd = host.open(n.path, O_RDONLY | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return open_error(errno, name_use::open);
  return enter_handle(h, fd, false, handle);
}

int dos_create(const unsigned char* name, int length, int* handle) {
  stop_signals_check();
  int h = free_handle();
  if (h < 0) return dos_error::too_many_open_files;
  if (names_standard_stream(name, length)) return open_standard_stream(h, true, handle);
  static resolved_name n;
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

int dos_create_new(const unsigned char* name, int length, int model_handle, int how, int* handle) {
  stop_signals_check();
  int h = free_handle();
  if (h < 0) return dos_error::too_many_open_files;
  handle_entry* model = nullptr;
  if (model_handle >= 0) {
    model = entry_of(model_handle);
    if (!model) return dos_error::invalid_handle;
  }
  // The standard output is written as it comes.
  if (names_standard_stream(name, length)) return open_standard_stream(h, true, handle);
  static resolved_name n;
  if (int error = resolve_name(name, length, name_use::create, n)) return error;

  // The path whose file is replaced: a symlink's target, unless the link
  // itself is to go. A link that leads nowhere is replaced itself: its
  // target is never made.
  static char target_path[path_capacity];
  std::strcpy(target_path, n.path);
  struct stat link_status;
  bool is_link = host.lstat(n.path, &link_status) == 0 && S_ISLNK(link_status.st_mode);
  bool replaces_existing = n.exists;
  if (is_link && (how & dos_new_replaces_link)) {
    replaces_existing = false;
  } else if (is_link && n.exists) {
    static char resolved[PATH_MAX];
    if (!host.realpath(n.path, resolved) || std::strlen(resolved) >= sizeof target_path)
      return dos_error::path_not_found;
    std::strcpy(target_path, resolved);
  }
  if (replaces_existing) {
    int allowed = model && (how & dos_new_replaces_model) ? model_handle : -1;
    bool model_is_target =
        model && n.status.st_dev == model->device && n.status.st_ino == model->inode;
    if (!S_ISREG(n.status.st_mode) || read_only(n.status) ||
        is_open_file(n.status, model_is_target ? allowed : -1))
      return dos_error::access_denied;
  }

  static char folder_path[path_capacity];
  new_file fresh;
  if (!split_path(target_path, folder_path, fresh.target)) return dos_error::path_not_found;
  fresh.folder = host.open(folder_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fresh.folder < 0) return open_error(errno, name_use::create);
  struct stat folder_status;
  if (host.fstat(fresh.folder, &folder_status) != 0 || (folder_status.st_mode & S_IWUSR) == 0) {
    host.close(fresh.folder);
    return dos_error::access_denied;
  }

  // The model's permissions are given once the file exists; until then
  // nobody else may open it. Without a model it is made as any new file.
  struct stat model_status;
  bool have_model = model || replaces_existing;
  if (model) {
    if (host.fstat(model->fd, &model_status) != 0) {
      host.close(fresh.folder);
      return dos_error::access_denied;
    }
  } else if (replaces_existing) {
    model_status = n.status;
  }
  const mode_t first_mode = have_model ? 0600 : 0666;

  int fd = host.openat(fresh.folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, first_mode);
  if (fd >= 0) {
    fresh.unnamed = true;
  } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
    // No unnamed files here: a hidden name of its own, made anew.
    for (int attempt = 0; attempt < hidden_name_attempts && fd < 0; ++attempt) {
      if (!hidden_name(fresh.target, attempt, fresh.hidden)) break;
      fd = host.openat(fresh.folder, fresh.hidden,
                       O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, first_mode);
      if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) fresh.hidden[0] = '\0';
  }
  if (fd < 0) {
    int error = open_error(errno, name_use::create);
    host.close(fresh.folder);
    return error;
  }
  struct stat st;
  if ((have_model && !take_permissions(fd, model_status)) || host.fstat(fd, &st) != 0) {
    handle_entry e = {true, fd, 0, 0, false, 0, true, fresh};
    drop_new_file(e);
    return dos_error::access_denied;
  }
  handles[h] = {true, fd, st.st_dev, st.st_ino, false, 0, true, fresh};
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

void dos_group_commits(bool on) {
  if (on && !grouping) group_capacity = capacity_for_descriptors();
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
    if (p.error != dos_error::none) failures[failed++] = {i, p.error};
  }
  drop_group();
  stop_signals_resume();
  return failed;
}

const char* dos_new_file_path(int handle) {
  handle_entry* e = entry_of(handle);
  if (!e || !e->is_new) return nullptr;
  static char path[40];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", e->fd);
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
  const mode_t bits = now.st_mode & model.st_mode & 0777;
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

int dos_same_named_file(const unsigned char* name, int length, const unsigned char* other,
                        int other_length, bool* same) {
  *same = false;
  static resolved_name a;
  static resolved_name b;
  if (int error = resolve_name(name, length, name_use::find, a)) return error;
  if (int error = resolve_name(other, other_length, name_use::find, b)) return error;
  *same = a.exists && b.exists && a.status.st_dev == b.status.st_dev &&
          a.status.st_ino == b.status.st_ino;
  return dos_error::none;
}

int dos_file_length(int handle, std::int32_t* size) {
  *size = 0;
  handle_entry* e = entry_of(handle);
  if (!e) return dos_error::invalid_handle;
  struct stat st;
  if (host.fstat(e->fd, &st) != 0) return dos_error::general_failure;
  *size = static_cast<std::int32_t>(static_cast<std::uint32_t>(st.st_size));
  return dos_error::none;
}

int dos_lock_folder(const unsigned char* name, int length) {
  dos_release_folder();
  static resolved_name n;
  if (int error = resolve_name(name, length, name_use::create, n)) return error;
  static char folder_path[path_capacity];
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

int dos_find_first(const unsigned char* name, int length, dos_find_data* found) {
  if (names_standard_stream(name, length)) {
    // The standard input as copied.
    struct stat st;
    if (copy_standard_input() != dos_error::none || host.fstat(input_copy, &st) != 0)
      return dos_error::file_not_found;
    found->size = static_cast<std::int32_t>(static_cast<std::uint32_t>(st.st_size));
    return dos_error::none;
  }
  static resolved_name n;
  if (int error = resolve_name(name, length, name_use::find, n)) return error;
  if (!n.exists || !S_ISREG(n.status.st_mode)) return dos_error::file_not_found;
  found->size = static_cast<std::int32_t>(static_cast<std::uint32_t>(n.status.st_size));
  return dos_error::none;
}

int dos_make_directory(const unsigned char* name, int length) {
  stop_signals_check();
  static resolved_name n;
  if (int error = resolve_name(name, length, name_use::create, n)) return error;
  if (n.exists) return S_ISDIR(n.status.st_mode) ? dos_error::none : dos_error::access_denied;
  // The permissions the process's mask leaves, as for any folder it makes.
  if (host.mkdir(n.path, 0777) == 0) return dos_error::none;
  if (errno == EEXIST) {
    struct stat st;
    if (host.stat(n.path, &st) == 0 && S_ISDIR(st.st_mode)) return dos_error::none;
    return dos_error::access_denied;
  }
  return open_error(errno, name_use::create);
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
  for (int h = dos_first_handle; h < dos_handle_limit; ++h)
    if (handles[h].used && handles[h].is_new) drop_new_file(handles[h]);
  drop_group();
  dos_release_folder();
  if (exit_trap) exit_trap(code);
  std::exit(code);
}
