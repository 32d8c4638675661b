// A workbook being written: one sheet per worksheet file, the cells of each
// sheet collected as the record reader hands them over and written when the
// sheet is done. The workbook is built as a new file beside its target and
// takes the target's place only when it is complete (create_replacement).
#pragma once

#include <cstdint>
#include <string>

#include "services/files.h"
#include "services/text.h"

// Whether the process can still open the files that a workbook of `sheets`
// sheets needs while it is written (the workbook writer keeps one
// temporary file open per sheet).
bool xlsx_room_for(int sheets);
// Makes the folder of the writer's temporary files, which the end of the
// process removes; false when it cannot be made.
bool xlsx_make_scratch_folder();

// Starts the workbook for `target` (a host path), with the permission bits,
// owner and group of `model` (the first worksheet, open). The writer's
// temporary files go into a folder of the process's own, removed at its
// end. False, with the last error message, when it cannot be made.
bool xlsx_begin_book(const char* target, const file_object& model);
// The workbook no more open than another of its worksheets (open).
bool xlsx_narrow_book(const file_object& worksheet);
// Starts a sheet of that name for the worksheet `source` (open), whose host
// path is `path`, as it was given; the cells that follow belong to it. The
// workbook's properties name the files by these paths, and its time is the
// newest of theirs; the sheet's page header names its file. False when the
// workbook writer refuses.
bool xlsx_begin_sheet(const std::string& name, const file_object& source, const std::string& path);
// One cell record, as the record reader hands it over.
void xlsx_take_cell(std::int32_t row, std::int32_t column, std::int32_t type, text value);
// Writes the sheet's cells, row by row, each column as wide as its widest
// value as shown (at least the default width; a text counts up to 60
// columns, a number always in full), and its print setup: one page wide and
// as many tall as it takes, landscape when the columns used are wider than
// a portrait page and wider than the rows used are tall (see
// prints_landscape). False when the workbook writer refuses.
bool xlsx_end_sheet();
// Writes the workbook out, with `title` in its properties, and puts it in
// place of the target. False, with the last error message, when the
// workbook writer failed or the file could not be put in place; then
// nothing is left behind and the target is as it was.
bool xlsx_finish_book(const std::string& title);
// Drops the workbook; the target stays as it was.
void xlsx_abandon_book();
bool xlsx_book_begun();
