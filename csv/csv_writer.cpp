#include "csv/csv_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "csv/csv.h"
#include "csv/csv_format.h"
#include "services/console.h"
#include "services/files.h"
#include "services/process.h"
#include "services/program_files.h"
#include "services/sjis_literal.h"
#include "worksheet/header_scan.h"
#include "worksheet/worksheet.h"

namespace {

// This file's part of the CSV state.
constexpr csv_writer_state& writer = csv.writer;
constexpr held_cells& held = writer.held;

constexpr std::int32_t comma = 0x2C;
constexpr unsigned char quote = 0x22;
constexpr auto value_end_echo = sjis(" ");

// Runs of line ends and of comma echoes (" , " each), written at once.
constexpr int line_end_run = 64;
constexpr int comma_echo_run = 64;
constexpr auto line_ends = [] {
  std::array<unsigned char, 2 * line_end_run> bytes{};
  for (std::size_t i = 0; i < line_end_run; ++i) {
    bytes[2 * i] = 0x0D;
    bytes[2 * i + 1] = 0x0A;
  }
  return bytes;
}();
constexpr auto comma_echoes = [] {
  std::array<unsigned char, 3 * comma_echo_run> bytes{};
  for (std::size_t i = 0; i < comma_echo_run; ++i) {
    bytes[3 * i] = ' ';
    bytes[3 * i + 1] = ',';
    bytes[3 * i + 2] = ' ';
  }
  return bytes;
}();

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

void start_csv_file() {
  static constexpr unsigned char mark[] = {0xEF, 0xBB, 0xBF};
  writer.cell_written = false;
  if (!csv.format.byte_order_mark) return;
  write_text(output_file, {mark, 3});
  stop_on_write_failure();
}

// Line ends and commas go out as many at a time as the output buffer takes
// without a write-out, so that a failed write-out stops the conversion
// after the same line end or comma, with the same echo, as one at a time.

void advance_row(std::int32_t row) {
  std::int32_t steps = row - worksheet.scan.row_counter;
  if (steps <= 0) return;
  while (steps > 0) {
    std::int32_t n = output_room(output_file) / (csv.format.lf ? 1 : 2);
    if (n > line_end_run) n = line_end_run;
    if (n > steps) n = steps;
    if (csv.format.lf) {
      // At least one: with a full buffer the line end writes it out first.
      if (n < 1) n = 1;
      write_repeated(output_file, 0x0A, n);
    } else if (n == 0) {
      write_new_line(output_file);  // the pair may straddle a write-out
      n = 1;
    } else {
      write_text(output_file, {line_ends.data(), 2 * n});
    }
    stop_on_write_failure();
    for (std::int32_t i = 0; i < n; ++i) echo_new_line();
    steps -= n;
  }
  worksheet.scan.row_counter = row;
  worksheet.scan.column_counter = 1;
}

void advance_column(std::int32_t column) {
  std::int32_t steps = column - worksheet.scan.column_counter;
  if (steps <= 0) return;
  while (steps > 0) {
    // At least one: with a full buffer the comma writes it out first.
    std::int32_t n = output_room(output_file);
    if (n < 1) n = 1;
    if (n > comma_echo_run) n = comma_echo_run;
    if (n > steps) n = steps;
    write_repeated(output_file, static_cast<unsigned char>(comma), n);
    stop_on_write_failure();
    echo_text({comma_echoes.data(), 3 * n});
    steps -= n;
  }
  worksheet.scan.column_counter = column;
}

namespace {

// The bytes a value takes in the CSV file.
struct csv_bytes {
  unsigned char converted[utf8_value_capacity];
  unsigned char quoted_value[2 * utf8_value_capacity + 2];
  text bytes;
};

void make_csv_bytes(text value, csv_bytes& out) {
  out.bytes = value;
  // The record reader's values are text variables; anything longer would
  // not fit the buffers and goes as it is.
  const bool fits = value.length <= text_capacity;
  if (csv.format.utf8 && fits) out.bytes = {out.converted, value_to_utf8(value, out.converted)};
  if (csv.format.rfc4180 && fits && needs_quotes(out.bytes))
    out.bytes = quoted(out.bytes, out.quoted_value);
}

void echo_value(text value) {
  echo_text(value);
  echo_text(value_end_echo);
}

}  // namespace

void write_value(text value) {
  csv_bytes out;
  make_csv_bytes(value, out);
  write_text(output_file, out.bytes);
  stop_on_write_failure();
  echo_value(value);
}

namespace {

// write_cell_csv of a value whose bytes in the CSV file are `bytes`, in one
// piece where the output buffer takes it without a write-out: nothing can
// fail then, and the bytes and the echo are the same as one step at a
// time. False, with nothing done, otherwise. A line end is CR LF, or LF
// alone (line_end_bytes 1).
template <int line_end_bytes = 2>
bool write_cell_in_place(std::int32_t row, std::int32_t column, text value, text bytes) {
  const std::int32_t line_ends_before =
      row > worksheet.scan.row_counter ? row - worksheet.scan.row_counter : 0;
  const std::int32_t from_column = line_ends_before > 0 ? 1 : worksheet.scan.column_counter;
  const std::int32_t commas_before = column > from_column ? column - from_column : 0;
  if (line_ends_before > line_end_run || commas_before > comma_echo_run) return false;
  unsigned char* place =
      output_space(output_file, line_end_bytes * line_ends_before + commas_before + bytes.length);
  if (!place) return false;
  // Mostly one line end or one comma, or none.
  unsigned char* const first = place;
  if constexpr (line_end_bytes == 1) {
    if (line_ends_before > 0) std::memset(place, 0x0A, static_cast<std::size_t>(line_ends_before));
  } else if (line_ends_before == 1) {
    place[0] = 0x0D;
    place[1] = 0x0A;
  } else if (line_ends_before > 1) {
    std::memcpy(place, line_ends.data(), static_cast<std::size_t>(2 * line_ends_before));
  }
  place += line_end_bytes * line_ends_before;
  if (commas_before == 1)
    place[0] = static_cast<unsigned char>(comma);
  else if (commas_before > 1)
    std::memset(place, comma, static_cast<std::size_t>(commas_before));
  place += commas_before;
  copy_short(place, bytes.bytes, bytes.length);
  output_written(output_file, static_cast<int>(place - first) + bytes.length);
  if (line_ends_before > 0) {
    worksheet.scan.row_counter = row;
    worksheet.scan.column_counter = 1;
  }
  if (commas_before > 0) worksheet.scan.column_counter = column;
  if (progress_echo_on()) {
    for (std::int32_t i = 0; i < line_ends_before; ++i) echo_new_line();
    if (commas_before > 0) echo_text({comma_echoes.data(), 3 * commas_before});
    echo_value(value);
  }
  return true;
}

// Near a write-out, or a long way to go: one step at a time.
void write_cell_by_steps(std::int32_t row, std::int32_t column, text value) {
  advance_row(row);
  advance_column(column);
  write_value(value);
}

// write_cell_csv of a value that is converted or quoted on its way, or
// whose line ends are LF.
[[gnu::noinline]] void write_made_cell(std::int32_t row, std::int32_t column, text value) {
  csv_bytes out;
  make_csv_bytes(value, out);
  writer.cell_written = true;
  const bool in_place = csv.format.lf ? write_cell_in_place<1>(row, column, value, out.bytes)
                                      : write_cell_in_place(row, column, value, out.bytes);
  if (!in_place) write_cell_by_steps(row, column, value);
}

// With csv.format.lf the last line ends too, as every line does.
void end_last_line() {
  if (!csv.format.lf || !writer.cell_written || !file_is_open(output_file)) return;
  writer.cell_written = false;
  write_repeated(output_file, 0x0A, 1);
}

}  // namespace

void write_cell_csv(std::int32_t row, std::int32_t column, text value) {
  if (csv.format.utf8 || csv.format.rfc4180 || csv.format.lf)
    write_made_cell(row, column, value);
  else if (!write_cell_in_place(row, column, value, value))
    write_cell_by_steps(row, column, value);
}

namespace {

// Writes the held cells in their places and forgets them.
void write_held_cells() {
  if (held.cells.empty()) return;
  std::vector<held_cells::cell>& cells = held.cells;
  held.places.sort(cells);
  for (const auto& c : cells) {
    const text value = {held.bytes.data() + c.offset, static_cast<int>(c.length)};
    write_cell_csv(c.row, c.column, value);
    if (writer.held_cell_watcher) writer.held_cell_watcher(c.row, c.column, value);
  }
  cells.clear();
  held.bytes.clear();
  held.places.clear();
}

}  // namespace

held_cell hold_cell_csv(std::int32_t row, std::int32_t column, text value) {
  if (row < 1 || column < 1) return held_cell::no_place;
  if (held.cells.capacity() == 0) {
    held.cells.reserve(4096);
    held.bytes.reserve(65536);
  }
  const held_cells::cell c = {row, column, static_cast<std::uint32_t>(held.bytes.size()),
                              static_cast<std::uint32_t>(value.length)};
  held.bytes.insert(held.bytes.end(), value.bytes, value.bytes + value.length);
  std::size_t index = 0;
  switch (held.places.take(held.cells, row, column, &index)) {
    case cell_places::place::given_twice:
      held.cells[index] = c;
      return held_cell::given_twice;
    case cell_places::place::out_of_order:
      held.cells.push_back(c);
      return held_cell::out_of_order;
    case cell_places::place::in_place:
      break;
  }
  held.cells.push_back(c);
  return held_cell::in_place;
}

void close_csv_file() {
  write_held_cells();
  end_last_line();
  stop_on_write_failure();
  close_file(output_file);
  stop_on_write_failure();
}

// The CSV file keeps what was converted when the reader stops.
void stop_csv_conversion(reader_stop why) {
  if (why == reader_stop::file_end) {
    // The file ends right after its data block: the bytes looked for were
    // never part of the conversion.
    close_csv_file();
    close_all_files();
    end_process();
  }
  write_held_cells();
  const message_value stop = message_about_subject(reader_stop_message(why));
  if (why != reader_stop::cut_short) print_message(stop);
  end_last_line();
  close_file(output_file);
  if (file_error()) {
    // A CSV file that cannot be written out in full is the worse news.
    if (why == reader_stop::cut_short) print_message(stop);
    new_line();
    set_message_subject(view_of(output_file_name));
    fatal_stop(last_error_message());
  }
  // The files are closed first, as at the other stops: nothing is left
  // open for the end to tell about.
  close_all_files();
  if (why == reader_stop::cut_short) fatal_stop(stop);
  set_exit_code(1);
  end_process();
}

void write_cell_to_csv(std::int32_t row, std::int32_t column, std::int32_t, text value) {
  if (csv.format.rfc4180)
    hold_cell_csv(row, column, value);
  else
    write_cell_csv(row, column, value);
}

const cell_consumer csv_cell_consumer = {write_cell_to_csv, stop_csv_conversion};
