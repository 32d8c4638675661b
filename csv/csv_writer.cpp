#include "csv/csv_writer.h"

#include "csv/csv_format.h"
#include "services/console.h"
#include "services/files.h"
#include "services/program_files.h"
#include "services/sjis_literal.h"
#include "worksheet/header_scan.h"

namespace {

constexpr std::int32_t comma = 0x2C;
constexpr unsigned char quote = 0x22;
constexpr auto comma_echo = sjis(" , ");
constexpr auto value_end_echo = sjis(" ");

// A CSV file cut short is not a finished conversion.
void stop_on_write_failure() {
  if (!file_error()) return;
  set_message_subject(view_of(output_file_name));
  fatal_stop(last_error_message());
}

bool needs_quotes(text value) {
  for (int i = 0; i < value.length; ++i) {
    unsigned char b = value.bytes[i];
    if (b == comma || b == quote || b == 0x0D || b == 0x0A) return true;
  }
  return false;
}

// The value in double quotes, each of its quotes doubled.
text quoted(text value, unsigned char* out) {
  int length = 0;
  out[length++] = quote;
  for (int i = 0; i < value.length; ++i) {
    if (value.bytes[i] == quote) out[length++] = quote;
    out[length++] = value.bytes[i];
  }
  out[length++] = quote;
  return {out, length};
}

}  // namespace

void advance_row(std::int32_t row) {
  std::int32_t steps = row - row_counter;
  if (steps <= 0) return;
  for (std::int32_t i = 0; i < steps; ++i) {
    write_new_line(output_file);
    stop_on_write_failure();
    echo_new_line();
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
    echo_text(comma_echo);
  }
  column_counter = column;
}

void write_value(text value) {
  unsigned char converted[utf8_value_capacity];
  unsigned char quoted_value[2 * utf8_value_capacity + 2];
  text bytes = value;
  // The record reader's values are text variables; anything longer would
  // not fit the buffers and goes as it is.
  const bool fits = value.length <= text_capacity;
  if (csv_utf8 && fits) bytes = {converted, value_to_utf8(value, converted)};
  if (csv_rfc4180 && fits && needs_quotes(bytes)) bytes = quoted(bytes, quoted_value);
  write_text(output_file, bytes);
  stop_on_write_failure();
  echo_text(value);
  echo_text(value_end_echo);
}

void close_csv_file() {
  close_file(output_file);
  stop_on_write_failure();
}
