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
std::int32_t file_size(text name);

// Makes the folder `name` and the missing folders above it; a folder that
// is there already is fine. Sets the last error message (as create_file
// does) when one cannot be made.
void make_folder(text name);

// Creates destination with every byte and the date and time of source.
void copy_file(text source, text destination);
