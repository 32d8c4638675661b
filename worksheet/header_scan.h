// Finding the data block of a worksheet file: the block tag 00 58 at offset
// 214 or later, the 16-bit length field after it, and the block preamble
// (from the mark "@18" to the end 95 AA 0A) at the start of the data block.
#pragma once

#include <cstdint>

#include "services/sjis_literal.h"

struct file_object;

// The scan's results and the row and column counters (worksheet.scan).
struct header_scan_state {
  std::int32_t scan_position = 0;          // the data block start, after a good scan
  std::int32_t length_field_position = 0;  // offset of the length field
  std::int32_t data_block_length = 0;      // 0 to 65535
  std::uint16_t block_offset = 0;          // bytes of the data block read so far
  std::int32_t row_counter = 0;
  std::int32_t column_counter = 0;
  bool tag_found = false;
  bool mark_found = false;
  bool end_found = false;
  // Bytes read by skip_preamble, counted without the 16-bit wrap of the
  // block offset, so that an overlong preamble is never taken for a short
  // one.
  std::int32_t preamble_bytes_read = 0;
  // The file the scan reads; nullptr: the worksheet file object (another
  // one only inside file_is_a_worksheet).
  file_object* scanned = nullptr;
};

// Whether a cell at (row, column) lies before the place (place_row,
// place_column) reached after the cell before it, or at it. Mode 1 writes
// row by row and never goes back, so such a cell's value lands right after
// what was written last.
constexpr bool before_the_place(std::int32_t row, std::int32_t column, std::int32_t place_row,
                                std::int32_t place_column) {
  return row < place_row || (row == place_row && column <= place_column);
}

// Where the search for the block tag begins: the end of the file head.
inline constexpr std::int32_t block_tag_search_start = 214;

// All three work on the worksheet file object, which must be open.
void find_length_field();
void skip_preamble();
void reset_cell_position();

// What a worksheet is, for every part of both programs (the conversions,
// info, the guard against writing over a worksheet): a file whose first
// block tag at offset 214 or later (anywhere in the file: the file head may
// be followed by other bytes before it) has its length field, and whose
// data block starts with a block preamble (the mark, then the end after
// it) and holds it whole.

// After find_length_field and skip_preamble: whether the file is a
// worksheet. A worksheet that fails is neither converted nor written.
bool worksheet_format_valid();

// The same answer as find_length_field, skip_preamble and
// worksheet_format_valid, in one pass that reads no byte past the data
// block: a file without a 00 byte from offset 214 on is read once, quickly,
// and no byte of it twice. Leaves the scan's results as they come; the
// caller resets them.
bool worksheet_header_valid();

// The same answer for another open file object, read from its start; the
// scan's results and the worksheet file object stay as they were.
bool file_is_a_worksheet(file_object& f);

namespace msg {
inline constexpr auto bad_worksheet_format = sjis("ミドリスコープのファイルの形式が誤りです。");
// A worksheet named where the program writes a file of its own.
inline constexpr auto output_is_a_worksheet =
    sjis("出力ファイルはミドリスコープのファイルです。上書きしません。");
}  // namespace msg
