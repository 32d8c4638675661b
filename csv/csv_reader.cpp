#include "csv/csv_reader.h"

#include <cstdint>
#include <limits>

#include "services/console.h"
#include "services/files.h"
#include "services/program_files.h"
#include "services/sjis_literal.h"
#include "worksheet/cell_writer.h"
#include "worksheet/header_scan.h"

std::uint32_t data_bytes_read = 0;

namespace {

constexpr unsigned char comma = 0x2C;
constexpr unsigned char carriage_return = 0x0D;
constexpr unsigned char line_feed = 0x0A;
constexpr unsigned char end_of_file_mark = 0x1A;
constexpr auto value_end_echo = sjis(" : ");

enum class pass { write, check };

// The counters stop at their largest value: a data file of billions of
// empty fields must not overflow them (a value there is refused anyway).
void step(std::int32_t& counter) {
  if (counter < std::numeric_limits<std::int32_t>::max()) ++counter;
}

// The value of a field: without the CR of the line end when it was kept,
// and without lone LFs.
void take_value(const text_variable& field, bool drop_last, text_variable& value) {
  int length = drop_last ? field.length - 1 : field.length;
  value.length = 0;
  for (int i = 0; i < length; ++i) {
    if (field.bytes[i] != line_feed) value.bytes[value.length++] = field.bytes[i];
  }
}

// Hands one value on: measured in the check pass (false when it is out of
// reach), written and shown in the write pass.
bool deliver(pass mode, const text_variable& value, data_file_check& result) {
  if (is_empty(view_of(value))) return true;
  if (mode == pass::check) {
    if (row_counter > last_row) {
      result.fault = data_file_fault::row_too_large;
      return false;
    }
    if (column_counter > last_column) {
      result.fault = data_file_fault::column_too_large;
      return false;
    }
    result.record_bytes += cell_record_size(row_counter, column_counter, view_of(value));
  } else {
    write_cell(row_counter, column_counter, view_of(value));
    print_text(view_of(value));
    print_text(value_end_echo);
  }
  return true;
}

// Reads the data file to its end. In the check pass every value is measured
// instead of written, and the first one out of reach ends the pass.
data_file_check read_fields(pass mode) {
  data_file_check result;
  text_variable field;
  text_variable value;
  unsigned char byte = 0;
  bool have_previous = false;
  unsigned char previous = 0;
  bool previous_kept = false;  // the previous byte went into the field
  data_bytes_read = 0;

  for (;;) {
    read_bytes(data_file, &byte, 1);
    if (end_of_file()) {
      // The last line of a file without a final line end (as mode 1 writes
      // its CSV files) still holds a value; a DOS end-of-file mark is not one.
      while (field.length > 0 && field.bytes[field.length - 1] == end_of_file_mark) --field.length;
      take_value(field, false, value);
      deliver(mode, value, result);
      return result;
    }
    ++data_bytes_read;

    const bool line_end = byte == line_feed && have_previous && previous == carriage_return;
    const bool previous_was_kept = previous_kept;
    have_previous = true;
    previous = byte;

    if (byte != comma && !line_end) {
      previous_kept = field.length < text_capacity;
      if (previous_kept) field.bytes[field.length++] = byte;
      continue;
    }
    previous_kept = false;

    // A CR that came as the 81st byte or later was never kept.
    take_value(field, line_end && previous_was_kept, value);
    if (!deliver(mode, value, result)) return result;
    clear_text(field);

    if (line_end) {
      step(row_counter);
      column_counter = 1;
      if (mode == pass::write) new_line();
    } else {
      step(column_counter);
    }
  }
}

}  // namespace

void read_data_file() { read_fields(pass::write); }

data_file_check check_data_file() { return read_fields(pass::check); }
