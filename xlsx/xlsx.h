// The workbook output of calcconv-batch (library calc_xlsx): to-xlsx,
// worksheet files into one spreadsheet workbook, a sheet each.
//
//   command.h  to-xlsx: each worksheet read by the record reader into a
//              sheet, the workbook put in place once complete
//   book.h     the workbook being written, beside its target
//   cells.h    what a cell becomes in it: a number or a text; sheet names
//   writer.h   libxlsxwriter, loaded only when a workbook is begun
#pragma once
//
// Its state is one value, `xlsx`; the workbook writer's own objects (the
// workbook, its sheet, the loaded library) and the file the workbook is
// written into are resources beside it, made and given back by book.cpp
// and writer.cpp.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "xlsx/cells.h"
#include "xlsx/whole.h"

struct lxw_format;

struct xlsx_state {
  // Warnings about cells (out of order, twice, bytes of no character, no
  // place in a sheet): one message line each, naming the cell. On unless
  // switched off.
  bool cell_warnings = true;
  // Dates and times in numeric cells become date and time cells (on unless
  // switched off: then they stay text).
  bool dates = true;

  // The workbook being written (xlsx_begin_book: xlsx.workbook = {}).
  struct workbook_part {
    bool writer_failed = false;
    // The number formats made so far, by key, and the one used last.
    std::vector<std::pair<sheet_format, lxw_format*>> formats;
    std::size_t last_format = 0;
    // What the properties say: the worksheets' file names and their newest
    // time.
    std::string sources;
    std::int64_t newest_time = 0;
    // What each sheet was given, for the reading back.
    std::vector<xlsx_sheet_count> sheet_counts;
  } workbook;

  // The worksheet being converted has passed its format check.
  bool format_checked = false;
};
extern xlsx_state xlsx;
