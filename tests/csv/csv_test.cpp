// The CSV subsystem's start: after a conversion with the switches on and
// watchers in place, start_csv_state leaves nothing of it for the next
// conversion in the same process.
#include "csv/csv.h"

#include <gtest/gtest.h>

#include <string>

#include "csv/csv_format.h"
#include "csv/csv_reader.h"
#include "csv/csv_writer.h"
#include "services/files.h"
#include "services/program_files.h"
#include "support/conversion_test.h"
#include "support/file_bytes.h"
#include "support/texts.h"
#include "worksheet/header_scan.h"
#include "worksheet/worksheet.h"

namespace {

int values_watched = 0;
void watch_value(std::int32_t, std::int32_t) { ++values_watched; }
void watch_encoding(data_file_encoding) {}

class CsvState : public conversion_test {
 protected:
  // The switches and watchers these tests set stay with them: the tests
  // after them in the same process start as at the start of the process.
  void TearDown() override {
    start_csv_state();
    start_worksheet_state();
    conversion_test::TearDown();
  }

  // The check and the values of a data file, into the file CELLS.
  std::string convert(const std::string& data) {
    write_bytes_to("DATA.CSV", data);
    open_file(data_file, as_text("DATA.CSV"));
    create_file(new_worksheet, as_text("CELLS"));
    EXPECT_FALSE(file_error());
    reset_cell_position();
    check_data_file();
    reset_cell_position();
    read_data_file();
    close_file(new_worksheet);
    close_file(data_file);
    return read_bytes_of("CELLS");
  }
};

TEST_F(CsvState, StartsAfresh) {
  start_worksheet_state();
  start_csv_state();
  const std::string plain = convert("a,\"b,c\"\r\n" + std::string(100, 'x') + "\r\n");
  EXPECT_EQ(values_watched, 0);

  // Quoting on, the watchers in place: the cut value is watched.
  csv.format.rfc4180 = true;
  csv.reader.value_watcher = watch_value;
  csv.reader.encoding_watcher = watch_encoding;
  start_worksheet_state();
  const std::string switched = convert("a,\"b,c\"\r\n" + std::string(100, 'x') + "\r\n");
  EXPECT_NE(switched, plain);
  EXPECT_EQ(values_watched, 1);
  EXPECT_TRUE(csv.reader.value_cut);
  EXPECT_GT(csv.reader.bytes_read, 0u);

  csv.format.utf8 = true;
  start_csv_state();
  EXPECT_FALSE(csv.format.utf8);
  EXPECT_FALSE(csv.format.rfc4180);
  EXPECT_EQ(csv.reader.value_watcher, nullptr);
  EXPECT_EQ(csv.reader.encoding_watcher, nullptr);
  EXPECT_EQ(csv.reader.bytes_read, 0u);
  EXPECT_FALSE(csv.reader.value_cut);

  // The next conversion is the first one again.
  values_watched = 0;
  start_worksheet_state();
  EXPECT_EQ(convert("a,\"b,c\"\r\n" + std::string(100, 'x') + "\r\n"), plain);
  EXPECT_EQ(values_watched, 0);
}

// The spreadsheet forms hold a worksheet's cells until the CSV file is
// closed: cells held by a conversion that never closed its file are not
// written into the next one.
TEST_F(CsvState, HeldCellsStayWithTheirConversion) {
  const auto write = [](const char* name, bool leave_held) {
    start_worksheet_state();
    start_csv_state();
    csv.format.rfc4180 = true;
    create_file(output_file, as_text(name));
    EXPECT_FALSE(file_error());
    reset_cell_position();
    if (leave_held) {
      hold_cell_csv(5, 5, as_text("left"));
      hold_cell_csv(1, 3, as_text("behind"));
      discard_file(output_file);
      close_file(output_file);
      return std::string();
    }
    hold_cell_csv(2, 1, as_text("b"));
    hold_cell_csv(1, 1, as_text("a"));
    close_csv_file();
    return read_bytes_of(name);
  };
  const std::string fresh = write("FRESH.CSV", false);
  EXPECT_EQ(fresh, "a\r\nb");
  write("LEFT.CSV", true);
  EXPECT_EQ(write("AFTER.CSV", false), fresh);
}

}  // namespace
