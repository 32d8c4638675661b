// Worksheet file bytes for tests, put together from the record layout.
//
// A worksheet file, front to back:
//
//   file head      head (214 bytes by default; the block tag search starts
//                  at offset 214, so a shorter head puts the tag where the
//                  search does not look)
//   block tag      tag (00 58 by default; empty for a file without one)
//   length field   16-bit little-endian: the data block's size, or `length`
//                  when forced, or the raw `length_bytes` when given (for a
//                  field cut off by the end of the file)
//   data block     preamble (any bytes, the mark "@18", later the end
//                  95 AA 0A: "分" and LF), then the cell records
//   tail           tail (bytes after the data block)
//
// Cell record: reference TAB second-field TAB type separator
//              [first-value-text TAB, for type "N"] value LF
//
// Typical use:
//
//   worksheet_builder::worksheet w;
//   w.records = worksheet_builder::string_record("A1", "abc") +
//               worksheet_builder::numeric_record("B1", "3.5", "3.50");
//   worksheet_builder::write_worksheet("SHEET.DAT", w);
//
// Broken records are plain byte strings appended to `records`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace worksheet_builder {

inline constexpr int search_start = 214;  // where the block tag search begins

// The bytes of a text written in UTF-8, as Shift-JIS (for Japanese values).
// Aborts the test program on a character without a Shift-JIS form.
std::string sjis(std::string_view utf8);

// Preamble mark "@18" and preamble end 95 AA 0A.
std::string preamble_mark();
std::string preamble_end();

// A block preamble: `before`, the mark, `between`, the end.
std::string preamble(std::string_view before = "\x01\x02", std::string_view between = " 0 0 ");

// The letters of a column from 1, as a cell reference writes them: A to Z,
// then AA, AB and so on.
std::string column_letters(int column);

// One cell record with every part given.
struct cell_record {
  std::string reference;     // e.g. "A1"; the TAB after it is added
  std::string second_field;  // skipped by the reader
  char type = 'S';           // 'N' adds first_value and its TAB
  char separator = '\t';     // the byte after the type letter
  std::string first_value;   // only written for type 'N'
  std::string value;         // the cell's value
  std::string end = "\n";    // the record's last byte(s); empty for none
};
std::string record_bytes(const cell_record& r);

// reference TAB TAB "S" TAB value LF
std::string string_record(std::string_view reference, std::string_view value);
// reference TAB TAB "N" TAB first_value TAB value LF
std::string numeric_record(std::string_view reference, std::string_view first_value,
                           std::string_view value);

struct worksheet {
  std::string head = std::string(search_start, '\x20');
  std::string tag = std::string("\x00\x58", 2);
  std::optional<std::uint16_t> length;      // forced length field value
  std::optional<std::string> length_bytes;  // raw length field bytes (any count)
  std::string preamble = worksheet_builder::preamble();
  std::string records;
  std::string tail;
};

// Cell records that fill the data block of a worksheet with this preamble
// to exactly 65535 bytes, the most a length field tells: rows of twelve
// cells, text and numbers by turns, the last value made longer to give the
// exact size.
std::string full_records(std::string_view preamble = worksheet_builder::preamble());
// The cells of full_records: how many there are.
int full_record_count(std::string_view preamble = worksheet_builder::preamble());

// The data block: preamble and records.
std::string data_block(const worksheet& w);
// File offset of the data block's first byte.
int data_block_start(const worksheet& w);
// The whole file.
std::string bytes(const worksheet& w);

void write_worksheet(const std::string& path, const worksheet& w);

// A worksheet of these records with a head and a tail of its own, so that a
// conversion that loses or changes either shows.
worksheet with_records(std::string records);

}  // namespace worksheet_builder
