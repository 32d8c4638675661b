// Reading the cell records of a worksheet's data block and handing each
// cell's row, column and value to the cell consumer in place (mode 1's is
// the CSV writer's, csv/csv_writer.h).
//
// Cell record: reference (column letters, row digits, TAB), a second field
// up to TAB, the type letter, one separator byte, for "N" a first value text
// up to TAB, then the value up to LF. Values are taken byte for byte, at most
// 80 of them; a longer value is cut to 80 bytes, or to 79 when a double-byte
// character would be split (characters counted from the value's first byte).
// Column letters: one letter stands for its byte - 64 (A is 1, Z 26); two
// letters must both be A to Z (AA is 27, ZZ 702).
#pragma once

#include <cstdint>

#include "services/sjis_literal.h"
#include "services/text.h"

inline constexpr int reference_size = 7;

// The record read last and where the reader stands (worksheet.reader).
struct cell_consumer;
struct record_reader_state {
  std::int32_t cell_column = 0;  // of the record read last; 0 before the first
  std::int32_t cell_row = 0;
  std::int32_t type_letter = 0;  // a byte value; 'N' for a numeric cell
  text_variable cell_value;
  unsigned char reference_bytes[reference_size] = {};
  // Whether the value read last had more than 80 bytes and was cut (to 80
  // or, keeping whole characters, 79 bytes).
  bool cell_value_cut = false;
  // The file offset of the record read last (of its first byte).
  std::int32_t record_offset = 0;
  // The block offset is 16 bits wide; reading on past 65535 bytes of a data
  // block is always past its end, and must not look like a fresh start.
  bool block_offset_wrapped = false;
  // Set by the first read that found no byte: whether the byte it looked
  // for lay inside the data block, that is, whether the file is shorter
  // than its length field says.
  bool end_met = false;
  bool ended_inside_block = false;
  const cell_consumer* consumer = nullptr;  // see use_cell_consumer
};

// Where read_records hands each cell: the consumer put in place before it
// (mode 1's CSV writer, the batch program's other outputs and warnings).
// Each cell comes with the row, column, type letter and value of its
// record; the consumer's failures end the program.
//
// A stop of the reader before the end of the data block also goes to the
// consumer, which closes its output (keeping the cells taken so far) and
// ends the run: reader_stop::file_end, the file ends right after its data
// block (nothing is wrong, exit code 0); cut_short, the file ends inside its
// data block; bad_column and bad_row, a reference that names no cell.
enum class reader_stop { file_end, cut_short, bad_column, bad_row };
struct cell_consumer {
  void (*take_cell)(std::int32_t row, std::int32_t column, std::int32_t type, text value);
  void (*stop)(reader_stop why);  // does not return
};
// The consumer of the next read_records; nullptr: none (at the start).
void use_cell_consumer(const cell_consumer* consumer);
const cell_consumer* cell_consumer_in_use();
// The message of a stop (empty for file_end).
text reader_stop_message(reader_stop why);

// Hands the records from the first one (the worksheet file object stands
// there after the header scan) to the end of the data block to the consumer
// in place, which must be one. Bad references and a worksheet file that
// ends inside its data block go to its stop.
void read_records();

void read_reference();
void parse_column();
void parse_row();
void skip_field();
void read_type();
void read_value();

namespace msg {
inline constexpr auto bad_column = sjis("列の範囲の読み取りに失敗しましたので  中止します");
inline constexpr auto bad_row = sjis("行の範囲の読み取りに失敗しましたので  中止します");
inline constexpr auto worksheet_cut_short =
    sjis("ミドリスコープのファイルが途中で終わっています。");
}  // namespace msg
