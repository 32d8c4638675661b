// The DOS names of the DOS layer: a name arrives as Shift-JIS bytes and is
// taken apart into components at "\\" and "/" (a double-byte character is
// one unit, so its trail byte 0x5C separates nothing); each component becomes
// UTF-8 and is looked up in its directory, first exactly, then ignoring the
// case of ASCII letters. With host paths a name is taken as the host's path
// as it is.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/cp932.h"
#include "platform/dos.h"
#include "platform/dos_host_calls.h"
#include "platform/dos_internal.h"
#include "platform/stop_signals.h"

namespace dos_detail {

namespace {

constexpr int component_capacity = 1024;

bool host_paths = false;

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

// A name whose letters give this many spellings at most is looked up
// spelling by spelling in a folder large enough (at least this many bytes
// of the folder for each spelling); the others in the folder's list.
constexpr int most_probed_letters = 11;
constexpr off_t folder_bytes_per_spelling = 128;

// The outcome of probing the spellings of a name.
enum class probed { found, none, not_probed };

// find_case_variant by looking each spelling up: the spellings in the order
// of strcmp (an upper-case letter before its lower-case one, the first
// letter first), the first that is an entry of the folder winning, as the
// smallest name of the folder's list does. Only where that takes fewer
// look-ups than the list has entries, so that the time of a name that is
// nowhere does not grow with the folder.
probed probe_case_variants(const char* directory, char* component) {
  int letter_at[most_probed_letters];
  int letters = 0;
  for (int i = 0; component[i]; ++i) {
    if (!is_ascii_letter(static_cast<unsigned char>(component[i]))) continue;
    if (letters == most_probed_letters) return probed::not_probed;
    letter_at[letters++] = i;
  }
  const char* folder = directory[0] ? directory : ".";
  struct stat folder_status;
  const long spellings = 1L << letters;
  if (host.stat(folder, &folder_status) != 0 ||
      folder_status.st_size < spellings * folder_bytes_per_spelling)
    return probed::not_probed;
  // As the list: nothing is found in a folder that may not be read.
  DIR* dir = host.opendir(folder);
  if (!dir) return probed::none;
  host.closedir(dir);
  char spelling[component_capacity];
  std::strcpy(spelling, component);
  char candidate[path_capacity];
  for (long m = 0; m < spellings; ++m) {
    for (int l = 0; l < letters; ++l) {
      const bool lower = (m >> (letters - 1 - l)) & 1;
      const auto b = static_cast<unsigned char>(spelling[letter_at[l]]);
      const unsigned char upper = b >= 'a' ? static_cast<unsigned char>(b - 'a' + 'A') : b;
      spelling[letter_at[l]] =
          static_cast<char>(lower ? static_cast<unsigned char>(upper - 'A' + 'a') : upper);
    }
    if (!join(directory, spelling, candidate)) return probed::not_probed;
    struct stat st;
    // Any entry of that name, a link that leads nowhere too.
    if (host.lstat(candidate, &st) == 0 || errno != ENOENT) {
      std::strcpy(component, spelling);
      return probed::found;
    }
  }
  return probed::none;
}

// Looks for an entry of `directory` that differs from `component` only in the
// case of ASCII letters; the smallest such name when there are several.
// Copies it over `component`.
bool find_case_variant(const char* directory, char* component) {
  if (const probed p = probe_case_variants(directory, component); p != probed::not_probed)
    return p == probed::found;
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

// The status of the last component of a name: when creating, the entry
// itself is looked at first (one call for a plain file), and a symlink's
// target after it. False with errno when there is no such file (a link
// that leads nowhere: *is_link and no file).
bool last_status(const char* path, name_use use, struct stat* st, bool* is_link) {
  *is_link = false;
  if (use != name_use::create) return host.stat(path, st) == 0;
  if (host.lstat(path, st) != 0) return false;
  if (!S_ISLNK(st->st_mode)) return true;
  *is_link = true;
  return host.stat(path, st) == 0;
}

// Turns a DOS name into a host path, looking up every component. Errors:
// 3 for a drive, a missing or unusable directory or an empty file name;
// 2 (3 when creating) for a file name with no host form; 5 for a directory
// that may not be searched. A missing last component is no error here.
int resolve(const unsigned char* name, int length, name_use use, resolved_name& out) {
  out.exists = false;
  out.is_link = false;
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
    bool is_link = false;
    bool exists =
        last ? last_status(candidate, use, &st, &is_link) : host.stat(candidate, &st) == 0;
    if (!exists && !is_link) {
      int error = errno;
      if (error == EACCES) return dos_error::access_denied;
      if (error != ENOENT) return last ? bad_file_name(use) : dos_error::path_not_found;
      if (find_case_variant(out.path, component)) {
        if (!join(out.path, component, candidate)) return dos_error::path_not_found;
        exists = last ? last_status(candidate, use, &st, &is_link) : host.stat(candidate, &st) == 0;
      }
    }
    std::strcpy(out.path, candidate);
    if (last) {
      out.exists = exists;
      out.is_link = is_link;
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
  out.is_link = false;
  out.path[0] = '\0';
  if (!name || length <= 0) return bad_file_name(use);
  if (length > dos_host_path_limit) return dos_error::name_too_long;
  if (std::memchr(name, '\0', static_cast<std::size_t>(length))) return bad_file_name(use);
  std::memcpy(out.path, name, static_cast<std::size_t>(length));
  out.path[length] = '\0';
  if (last_status(out.path, use, &out.status, &out.is_link)) {
    out.exists = true;
    return dos_error::none;
  }
  if (out.is_link) return dos_error::none;  // a link that leads nowhere
  switch (errno) {
    case ENOENT:
      break;
    case EACCES:
      return dos_error::access_denied;
    case ENAMETOOLONG:
      return dos_error::name_too_long;
    case ENOTDIR:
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
  if (is_kept_folder(folder)) return dos_error::none;  // open already
  struct stat st;
  if (host.stat(folder, &st) != 0)
    return errno == EACCES ? dos_error::access_denied : dos_error::path_not_found;
  if (!S_ISDIR(st.st_mode)) return dos_error::path_not_found;
  return dos_error::none;
}

}  // namespace

int resolve_name(const unsigned char* name, int length, name_use use, resolved_name& out) {
  return host_paths ? resolve_host_path(name, length, use, out) : resolve(name, length, use, out);
}

bool names_standard_stream(const unsigned char* name, int length) {
  return host_paths && length == 1 && name && name[0] == '-';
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

// The DOS error for a host open that failed: a missing file is a missing
// path when the file was to be created.
int open_error(int error, name_use use) {
  switch (error) {
    case ENOENT:
      return use == name_use::create ? dos_error::path_not_found : dos_error::file_not_found;
    case ENAMETOOLONG:
      return host_paths ? dos_error::name_too_long : dos_error::path_not_found;
    case ENOTDIR:
    case ELOOP:
      return dos_error::path_not_found;
    case EMFILE:
    case ENFILE:
      return dos_error::too_many_open_files;
    default:
      return dos_error::access_denied;
  }
}

}  // namespace dos_detail

using namespace dos_detail;

void dos_use_host_paths(bool on) { host_paths = on; }
bool dos_host_paths() { return host_paths; }

int dos_same_named_file(const unsigned char* name, int length, const unsigned char* other,
                        int other_length, bool* same) {
  *same = false;
  resolved_name a;
  resolved_name b;
  if (int error = resolve_name(name, length, name_use::find, a)) return error;
  if (int error = resolve_name(other, other_length, name_use::find, b)) return error;
  *same = a.exists && b.exists && a.status.st_dev == b.status.st_dev &&
          a.status.st_ino == b.status.st_ino;
  return dos_error::none;
}

int dos_find_first(const unsigned char* name, int length, dos_find_data* found) {
  if (names_standard_stream(name, length)) {
    // The standard input as copied.
    struct stat st;
    if (standard_input_status(&st) != dos_error::none) return dos_error::file_not_found;
    found->size = st.st_size;
    return dos_error::none;
  }
  resolved_name n;
  if (int error = resolve_name(name, length, name_use::find, n)) return error;
  if (!n.exists || !S_ISREG(n.status.st_mode)) return dos_error::file_not_found;
  found->size = n.status.st_size;
  return dos_error::none;
}

namespace {

// A directory just made, synced into the one that holds it: the new entry
// is on the disk before anything is put into it.
int sync_into_parent(const char* path) {
  char parent[path_capacity];
  char last[host_name_capacity];
  if (!split_path(path, parent, last)) return dos_error::write_fault;
  const int fd = host.open(parent, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return dos_error::write_fault;
  const int error = host.fsync(fd) == 0 ? dos_error::none : dos_error::write_fault;
  host.close(fd);
  return error;
}

// The error of a folder's name that names another file.
int other_file_than_folder() {
  return host_paths ? dos_error::not_a_folder : dos_error::access_denied;
}

}  // namespace

int dos_make_directory(const unsigned char* name, int length, bool* made) {
  stop_signals_check();
  if (made) *made = false;
  resolved_name n;
  if (int error = resolve_name(name, length, name_use::create, n)) return error;
  if (n.exists) return S_ISDIR(n.status.st_mode) ? dos_error::none : other_file_than_folder();
  // The permissions the process's mask leaves, as for any folder it makes.
  if (host.mkdir(n.path, 0777) == 0) {
    if (made) *made = true;
    return sync_into_parent(n.path);
  }
  if (errno == EEXIST) {
    struct stat st;
    if (host.stat(n.path, &st) == 0 && S_ISDIR(st.st_mode)) return dos_error::none;
    return other_file_than_folder();
  }
  return open_error(errno, name_use::create);
}

namespace {

// The folder this process fills, held with a shared lock (dos_use_directory).
int used_folder = -1;

}  // namespace

int dos_remove_directory(const unsigned char* name, int length) {
  resolved_name n;
  if (int error = resolve_name(name, length, name_use::find, n)) return error;
  if (!n.exists) return dos_error::path_not_found;
  if (!S_ISDIR(n.status.st_mode)) return dos_error::access_denied;
  // Removed only under an exclusive lock: a folder that another run fills
  // (whose new files may have no name in it yet) holds that run's shared
  // lock, and stays.
  const int fd = host.open(n.path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0 && errno != EMFILE && errno != ENFILE)
    return errno == ENOENT ? dos_error::path_not_found : dos_error::access_denied;
  // Without a descriptor to lock it with (a run at its descriptor limit,
  // whose folder just made could not be synced), an empty folder goes all
  // the same: the run is leaving it, and none other has come to fill it.
  int error = dos_error::none;
  if (fd < 0) return host.rmdir(n.path) == 0 ? dos_error::none : dos_error::access_denied;
  while (host.flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    error = errno == EWOULDBLOCK ? dos_error::lock_violation : dos_error::access_denied;
    break;
  }
  if (error == dos_error::none && host.rmdir(n.path) != 0)
    error = errno == ENOENT ? dos_error::path_not_found : dos_error::access_denied;
  host.close(fd);  // the lock goes with it
  return error;
}

int dos_use_directory(const unsigned char* name, int length) {
  dos_leave_directory();
  resolved_name n;
  if (int error = resolve_name(name, length, name_use::find, n)) return error;
  if (!n.exists) return dos_error::path_not_found;
  if (!S_ISDIR(n.status.st_mode)) return dos_error::access_denied;
  const int fd = host.open(n.path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return errno == ENOENT ? dos_error::path_not_found : dos_error::access_denied;
  // Another run holds its exclusive lock only while it removes the folder:
  // the wait is short, but a termination request ends it.
  while (host.flock(fd, LOCK_SH) != 0) {
    if (errno != EINTR) {
      // No lock to be had (a file system without them): no protection, no
      // obstacle.
      host.close(fd);
      return dos_error::none;
    }
    stop_signals_check();
  }
  // Removed while this run waited: to be made again.
  struct stat status;
  if (host.fstat(fd, &status) != 0 || status.st_nlink == 0) {
    host.close(fd);
    return dos_error::path_not_found;
  }
  used_folder = fd;
  return dos_error::none;
}

int dos_name_taken(const unsigned char* name, int length, bool* taken) {
  *taken = false;
  resolved_name n;
  if (int error = resolve_name(name, length, name_use::create, n)) return error;
  *taken = n.exists || n.is_link;
  return dos_error::none;
}

void dos_leave_directory() {
  if (used_folder < 0) return;
  host.close(used_folder);
  used_folder = -1;
}

int dos_find_directory(const unsigned char* name, int length, bool* exists) {
  *exists = false;
  resolved_name n;
  if (int error = resolve_name(name, length, name_use::create, n)) return error;
  if (!n.exists) return dos_error::none;
  if (!S_ISDIR(n.status.st_mode)) return other_file_than_folder();
  *exists = true;
  return dos_error::none;
}

int dos_find_plain_file(const unsigned char* name, int length, bool* plain) {
  *plain = false;
  resolved_name n;
  if (int error = resolve_name(name, length, name_use::create, n)) return error;
  *plain = !n.is_link && (!n.exists || S_ISREG(n.status.st_mode));
  return dos_error::none;
}
