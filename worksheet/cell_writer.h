// Writing the new worksheet of mode 2: the old worksheet's bytes up to the
// first cell record, the cell records, the new length field and the
// worksheet tail, all into the new worksheet file (new_worksheet), the old
// one being only read.
//
// Cell record as written here:
//   reference TAB TAB "N" TAB value TAB value LF   for a numeric value
//   reference TAB TAB "S" TAB value LF             for any other value
// A value is numeric when every byte is 0x30-0x40 or "." (0x2E).
// Reference: column letters A..Z (1-26), AA..ZZ (27-702), then the row in
// decimal digits without leading zeros (1-999).
//
// Every write into the new worksheet is checked. When one fails, the
// program ends (exit code 1) and the new file is dropped: the worksheet is
// either the complete new one or the old one.
#pragma once

#include <cstdint>

#include "services/messages.h"
#include "services/sjis_literal.h"
#include "services/text.h"

inline constexpr std::int32_t last_row = 999;
inline constexpr std::int32_t last_column = 702;
inline constexpr std::int32_t longest_data_block = 65535;

// Whether a cell reference can name this row and column.
bool cell_fits(std::int32_t row, std::int32_t column);
// Whether the value is written as a numeric cell ("N").
bool numeric_value(text value);
// The number of bytes write_cell writes for this cell.
std::int32_t cell_record_size(std::int32_t row, std::int32_t column, text value);
// The size of the record of a cell that fits, whose value is not empty and
// numeric or not (numeric_value).
std::int32_t record_size(std::int32_t row, std::int32_t column, text value, bool numeric);

// Copies the worksheet file's bytes before the first cell record (the write
// start, after the header scan) into the new worksheet, which then stands
// at the write start.
void copy_worksheet_head();

// Appends one cell record at the new worksheet's current position. A cell
// that does not fit (see cell_fits) is not written. The size of the record
// written (0 for none).
std::int32_t write_cell(std::int32_t row, std::int32_t column, text value);
// The same for a value whose numeric_value is known.
std::int32_t write_cell_of_kind(std::int32_t row, std::int32_t column, text value, bool numeric);

// What the cell writer keeps (worksheet.writer).
struct cell_writer_state {
  std::int64_t written_record_bytes = 0;  // the bytes of the cell records written so far
};

// Ends the new worksheet after the last record and writes the new data
// block length (file size - length field position - 2) into its length
// field.
void update_block_length();

// Appends the worksheet tail, the bytes after the old data block, from the
// worksheet file to the new worksheet.
void append_tail();

// Puts the new worksheet in place of the old one (synced, renamed, the
// folder synced) and prints "おわり".
void replace_worksheet();

namespace msg {
inline constexpr auto finished = sjis("おわり");
inline constexpr auto too_many_rows = sjis("データファイルの行が999を超えています。");
inline constexpr auto too_many_columns = sjis("データファイルの列が702を超えています。");
inline constexpr auto too_much_data =
    sjis("データが多すぎてミドリスコープのファイルに入りません。");
}  // namespace msg
