// The worksheet subsystem's start: after a conversion's reads and writes,
// start_worksheet_state leaves nothing of them for the next conversion in
// the same process.
#include "worksheet/worksheet.h"

#include <gtest/gtest.h>

#include <string>

#include "services/files.h"
#include "services/program_files.h"
#include "support/conversion_test.h"
#include "support/texts.h"
#include "support/worksheet_builder.h"
#include "worksheet/cell_writer.h"
#include "worksheet/header_scan.h"
#include "worksheet/record_reader.h"
#include "worksheet/worksheet_summary.h"

namespace wb = worksheet_builder;

namespace {

class WorksheetState : public conversion_test {};

// Uses EXPECT rather than ASSERT, so one run names every field that was left over and not just the
// first.
void expect_at_start() {
  EXPECT_EQ(worksheet.scan.scan_position, 0);
  EXPECT_EQ(worksheet.scan.length_field_position, 0);
  EXPECT_EQ(worksheet.scan.data_block_length, 0);
  EXPECT_EQ(worksheet.scan.block_offset, 0);
  EXPECT_EQ(worksheet.scan.row_counter, 0);
  EXPECT_EQ(worksheet.scan.column_counter, 0);
  EXPECT_FALSE(worksheet_format_valid());
  EXPECT_EQ(worksheet.reader.cell_column, 0);
  EXPECT_EQ(worksheet.reader.cell_row, 0);
  EXPECT_EQ(worksheet.reader.type_letter, 0);
  EXPECT_EQ(worksheet.reader.cell_value.length, 0);
  for (unsigned char b : worksheet.reader.reference_bytes) EXPECT_EQ(b, 0);
  EXPECT_FALSE(worksheet.reader.cell_value_cut);
  EXPECT_EQ(worksheet.reader.record_offset, 0);
  EXPECT_EQ(cell_consumer_in_use(), nullptr);
  EXPECT_EQ(worksheet.writer.written_record_bytes, 0);
}

int cells_seen = 0;
void count_cell(std::int32_t, std::int32_t, std::int32_t, text) { ++cells_seen; }
[[noreturn]] void no_stop(reader_stop) { std::abort(); }
const cell_consumer counting = {count_cell, no_stop};

TEST_F(WorksheetState, StartsAfresh) {
  // The fixture adds nothing to its base, so the test itself makes the first call and checks it
  // before there is anything to clear.
  start_worksheet_state();
  expect_at_start();

  // A worksheet read to its end, its last value cut, and cells written.
  wb::worksheet w;
  // The value of 90 bytes is put last because cell_value_cut tells of the value read last; a short
  // value after it would leave the flag false.
  w.records = wb::string_record("B2", "x") + wb::string_record("C3", std::string(90, 'v'));
  wb::write_worksheet("SHEET.DAT", w);
  open_file(worksheet_file, as_text("SHEET.DAT"));
  ASSERT_FALSE(file_error());
  // The order matters: the length field is found, the preamble behind it skipped, and only then do
  // the records follow. The consumer has to be in place before read_records, which hands it the
  // cells.
  find_length_field();
  skip_preamble();
  ASSERT_TRUE(worksheet_format_valid());
  reset_cell_position();
  use_cell_consumer(&counting);
  read_records();
  EXPECT_EQ(cells_seen, 2);
  EXPECT_TRUE(worksheet.reader.cell_value_cut);
  create_file(new_worksheet, as_text("NEW.DAT"));
  ASSERT_FALSE(file_error());
  write_cell(1, 1, as_text("y"));
  // Makes sure that the writer's count has left 0, as the check after the restart would otherwise
  // prove nothing.
  EXPECT_GT(worksheet.writer.written_record_bytes, 0);
  close_file(new_worksheet);
  close_file(worksheet_file);

  start_worksheet_state();
  expect_at_start();

  // The summary too starts from nothing: the same file is summed up alone.
  open_file(worksheet_file, as_text("SHEET.DAT"));
  const worksheet_summary first = summarize_worksheet();
  close_file(worksheet_file);
  start_worksheet_state();
  open_file(worksheet_file, as_text("SHEET.DAT"));
  const worksheet_summary second = summarize_worksheet();
  close_file(worksheet_file);
  EXPECT_EQ(first.records, 2);
  // Counts carried over from the first summary would make this 4, and the long values below 2.
  EXPECT_EQ(second.records, 2);
  EXPECT_EQ(second.long_values, 1);
  EXPECT_EQ(second.out_of_order, 0);
}

}  // namespace
