// The workbook output of calcconv-batch (library calc_xlsx): to-xlsx,
// worksheet files into one spreadsheet workbook, a sheet each.
//
//   command.h  to-xlsx: each worksheet read by the record reader into a
//              sheet, the workbook put in place once complete
//   book.h     the workbook being written, beside its target
//   cells.h    what a cell becomes in it: a number or a text; sheet names
//   writer.h   libxlsxwriter, loaded only when a workbook is begun
#pragma once
