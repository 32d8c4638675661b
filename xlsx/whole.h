// The finished workbook read back before it takes its target's place: the
// workbook writer does not notice every failed write of its temporary
// files (a full disk, a file-size limit, an I/O error), and would pack
// whatever it read back from them.
#pragma once

// Whether the workbook in the file open under DOS `handle`, of `sheets`
// sheets, is whole: a zip file whose directory can be read, holding every
// part of a workbook and a sheet part for each sheet; each part reads back
// in full, with the size and the checksum that its entry gives, and is a
// whole XML document (its root element closed at its end).
bool xlsx_book_is_whole(int handle, int sheets);
