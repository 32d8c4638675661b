// Reading the data file of mode 2: its values with their rows and columns.
//
// Commas separate fields and an LF ends a line, with or without a CR before
// it (a CR right before the LF is the line end's, never the value's: a
// value cannot hold a line feed, and a file whose lines someone added in
// another editor must not glue two values into one cell); nothing else is
// special (no quoting, no trimming). A value is the field's first 80 bytes;
// a value cut there keeps whole characters: a double-byte character that
// does not fit is left out, and the value has 79 bytes (characters counted
// from the value's first byte). A CR elsewhere is content. Empty values give
// no cell but count as a column. The bytes after the last delimiter form the
// last field, without any DOS end-of-file marks (1Ah) at its end.
//
// The switches of csv_format.h (csv.format) change this:
//   rfc4180      a field that starts with a double quote is quoted: up to
//                the closing quote, commas and CR LF are content and a
//                doubled quote is one quote (an LF inside ends no line and
//                is dropped). A quote elsewhere is content. A quote still
//                open at the end of the file is refused.
//   utf8         fields are UTF-8 and each value is converted to Shift-JIS;
//                a value that is not UTF-8, has a character without a
//                Shift-JIS form, or is longer than 80 bytes once converted
//                is refused (never cut). A byte order mark at the start of
//                the file is skipped.
// The check pass finds the refusals, so that nothing is written.
//
// The check reads the data file from its first byte (where it stands) and
// uses the row and column counters, which the caller sets to 1 beforehand.
// It keeps the values it measured for the writing, so that the file is read
// once.
#pragma once

#include <cstdint>

#include "services/message.h"
#include "services/sjis_literal.h"
#include "services/text.h"

struct data_file_check;
// Hands every value the last check kept to write_cell, in reading order,
// and echoes it on the screen (the value, then " : "; a new line for every
// line end), without reading the data file again. The same account of the
// values as that check gave.
data_file_check read_data_file();

enum class data_file_fault {
  none,
  row_too_large,     // a value in a row that no reference can name
  column_too_large,  // a value in a column that no reference can name
  not_shift_jis,     // utf8: not UTF-8, or a character without a Shift-JIS form
  value_too_long,    // utf8: more than 80 bytes in Shift-JIS
  quote_not_closed,  // rfc4180: the file ends inside a quoted field
};

struct data_file_check {
  data_file_fault fault = data_file_fault::none;
  std::int64_t record_bytes = 0;  // what write_cell would write; when no fault
  // The values delivered, the row of the last one and the widest column.
  std::int64_t values = 0;
  std::int32_t last_row = 0;
  std::int32_t widest_column = 0;
  // Where the fault is: the line of the data file (a line end inside quotes
  // does not count: the row the value would go to) and the field in it,
  // both counted from 1.
  std::int32_t row = 0;
  std::int32_t column = 0;
};

// The same reading, writing and showing nothing: the first value (in reading
// order) that no cell reference can name ends the pass, otherwise the size
// of the cell records the values make.
data_file_check check_data_file();

// What the data file's bytes tell of its character set, in this order:
// UTF-8 when it starts with a byte order mark; UTF-8 when it is valid UTF-8
// and holds a character of three or four bytes; UTF-8 when it is valid
// UTF-8, holds a character of two bytes and is not valid Shift-JIS (every
// byte part of an assigned character); Shift-JIS (bytes moved as they are)
// otherwise.
enum class data_file_encoding { shift_jis, utf8_by_mark, utf8_by_content };

struct encoding_scan;

// What the reader keeps (csv.reader).
struct csv_reader_state {
  // While set, check_data_file also finds the data file's character set,
  // from the bytes that it reads anyway (reading on to the end for it where
  // the check stops early), and hands it here before it returns. When the
  // watcher changes csv.format.utf8, the check starts again under the new
  // setting. nullptr (at start): none.
  void (*encoding_watcher)(data_file_encoding found) = nullptr;
  // Set before the watcher is called: whether the data file has bytes that
  // are not ASCII and is valid both as UTF-8 and as Shift-JIS, so that its
  // bytes alone cannot tell which one it is (a byte order mark tells).
  bool reads_both_ways = false;

  // Called by read_data_file for each value written that was cut to 80
  // bytes (value_cut), after write_cell, with its row and column. nullptr
  // (at start): none.
  void (*value_watcher)(std::int32_t row, std::int32_t column) = nullptr;

  // The number of data file bytes the last pass read.
  std::uint64_t bytes_read = 0;
  // Whether the last check met a 00 byte from offset 214 on, where a
  // worksheet's block tag could begin: a data file without one is no
  // worksheet, which the check tells from the bytes it reads anyway.
  bool zero_byte_seen = false;
  // Whether the value handed on last (written, or measured by the check)
  // was cut to 80 bytes.
  bool value_cut = false;

  // The scan that the check pass feeds, when it finds the character set too.
  encoding_scan* watched_scan = nullptr;

  // What the check found, kept for the writing, so that the data file is
  // read once: the values themselves lie in a store of their own, of which
  // the first `count` are the check's (a check pass sets the rest before it
  // keeps any, and a run that checks nothing never touches the store).
  struct checked_values {
    int count = 0;
    std::uint32_t bytes_used = 0;
    std::int32_t start_row = 0;  // the row of the first line
    std::int64_t line_ends = 0;  // since the last value
    bool overflow = false;       // more than a worksheet takes: not all kept
    std::int32_t end_row = 0;
    std::int32_t end_column = 0;
  } checked;
};

// The message of a fault that names its place (not_shift_jis,
// value_too_long, quote_not_closed): what about which value of the data
// file, about the subject set last; for the other faults an empty what.
message_value data_fault_message(const data_file_check& check);

namespace msg {
inline constexpr auto not_shift_jis = sjis("の値はシフトJISに変換できません。");
inline constexpr auto value_too_long = sjis("の値はシフトJISで80バイトを超えています。");
inline constexpr auto quote_not_closed = sjis("の引用符が閉じていません。");
}  // namespace msg
