// Opening the files of the chosen mode, and the working copy of mode 2.
#pragma once

#include "services/files.h"
#include "services/text.h"

// The working copy of mode 2: "working.bak" in the current folder unless
// set otherwise before open_files.
extern text working_copy_file_name;

// Whether the files that the mode only reads (mode 1's worksheet, mode 2's
// data file) are opened for reading only, so that read-only files do; off
// unless set before open_files.
extern bool open_inputs_to_read;

// The data file is read from start to end twice (the check, then the
// values), in blocks of this many bytes.
inline constexpr int data_file_block_size = file_block_limit;

// Returns with the mode's files open; a file that cannot be opened ends the
// program with a message (exit code 1). Mode 2 also refuses a data file that
// is the worksheet file under another name, a working copy that another run
// is using, and a worksheet folder that takes no new file; then it makes the
// working copy and the new worksheet beside the old one (new_worksheet).
void open_files();

// Mode 1: the CSV file, as a new file that replaces any file of that name
// when the conversion ends or stops; one that cannot be made ends the
// program with the file services' text (exit code 1).
void create_output_file();
