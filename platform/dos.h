// The DOS functions the file services need, over POSIX.
//
// Every call returns 0 on success or a DOS error number. Names are Shift-JIS
// byte strings with DOS semantics: "\" and "/" separate directories (a trail
// byte 0x5C is never a separator), a drive prefix "A:" names a path that does
// not exist here (error 3), and a name that does not exist exactly is matched
// against the directory ignoring the case of ASCII letters (for opening and
// creating alike, and for every directory on the way). A file without its
// owner's write permission is read-only, for root as for anyone.
//
// Error numbers of a name: a missing file is 2, a missing directory 3, a
// drive prefix 3, an empty name or one that ends in a separator 3. A name
// byte that is no Shift-JIS character gives 2 in the file name (3 when
// creating: the file cannot be made under that name) and 3 in a directory
// name. Only regular files are opened, created over and found: a directory
// or a device gives 5, a read-only file 5, and so does creating over a file
// that is open under a handle (it would empty the file being read).
//
// Host paths (a way of naming chosen once by a program for all its names):
// a name is the host's own path, bytes as they are, any length below 4096
// bytes, looked up exactly; no drives, no second separator, no case
// folding, no conversion. The name "-" stands for the standard input when a
// file is opened for reading and for the standard output when one is
// created. The standard input is first copied into an unnamed temporary
// file, so that it can be read more than once and measured; the standard
// output is written as it comes (a seek that does not move is all it
// allows, and it is never cut).
#pragma once

#include <climits>
#include <cstdint>

namespace dos_error {
inline constexpr int none = 0;
inline constexpr int invalid_function = 1;
inline constexpr int file_not_found = 2;
inline constexpr int path_not_found = 3;
inline constexpr int too_many_open_files = 4;
inline constexpr int access_denied = 5;
inline constexpr int invalid_handle = 6;
inline constexpr int insufficient_memory = 8;
inline constexpr int no_more_files = 18;
inline constexpr int write_fault = 29;
inline constexpr int read_fault = 30;
inline constexpr int general_failure = 31;
inline constexpr int lock_violation = 33;
// No DOS number: a file larger than dos_largest_file.
inline constexpr int file_too_large = 0x100;
// No DOS number either, and only with host paths (DOS names keep the
// numbers above): an existing file to open that is a folder, or that is
// read-only when it is to be written; a name of a folder that is another
// file; a name or path longer than the host takes.
inline constexpr int is_a_folder = 0x101;
inline constexpr int read_only_file = 0x102;
inline constexpr int not_a_folder = 0x103;
inline constexpr int name_too_long = 0x104;
}  // namespace dos_error

// The largest file the layers above can handle: their positions are signed
// 32-bit numbers. A larger file is refused when it is opened (file_too_large),
// the standard input too, before anything is read from it.
inline constexpr std::int64_t dos_largest_file = INT32_MAX;

// Handles are small numbers below 32, as DOS hands them out (5 and up).
inline constexpr int dos_first_handle = 5;
inline constexpr int dos_handle_limit = 32;

// Names as host paths from now on (true), or as DOS names (false, at start).
void dos_use_host_paths(bool on);
bool dos_host_paths();
// The largest host path, in bytes.
inline constexpr int dos_host_path_limit = 4095;

// 3Dh with access code 2: an existing file for reading and writing.
int dos_open(const unsigned char* name, int length, int* handle);
// 3Dh with access code 0: an existing file for reading only; a read-only
// file may be opened this way.
int dos_open_to_read(const unsigned char* name, int length, int* handle);
// 3Ch with attribute 0: creates the file, or empties an existing one.
int dos_create(const unsigned char* name, int length, int* handle);
// 3Eh. A new file that was not put in place (below) is dropped.
int dos_close(int handle);

// A new file that is to replace the file of a name in one step: it is made
// in that file's folder (unnamed where the file system allows it, else under
// a hidden name ".NAME.calcconv-new-PID-N", never through a symlink), read
// and written like any file, and either put in place with dos_commit or
// dropped with dos_discard (or dos_close); a file never put in place leaves
// nothing behind, also when the process ends (dos_exit) in between.
//
// Its permissions: a file that replaces another takes that file's owner,
// group, ACL (or none, if it had none) and permission bits, the bits cut to
// those of the model (an open handle: the file it is made from), so that it
// has no permission bits its source lacks. A file that replaces nothing is
// made as any new file (the process's mask, the folder's default ACL, whose
// named entries its owner meant for every new file) with no bits the model
// lacks; the group's bits go when its group is not the
// model's. With dos_new_copies_model it is a copy of the model, as `cp -p`
// makes one: the model's owner, group, ACL and bits, whatever it replaces.
// The group's bits go whenever a group cannot be kept. Whatever the bits
// given, the owner may always write the new file: the owner's write bit is
// never taken from the model or the file replaced. A name that is a
// symlink has its target replaced (the link stays), unless
// dos_new_replaces_link. Refused like
// dos_create: an existing file that is no regular file, is read-only or is
// open under a handle (unless it is the model and dos_new_replaces_model);
// and a folder without its owner's write permission (5), for root as for
// anyone. The name of the standard output (host paths) gives the standard
// output, which dos_commit and dos_discard only close.
inline constexpr int dos_new_replaces_link = 1;
inline constexpr int dos_new_replaces_model = 2;
inline constexpr int dos_new_copies_model = 4;
int dos_create_new(const unsigned char* name, int length, int model_handle, int how, int* handle);
// Syncs the new file, renames it over the file it replaces, syncs the
// folder; the handle is closed. Termination requests wait while the name
// changes. Any failure before the rename drops the new file and leaves the
// old one (29); a failure to sync the folder after it is reported too (29).
int dos_commit(int handle);
// Drops the new file; the handle is closed.
int dos_discard(int handle);
// A host path through which another library can open the new file of the
// handle itself (not its name: no change in the folder redirects it),
// valid until the commit or the discard; nullptr for any other handle.
const char* dos_new_file_path(int handle);
// The new file's permission bits cut to those the file of `other` has too
// (the owner's write bit stays), for a new file made from several files.
int dos_narrow_new_file(int handle, int other);

