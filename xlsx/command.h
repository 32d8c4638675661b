// calcconv-batch to-xlsx: worksheet files into a workbook, one sheet each,
// numbers kept as numbers.
#pragma once

// Converts the worksheets (host paths) into the workbook `target`, one
// sheet per worksheet named after its file. Each worksheet goes through the
// header scan and the record reader of mode 1, with the same stops; a
// message line names the file of each failure. A worksheet that cannot be
// opened or is none leaves the target as it was (exit code 1); a stop
// inside the records keeps the cells read so far, and the exit code is 1.
// The workbook's title is the target's file name when it is a `book` of the
// worksheets given, else the worksheet's; a book of several ends with a
// summary line. take_worksheet_name puts a host path into
// worksheet_file_name.
[[noreturn]] void run_xlsx_command(const char* const* worksheets, int count, const char* target,
                                   bool book, void (*take_worksheet_name)(const char* host_path));
