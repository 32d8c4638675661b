// What the three parts of the DOS layer share; for platform/dos_*.cpp alone.
//
//   dos_names.cpp      DOS names and host paths resolved to host paths, the
//                      case-insensitive look-up, the names found (4Eh), the
//                      folders made (39h)
//   dos_handles.cpp    the handle table: open, create, read, write, seek,
//                      close, file times, the standard streams, memory and
//                      the end of the process
//   dos_new_files.cpp  new files made beside the files they replace, put in
//                      place one at a time or in groups, and the folder lock
//   dos_host_calls.cpp the host calls under all three
#pragma once

#include <limits.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>

#include "platform/dos.h"
#include "platform/dos_host_calls.h"

namespace dos_detail {

// The host calls in use.
extern dos_host_calls host;

// ---- names --------------------------------------------------------------------

inline constexpr int path_capacity = 4096;
inline constexpr int host_name_capacity = NAME_MAX + 1;

enum class name_use { open, create, find };

// Tries at a hidden name of its own for a file, each with another number.
inline constexpr int hidden_name_attempts = 100;

struct resolved_name {
  char path[path_capacity];
  bool exists;         // the last component names an existing entry
  struct stat status;  // its status when it exists
  // When creating: the last component is a symlink (`exists` and `status`
  // are its target's).
  bool is_link;
};

// A DOS name or a host path (whichever the program chose) as a host path,
// with whether it exists and its status. A missing last component is no
// error here.
int resolve_name(const unsigned char* name, int length, name_use use, resolved_name& out);
// Whether the name stands for a standard stream ("-" among host paths).
bool names_standard_stream(const unsigned char* name, int length);
// The folder part and the last component of a host path.
bool split_path(const char* path, char* folder, char* last);
// The DOS error for a host open that failed.
int open_error(int error, name_use use);

// ---- handles ------------------------------------------------------------------

// A new file that is to replace another (dos_create_new): the folder it
// goes into, the name it replaces there, and its own hidden name while it
// has one (none while it is unnamed).
struct new_file {
  int folder = -1;
  dev_t folder_device = 0;
  ino_t folder_inode = 0;
  bool unnamed = false;
  // A file of the target's name was there when the new file was made: an
  // unnamed new file goes in place under a hidden name and a rename, not
  // by a link that would only find the name taken.
  bool replaces = false;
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
  // The file's status when it was opened.
  struct stat status = {};
};

extern handle_entry handles[dos_handle_limit];

// The first free handle, or -1.
int free_handle();
// The entry of a handle in use, or nullptr.
handle_entry* entry_of(int handle);
// Whether the file is open under a handle other than `except`.
bool is_open_file(const struct stat& st, int except = -1);
bool read_only(const struct stat& st);
// A handle for the standard input (its copy) or the standard output.
int open_standard_stream(int handle, bool output, int* out);
// The status of the standard input's copy (made on first use).
int standard_input_status(struct stat* st);

// ---- new files ----------------------------------------------------------------

// Removes the new file of an entry and frees the entry.
void drop_new_file(handle_entry& e);
// At the end of the process: every new file not put in place dropped, the
// folder lock released.
void drop_all_new_files();
// Whether the folder of this host path is the one kept open for the new
// files of a group (so known to be there).
bool is_kept_folder(const char* path);

}  // namespace dos_detail