// Commits in groups, for a run that makes many new files one after another
// (on), or one at a time (off, at start). While on, dos_commit of a new
// file only starts writing it out and sets it aside: its handle is free
// again, and nothing is synced or named yet. dos_commit_group then puts
// every file set aside in place, in the order of their commits: each file
// synced first, then each one put in place as dos_commit does (a failure
// drops that file and leaves its target as it was), then each folder
// synced once. A group holds up to dos_group_capacity files (fewer than
// dos_group_limit when the process may open few files); dos_commit of a
// new file when it is full commits that file at once, as when off. Turning
// it off leaves the files set aside for dos_commit_group; dos_exit drops
// those never put in place.
inline constexpr int dos_group_limit = 64;
void dos_group_commits(bool on);
int dos_pending_commits();
int dos_group_capacity();
// A file of the group that could not be put in place, or whose folder
// could not be synced after it was (29): its place in the group (0: the
// first committed) and the DOS error.
struct dos_commit_failure {
  int position;
  int error;
};
// Commits the group; termination requests wait until it is done. Returns
// how many failed and tells them in `failures` (room for
// dos_group_capacity entries), in the order of the group.
int dos_commit_group(dos_commit_failure* failures);

// Whether two handles are one file (same device and inode).
int dos_same_file(int handle, int other, bool* same);
// Whether two names name one existing file (through symlinks too); false,
// with no error, when either does not exist.
int dos_same_named_file(const unsigned char* name, int length, const unsigned char* other,
                        int other_length, bool* same);
// The size of an open file.
int dos_file_length(int handle, std::int64_t* size);

// Locks the folder that holds the file of this name (which need not exist)
// for this process until dos_exit or dos_release_folder: 33 when another
// process holds it. No file is made for it.
int dos_lock_folder(const unsigned char* name, int length);
void dos_release_folder();
// 3Fh: up to count bytes; *done = 0 at the end of the file.
int dos_read(int handle, void* buffer, int count, int* done);
// 40h: *done < count when the disk is full. count = 0 ends the file at the
// current position.
int dos_write(int handle, const void* buffer, int count, int* done);
// 42h: method 0 from the start, 1 from the current position, 2 from the end.
int dos_seek(int handle, std::int32_t offset, int method, std::int32_t* position);

// 4Eh with attribute 0 (normal and read-only files, no directories); the
// name is taken literally (no wildcards).
struct dos_find_data {
  std::int64_t size = 0;
};
int dos_find_first(const unsigned char* name, int length, dos_find_data* found);

// 39h: makes a directory (not those above it), synced into the directory
// that holds it; *made (when given) tells whether it was made. Unlike DOS,
// a directory that exists already is no error; any other file of that name
// gives 5.
int dos_make_directory(const unsigned char* name, int length, bool* made = nullptr);
// 3Ah: removes an empty directory (5 when it is not empty), unless another
// process uses it (33; see dos_use_directory).
int dos_remove_directory(const unsigned char* name, int length);
// While on (off at start), a new file of dos_create_new never replaces a
// file: one that has come to its name meanwhile stays, and dos_commit fails
// with write_fault, dropping the new file.
void dos_keep_existing_files(bool on);

// Whether the name is taken (*taken): by any file, a folder, or a symlink,
// which is not followed (a dangling one too).
int dos_name_taken(const unsigned char* name, int length, bool* taken);

// Marks the directory of that name as used by this process (its new files
// go there) until dos_leave_directory or the end of the process: no other
// process removes it meanwhile. Waits while another process removes it;
// 3 when it was removed (it has to be made again), and the errors of a
// name. One directory at a time.
int dos_use_directory(const unsigned char* name, int length);
void dos_leave_directory();
// Whether a directory of that name exists (*exists); 5 for another file
// of that name, and the errors of a name.
int dos_find_directory(const unsigned char* name, int length, bool* exists);
// Whether the name is free or names a regular file itself, not through a
// symlink (*plain); the errors of a name.
int dos_find_plain_file(const unsigned char* name, int length, bool* plain);

// 5700h / 5701h: the date and time of an open file, kept exactly.
struct dos_file_time {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
};
int dos_get_file_time(int handle, dos_file_time* time);
int dos_set_file_time(int handle, const dos_file_time& time);

// 48h / 49h. On failure *largest tells the largest block there is.
int dos_allocate(std::int32_t bytes, void** block, std::int32_t* largest);
void dos_free(void* block);

// 4Ch: ends the process (the console device is left by then). New files
// not put in place (also those set aside in a group) are dropped and the
// folder lock released first.
[[noreturn]] void dos_exit(int code);

// For tests and fuzzing only, never set by the program: while a trap is set,
// dos_exit calls it with the exit code instead of ending the process. A trap
// is expected not to return (it jumps back to where the run began); if it
// does return, the process ends as without it. nullptr removes the trap.
void dos_set_exit_trap(void (*trap)(int code));
