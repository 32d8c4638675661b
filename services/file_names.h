// The file name check, the size of a named file and the whole-file copy.
#pragma once

#include <cstdint>

#include "services/text.h"

// DOS name rules: 63 bytes at most, an optional drive letter, folders
// separated by "\" or "/"; each folder and the file name has a base of 1 to
// 8 bytes and, after a dot, an extension of 1 to 3, of the allowed characters
// ("." and ".." also name folders).
// Double-byte characters are units: their trail byte is never a separator.
// With host file names (files.h) every name passes: the host judges it.
bool name_check(text name);

// The size in the file's directory entry; 0 and a message when there is none.
std::int64_t file_size(text name);

// Makes the folder `name` and the missing folders above it, each synced
// into the folder that holds it; a folder that is there already is fine.
// Sets the last error message (as create_file does) when one cannot be
// made. The folders it made are noted for remove_made_folders.
void make_folder(text name);
// Whether make_folder of that name can succeed as far as can be told now
// (what exists of it is folders), without making anything; false with the
// message make_folder would give.
bool folder_can_be_made(text name);
// Holds the folder of that name as used by this run until
// remove_made_folders or the end of the process, so that no other run
// removes it meanwhile; false when it was removed before it could be held
// (it has to be made again). A folder that cannot be held for another
// reason is no obstacle.
bool use_folder(text name);
// Removes the folders the last make_folder made, deepest first, as long as
// they are empty and no other run uses them; no message. The end of the
// process does it too.
void remove_made_folders();

// Makes destination a copy of source: every byte, the date and time, the
// permission bits, owner and group. The copy is made as a new file beside
// the destination and renamed over it once complete and synced, so that a
// failed copy leaves an older destination as it was; a symlink named
// destination is replaced itself, its target left alone.
void copy_file(text source, text destination);

// Holds a lock on the folder of the file of that name (which need not
// exist) until the end of the process; false, with a message, when another
// run holds it. No file is made for it. A folder that cannot be locked for
// another reason is no obstacle: the files in it report their own failures.
bool lock_folder_of(text name);

// Whether the name is free or names a regular file itself (no symlink, no
// folder, device or pipe): a file that may be made or replaced under that
// name without reaching anything else. True for a name that cannot be
// looked up (a missing folder): making the file reports that.
bool names_plain_file_or_nothing(text name);
