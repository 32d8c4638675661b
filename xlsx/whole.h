// The finished workbook read back before it takes its target's place: the
// workbook writer does not notice every failed write of its temporary
// files (a full disk, a file-size limit, an I/O error), and would pack
// whatever it read back from them.
#pragma once

#include <cstdint>
#include <vector>

// What the workbook writer was given for a sheet.
struct xlsx_sheet_count {
  std::uint64_t cells = 0;
  std::uint64_t rows = 0;  // those with a cell
};

// Whether the workbook in the file open under DOS `handle` is whole: a zip
// file whose directory can be read, holding every part of a workbook and a
// sheet part for each sheet counted; each part reads back in full, with the
// size and the checksum that its entry gives, and is a whole XML document
// (its root element closed at its end); each sheet holds the cells and rows
// it was given (a sheet's rows pass through a temporary file of their own,
// between its start and its end).
bool xlsx_book_is_whole(int handle, const std::vector<xlsx_sheet_count>& sheets);
