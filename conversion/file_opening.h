// Opening the files of the chosen mode, and the working copy of mode 2.
#pragma once

#include "conversion/conversion.h"
#include "services/files.h"
#include "services/text.h"

// The data file is read from start to end once, by the check (which keeps
// the values for the writing), in blocks of this many bytes.
inline constexpr int data_file_block_size = file_block_limit;

// Returns with the files of `mode` open; a file that cannot be opened ends the
// program with a message (exit code 1). The files a mode only reads (mode
// 1's worksheet, mode 2's data file) are opened for reading only. Mode 2
// also refuses a data file that is the worksheet file under another name, a
// working copy that another run is using, and a worksheet folder that takes
// no new file; then it makes the new worksheet beside the old one
// (new_worksheet), unnamed. Nothing is written yet.
void open_files(conversion_mode mode);

// The first steps of open_files in mode 2, which write nothing: the data
// file and the worksheet file opened, and the same-file check.
void open_mode2_inputs();

// Mode 2, once every check of the worksheet and the data file has passed:
// the working copy, replacing an older one only when complete. One that
// cannot be made ends the program with its message (exit code 1), the
// worksheet untouched.
void make_working_copy();

// Whether the file of that name is a worksheet, by the one rule of
// header_scan.h, read with a file object of its own (the scan's results
// stay as they were); a file that cannot be read is none. The last error
// message is left empty.
bool named_file_is_a_worksheet(text name);

// The first step of both modes on the open worksheet file: the header
// scan (find_length_field, skip_preamble), the worksheet's name the subject
// of the messages. A file that is no worksheet ends the program with
// msg::bad_worksheet_format (exit code 1); a worksheet is left at its first
// cell record.
void scan_worksheet_header();

// Mode 1: whether the file named as the CSV file is a worksheet (other than
// the worksheet converted), which the program never writes over.
bool output_is_a_worksheet();

// Mode 1: the CSV file, as a new file that replaces any file of that name
// when the conversion ends (or at a stop of the record reader, with the
// records so far; never at a termination request). A worksheet of that
// name is refused (msg::output_is_a_worksheet); one that cannot be made
// ends the program with the file services' text (exit code 1).
void create_output_file();
