// What a worksheet file holds, found by the header scan and the record
// reader without converting anything: the data block, the cell records,
// the rows and columns they use, what a conversion would cut or glue, and
// where mode 1 would stop.
#pragma once

#include <cstdint>

#include "worksheet/record_reader.h"

// Where mode 1 would stop early: a reference whose column or row cannot be
// read, or a worksheet file that ends inside its data block; none for a
// file that ends right after its data block, in the middle of the bytes
// after the last record.
enum class record_stop { none, bad_column, bad_row, cut_short };

struct worksheet_summary {
  bool is_worksheet = false;  // the header scan found its data block
  std::int32_t data_block_bytes = 0;
  std::int32_t room_left = 0;  // bytes the data block may still grow by
  std::int32_t records = 0;    // cell records read
  std::int32_t numeric = 0;    // of type "N"
  std::int32_t text = 0;       // any other type ("S")
  std::int32_t last_row = 0;   // the largest row and column of a record (0: none)
  std::int32_t last_column = 0;
  std::int32_t long_values = 0;          // values of more than 80 bytes, cut by a conversion
  std::int32_t out_of_order = 0;         // records before the place of the one before them
  record_stop stop = record_stop::none;  // where mode 1 would stop
  std::int32_t stop_offset = 0;          // the file offset of that record
};

// What summarize_worksheet keeps while it reads (worksheet.summary).
struct summary_state {
  worksheet_summary so_far;
  // Where the place of the next cell is, as the CSV writer would have it.
  std::int32_t place_row = 1;
  std::int32_t place_column = 1;
};

// Looks at the worksheet file object, which must be open; its position
// afterwards is anywhere. The record reader's cell consumer and stop action
// are its own during the call; afterwards the consumer is the one in place
// before it.
worksheet_summary summarize_worksheet();

// The letters of a column (1: "A", 27: "AA"), in out (room for 8); the
// count.
int column_letters(std::int32_t column, char* out);
