#include "worksheet/cell_writer.h"

#include <cstring>

#include "services/console.h"
#include "services/file_names.h"
#include "services/files.h"
#include "services/messages.h"
#include "services/program_files.h"
#include "worksheet/header_scan.h"

namespace {

constexpr std::int32_t tab = 0x09;
constexpr std::int32_t line_feed = 0x0A;
constexpr std::int32_t numeric_type = 0x4E;  // "N"
constexpr std::int32_t string_type = 0x53;   // "S"
constexpr int letters_in_alphabet = 26;

// "working.bak", as the working copy was opened.
text working_copy_name() { return {working_copy.name, working_copy.name_length}; }

// A failed write into the worksheet ends the conversion with the worksheet
// put back. The write error flags are looked at too, so that a failure met
// by a seek's write-out is not missed.
void stop_if_write_failed() {
  if (file_error()) restore_worksheet_and_stop(last_error_message());
  if (worksheet_file.state & file_state::write_error) restore_worksheet_and_stop(msg::write_failed);
  if (worksheet_file.state & file_state::disk_full) restore_worksheet_and_stop(msg::disk_full);
}

int reference_letters(std::int32_t column) { return column > letters_in_alphabet ? 2 : 1; }

int row_digits(std::int32_t row) {
  if (row >= 100) return 3;
  if (row >= 10) return 2;
  return 1;
}

}  // namespace

bool cell_fits(std::int32_t row, std::int32_t column) {
  return row >= 1 && row <= last_row && column >= 1 && column <= last_column;
}

bool numeric_value(text value) {
  for (int i = 0; i < value.length; ++i) {
    unsigned char b = value.bytes[i];
    if (!((b >= 0x30 && b <= 0x40) || b == 0x2E)) return false;
  }
  return true;
}

std::int32_t cell_record_size(std::int32_t row, std::int32_t column, text value) {
  if (!cell_fits(row, column) || is_empty(value)) return 0;
  // reference, TAB TAB, type letter, TAB, [value TAB], value, LF
  std::int32_t size = reference_letters(column) + row_digits(row) + 4 + value.length + 1;
  if (numeric_value(value)) size += value.length + 1;
  return size;
}

namespace {

// The record of a cell, put together in `out`; its size.
int record_of(std::int32_t row, std::int32_t column, text value, bool numeric, unsigned char* out) {
  int n = 0;
  if (column > letters_in_alphabet) {
    out[n++] = static_cast<unsigned char>(0x40 + (column - 1) / letters_in_alphabet);
    out[n++] = static_cast<unsigned char>(0x41 + (column - 1) % letters_in_alphabet);
  } else {
    out[n++] = static_cast<unsigned char>(0x40 + column);
  }
  const std::int32_t hundreds = (row / 100) % 10;
  const std::int32_t tens = (row / 10) % 10;
  if (hundreds > 0) out[n++] = static_cast<unsigned char>(0x30 + hundreds);
  if (tens > 0 || hundreds > 0) out[n++] = static_cast<unsigned char>(0x30 + tens);
  out[n++] = static_cast<unsigned char>(0x30 + row % 10);
  out[n++] = tab;
  out[n++] = tab;
  out[n++] = static_cast<unsigned char>(numeric ? numeric_type : string_type);
  out[n++] = tab;
  if (numeric) {
    std::memcpy(out + n, value.bytes, static_cast<std::size_t>(value.length));
    n += value.length;
    out[n++] = tab;
  }
  std::memcpy(out + n, value.bytes, static_cast<std::size_t>(value.length));
  n += value.length;
  out[n++] = line_feed;
  return n;
}

}  // namespace

