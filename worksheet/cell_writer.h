// Writing cell records into a worksheet's data block (mode 2), then closing
// the data block: the new length field and the worksheet tail copied back
// from the working copy.
//
// Cell record as written here:
//   reference TAB TAB "N" TAB value TAB value LF   for a numeric value
//   reference TAB TAB "S" TAB value LF             for any other value
// A value is numeric when every byte is 0x30-0x40 or "." (0x2E).
// Reference: column letters A..Z (1-26), AA..ZZ (27-702), then the row in
// decimal digits without leading zeros (1-999).
//
// Every write into the worksheet is checked. When one fails, the worksheet
// is put back from the working copy and the program ends (exit code 1), so
// that the worksheet is either the complete new one or the old one.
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

// Appends one cell record at the worksheet file's current position. A cell
// that does not fit (see cell_fits) is not written.
void write_cell(std::int32_t row, std::int32_t column, text value);

// Ends the worksheet after the last record, closes and reopens it, and
// writes the new data block length (file size - length field position - 2)
// into the length field.
void update_block_length();

// Appends the worksheet tail, the bytes after the old data block, from the
// working copy, closes the worksheet file and prints "おわり".
void append_tail();

// Puts the worksheet back from the working copy (every byte, date and time)
// and ends the program with `reason` (exit code 1). When even that fails,
// the message says where the original is.
[[noreturn]] void restore_worksheet_and_stop(text reason);

namespace msg {
inline constexpr auto finished = sjis("おわり");
inline constexpr auto too_many_rows = sjis("データファイルの行が999を超えています。");
inline constexpr auto too_many_columns = sjis("データファイルの列が702を超えています。");
inline constexpr auto too_much_data =
    sjis("データが多すぎてミドリスコープのファイルに入りません。");
inline constexpr auto not_restored =
    sjis("ミドリスコープのファイルを元に戻せません。working.bak に元のファイルがあります。");
}  // namespace msg
