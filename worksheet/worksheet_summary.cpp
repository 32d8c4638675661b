/*
 * Tallies a worksheet's records by running the header scan, then the record reader with a cell
 * consumer of its own. Each record updates the shared summary and the place; a stop of the reader
 * becomes an exception that ends the reading, with the counts so far kept. The scan must come
 * first, as it leaves the file at the first record.
 */
#include "worksheet/worksheet_summary.h"

#include "worksheet/cell_writer.h"
#include "worksheet/header_scan.h"
#include "worksheet/worksheet.h"

namespace {

// This file's part of the worksheet state: the summary so far, and the
// place.
constexpr summary_state& counting = worksheet.summary;
constexpr worksheet_summary& summary = counting.so_far;

// The end of the records, thrown by the reader's stop up to
// summarize_worksheet.
struct records_ended {};

}  // namespace

namespace {

void count_cell(std::int32_t row, std::int32_t column, std::int32_t type, text) {
  ++summary.records;
  if (type == 'N')
    ++summary.numeric;
  else
    ++summary.text;
  if (row > summary.last_row) summary.last_row = row;
  if (column > summary.last_column) summary.last_column = column;
  if (worksheet.reader.cell_value_cut) ++summary.long_values;
  // The place starts at (1, 1), so a first record there would count as out of order without the
  // exemption. After (2, 3), a cell at (2, 3) or (1, 5) counts, one at (2, 4) does not.
  if (summary.records > 1 &&
      before_the_place(row, column, counting.place_row, counting.place_column))
    ++summary.out_of_order;
  if (row > counting.place_row) {
    counting.place_row = row;
    counting.place_column = 1;
  }
  if (column > counting.place_column) counting.place_column = column;
}

[[noreturn]] void note_stop(record_stop stop) {
  summary.stop = stop;
  summary.stop_offset = stop == record_stop::none ? 0 : worksheet.reader.record_offset;
  // The reader ends the process if its stop returns, so control has to leave by an exception.
  throw records_ended{};
}

[[noreturn]] void stop_counting(reader_stop why) {
  switch (why) {
    case reader_stop::file_end:
      note_stop(record_stop::none);
    case reader_stop::cut_short:
      note_stop(record_stop::cut_short);
    case reader_stop::bad_column:
      note_stop(record_stop::bad_column);
    case reader_stop::bad_row:
      break;
  }
  note_stop(record_stop::bad_row);
}

const cell_consumer counting_consumer = {count_cell, stop_counting};

}  // namespace

worksheet_summary summarize_worksheet() {
  summary = worksheet_summary{};
  find_length_field();
  skip_preamble();
  if (!worksheet_format_valid()) return summary;
  summary.is_worksheet = true;
  summary.data_block_bytes = worksheet.scan.data_block_length;
  summary.room_left = longest_data_block - worksheet.scan.data_block_length;
  counting.place_row = 1;
  counting.place_column = 1;
  reset_cell_position();
  const cell_consumer* const before = cell_consumer_in_use();
  use_cell_consumer(&counting_consumer);
  try {
    read_records();
  } catch (const records_ended&) {
  }
  use_cell_consumer(before);
  return summary;
}

int column_letters(std::int32_t column, char* out) {
  if (column <= 0) return 0;
  char reversed[8];
  int count = 0;
  while (column > 0 && count < 7) {
    // No letter stands for zero, hence the - 1: 28 gives B, then 27 / 26 = 1 gives A, reversed to
    // "AB".
    const std::int32_t digit = (column - 1) % 26;
    reversed[count++] = static_cast<char>('A' + digit);
    column = (column - 1) / 26;
  }
  for (int i = 0; i < count; ++i) out[i] = reversed[count - 1 - i];
  out[count] = '\0';
  return count;
}