void write_cell(std::int32_t row, std::int32_t column, text value) {
  if (!cell_fits(row, column) || is_empty(value)) return;

  // The whole record into the buffer where it fits without a write-out.
  const bool numeric = numeric_value(value);
  if (value.length <= text_capacity) {
    const int size = reference_letters(column) + row_digits(row) + 4 + value.length + 1 +
                     (numeric ? value.length + 1 : 0);
    if (unsigned char* place = output_space(worksheet_file, size)) {
      output_written(worksheet_file, record_of(row, column, value, numeric, place));
      stop_if_write_failed();
      return;
    }
  }

  if (column > letters_in_alphabet) {
    write_char(worksheet_file, 0x40 + (column - 1) / letters_in_alphabet);
    write_char(worksheet_file, 0x41 + (column - 1) % letters_in_alphabet);
  } else {
    write_char(worksheet_file, 0x40 + column);
  }

  std::int32_t hundreds = (row / 100) % 10;
  std::int32_t tens = (row / 10) % 10;
  std::int32_t units = row % 10;
  if (hundreds > 0) write_char(worksheet_file, 0x30 + hundreds);
  if (tens > 0 || hundreds > 0) write_char(worksheet_file, 0x30 + tens);
  write_char(worksheet_file, 0x30 + units);

  write_char(worksheet_file, tab);
  write_char(worksheet_file, tab);
  write_char(worksheet_file, numeric ? numeric_type : string_type);
  write_char(worksheet_file, tab);
  if (numeric) {
    write_text(worksheet_file, value);
    write_char(worksheet_file, tab);
  }
  write_text(worksheet_file, value);
  write_char(worksheet_file, line_feed);
  // A write-out refused on the way leaves its flag, and every later write
  // reports it again: one look at the end sees it.
  stop_if_write_failed();
}

void update_block_length() {
  end_file_here(worksheet_file);
  stop_if_write_failed();
  close_file(worksheet_file);
  stop_if_write_failed();
  reopen_file(worksheet_file);
  if (file_error()) restore_worksheet_and_stop(last_error_message());

  std::int32_t size = file_size(view_of(worksheet_file_name));
  if (file_error()) restore_worksheet_and_stop(last_error_message());
  // Only the low 16 bits are stored; the data is checked beforehand to fit.
  std::uint32_t new_length =
      (static_cast<std::uint32_t>(size) - static_cast<std::uint32_t>(length_field_position) - 2u) &
      0xFFFFu;

  seek_file(worksheet_file, length_field_position);
  write_char(worksheet_file, static_cast<std::int32_t>(new_length % 256));
  write_char(worksheet_file, static_cast<std::int32_t>(new_length / 256));
  stop_if_write_failed();
}

void append_tail() {
  seek_to_end(worksheet_file);
  stop_if_write_failed();

  const std::int32_t tail_start = length_field_position + data_block_length + 2;
  seek_file(working_copy, tail_start);
  std::int64_t copied = 0;
  for (;;) {
    const text in = buffered_input(working_copy);
    if (in.length == 0) break;
    write_text(worksheet_file, in);
    stop_if_write_failed();
    take_input(working_copy, in.length);
    copied += in.length;
  }

  // A read of the working copy that failed looks like its end: the tail
  // must have come over in full.
  std::int64_t copy_size = static_cast<std::uint32_t>(file_size(working_copy_name()));
  if (file_error()) restore_worksheet_and_stop(last_error_message());
  std::int64_t expected = copy_size > tail_start ? copy_size - tail_start : 0;
  if (copied != expected) restore_worksheet_and_stop(msg::read_failed);

  close_file(worksheet_file);
  stop_if_write_failed();
  echo_text(msg::finished);
}

void restore_worksheet_and_stop(text reason) {
  // The stops below are the last word: none of them may start another
  // restore.
  set_fatal_stop_action(nullptr);
  text_variable saved_reason;
  assign_text(saved_reason, reason);  // the copy below empties the last error message

  // The worksheet's own buffered output is of no use any more; the copy
  // replaces the whole file.
  close_file(worksheet_file);
  copy_file(working_copy_name(), view_of(worksheet_file_name));
  if (file_error()) {
    print_text(view_of(saved_reason));
    new_line();
    set_message_subject(view_of(worksheet_file_name));
    fatal_stop(msg::not_restored);
  }
  fatal_stop(view_of(saved_reason));
}
