#include "csv/csv_writer.h"

#include "services/console.h"
#include "services/files.h"
#include "services/program_files.h"
#include "services/sjis_literal.h"
#include "worksheet/header_scan.h"

namespace {

constexpr std::int32_t comma = 0x2C;
constexpr auto comma_echo = sjis(" , ");
constexpr auto value_end_echo = sjis(" ");

// A CSV file cut short is not a finished conversion.
void stop_on_write_failure() {
  if (file_error()) fatal_stop(last_error_message());
}

}  // namespace

void advance_row(std::int32_t row) {
  std::int32_t steps = row - row_counter;
  if (steps <= 0) return;
  for (std::int32_t i = 0; i < steps; ++i) {
    write_new_line(output_file);
    stop_on_write_failure();
    new_line();
  }
  row_counter = row;
  column_counter = 1;
}

void advance_column(std::int32_t column) {
  std::int32_t steps = column - column_counter;
  if (steps <= 0) return;
  for (std::int32_t i = 0; i < steps; ++i) {
    write_char(output_file, comma);
    stop_on_write_failure();
    print_text(comma_echo);
  }
  column_counter = column;
}

void write_value(text value) {
  write_text(output_file, value);
  stop_on_write_failure();
  print_text(value);
  print_text(value_end_echo);
}

void close_csv_file() {
  close_file(output_file);
  stop_on_write_failure();
}
