// Finding the data block of a worksheet file: the block tag 00 58 at offset
// 214 or later, the 16-bit length field after it, and the block preamble
// (from the mark "@18" to the end 95 AA 0A) at the start of the data block.
#pragma once

#include <cstdint>

#include "services/sjis_literal.h"

extern std::int32_t scan_position;          // the data block start, after a good scan
extern std::int32_t length_field_position;  // offset of the length field
extern std::int32_t data_block_length;      // 0 to 65535
extern std::uint16_t block_offset;          // bytes of the data block read so far
extern std::int32_t row_counter;
extern std::int32_t column_counter;

// Whether a cell at (row, column) lies before the place (place_row,
// place_column) reached after the cell before it, or at it. Mode 1 writes
// row by row and never goes back, so such a cell's value lands right after
// what was written last.
constexpr bool before_the_place(std::int32_t row, std::int32_t column, std::int32_t place_row,
                                std::int32_t place_column) {
  return row < place_row || (row == place_row && column <= place_column);
}

// All three work on the worksheet file object, which must be open.
void find_length_field();
void skip_preamble();
void reset_cell_position();

// Whether the scan found the block tag, the preamble mark and the preamble
// end, with the block preamble inside the data block. A worksheet that fails
// is neither converted nor written.
bool worksheet_format_valid();

// Files that are worksheets as a guard against writing over one sees them:
// the block tag ends before this offset. A worksheet's file head is 214
// bytes and its tag follows it; a file with no tag near its start is not
// read to its end to make sure.
inline constexpr std::int32_t worksheet_tag_reach = 8192;

// The whole scan of the worksheet file object, as find_length_field and
// skip_preamble do it, but with the tag looked for only up to
// worksheet_tag_reach and no byte read past the data block: whether the
// file is a worksheet as worksheet_format_valid tells it. Leaves the scan's
// results as they come; the caller resets them.
bool worksheet_header_near_start();

namespace msg {
inline constexpr auto bad_worksheet_format = sjis("ミドリスコープのファイルの形式が誤りです。");
}
