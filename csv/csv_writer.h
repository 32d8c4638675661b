// Writing the CSV file of a worksheet: each cell's value at its row and
// column, as the record reader delivers them, echoed on the screen.
//
// Line ends are CR LF, fields are separated by commas, values are written
// byte for byte (no quoting), unless the switches of csv_format.h ask for
// UTF-8 values, RFC 4180 quoting or LF line ends. Records are expected row
// by row and, within a row, column by column; the writer never goes back: a
// record out of order follows the value before it, as in the DOS program,
// except in the spreadsheet forms (csv.format.rfc4180), which hold the cells
// (below).
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "services/text.h"
#include "worksheet/cell_places.h"
#include "worksheet/header_scan.h"
#include "worksheet/record_reader.h"

// The start of the CSV file, once it is created: the byte order mark when
// csv.format.byte_order_mark asks for it, else nothing.
void start_csv_file();
// Line ends up to `row` (the column counter falls back to 1 with them).
void advance_row(std::int32_t row);
// Commas up to `column` in the current line.
void advance_column(std::int32_t column);
void write_value(text value);
// advance_row, advance_column and write_value of one cell, in one piece
// where the output buffer takes it whole.
void write_cell_csv(std::int32_t row, std::int32_t column, text value);

// The spreadsheet forms (csv.format.rfc4180) put every cell where a workbook puts
// it: the cells are held and written when the CSV file is closed (also at a
// stop of the reader), row by row and, within a row, column by column; a
// cell given twice keeps the later value, and a cell without a row or a
// column (0) is left out. What became of a cell taken so:
enum class held_cell { in_place, out_of_order, given_twice, no_place };
held_cell hold_cell_csv(std::int32_t row, std::int32_t column, text value);

// The cells held in the spreadsheet forms, their values one after another.
// Records come in order as a rule: the map of places is made only when one
// does not, and the cells are sorted only then.
struct held_cells {
  struct cell {
    std::int32_t row;
    std::int32_t column;
    std::uint32_t offset;  // of the value in bytes
    std::uint32_t length;
  };
  std::vector<cell> cells;
  std::vector<unsigned char> bytes;
  cell_places places;
};

// What the CSV writer keeps (csv.writer).
struct csv_writer_state {
  // Whether a cell went into the CSV file since its start (with csv.format.lf:
  // its last line wants its line end).
  bool cell_written = false;
  held_cells held;
  // Called with each held cell once it is in the CSV file, in the file's
  // order, with its value as the worksheet holds it; nullptr (at the
  // start): none.
  void (*held_cell_watcher)(std::int32_t row, std::int32_t column, text value) = nullptr;
};

// Closes the CSV file, writing out what is still pending. A CSV file that
// could not be written in full ends the program with the file services'
// text (exit code 1); so does every failed write above.
void close_csv_file();

// The CSV writer as the record reader's consumer (mode 1): each cell by
// write_cell_csv; a stop of the reader closes the CSV file, keeping the
// cells converted so far, and every file, and ends the process with the
// stop's message (exit code 1, 0 at file_end).
extern const cell_consumer csv_cell_consumer;
// Its two parts, for a consumer that passes cells on to it.
void write_cell_to_csv(std::int32_t row, std::int32_t column, std::int32_t type, text value);
[[noreturn]] void stop_csv_conversion(reader_stop why);
