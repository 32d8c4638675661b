// Reading the data file of mode 2: its values with their rows and columns.
//
// Commas separate fields, CR LF ends a line; nothing else is special (no
// quoting, no trimming). A value is the field's first 80 bytes, without the
// CR of its line end and without any lone LF (an LF that does not follow a
// CR), which would end a cell record. Empty values give no cell but count as
// a column. The bytes after the last delimiter form the last field, without
// any DOS end-of-file marks (1Ah) at its end.
//
// Both passes start at the data file's current position and use the row
// and column counters, which the caller sets to 1 beforehand.
#pragma once

#include <cstdint>

// Hands every value to write_cell and echoes it on the screen (the value,
// then " : "; a new line for every line end).
void read_data_file();

enum class data_file_fault {
  none,
  row_too_large,     // a value in a row that no reference can name
  column_too_large,  // a value in a column that no reference can name
};

struct data_file_check {
  data_file_fault fault = data_file_fault::none;
  std::int64_t record_bytes = 0;  // what write_cell would write; when no fault
};

// The same reading, writing and showing nothing: the first value (in reading
// order) that no cell reference can name ends the pass, otherwise the size
// of the cell records the values make.
data_file_check check_data_file();

// The number of data file bytes the last pass read (low 32 bits).
extern std::uint32_t data_bytes_read;
