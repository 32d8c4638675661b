#include "worksheet/cell_writer.h"

#include <array>
#include <cstring>

#include "services/console.h"
#include "services/file_names.h"
#include "services/files.h"
#include "services/messages.h"
#include "services/program_files.h"
#include "worksheet/header_scan.h"
#include "worksheet/worksheet.h"

namespace {

// The scan's part of the worksheet state, and this file's.
constexpr header_scan_state& scan = worksheet.scan;
constexpr cell_writer_state& writer = worksheet.writer;

constexpr std::int32_t tab = 0x09;
constexpr std::int32_t line_feed = 0x0A;
constexpr std::int32_t numeric_type = 0x4E;  // "N"
constexpr std::int32_t string_type = 0x53;   // "S"
constexpr int letters_in_alphabet = 26;

// A failed write into the new worksheet ends the conversion; the end of the
// process drops the new file. The write error flags are looked at too, so
// that a failure met by a seek's write-out is not missed.
void stop_if_write_failed() {
  if (file_error()) fatal_stop(last_error_message());
  if (new_worksheet.state & file_state::write_error) fatal_stop(msg::write_failed);
  if (new_worksheet.state & file_state::disk_full) fatal_stop(msg::disk_full);
}

// Copies the worksheet file's bytes from `from` to its end, or `count` of
// them (count < 0: to the end); the number of bytes copied.
std::int64_t copy_from_worksheet(std::int32_t from, std::int64_t count) {
  seek_file(worksheet_file, from);
  std::int64_t copied = 0;
  while (count < 0 || copied < count) {
    text in = buffered_input(worksheet_file);
    if (in.length == 0) break;
    if (count >= 0 && in.length > count - copied) in.length = static_cast<int>(count - copied);
    write_text(new_worksheet, in);
    stop_if_write_failed();
    take_input(worksheet_file, in.length);
    copied += in.length;
  }
  return copied;
}

int row_digits(std::int32_t row) {
  if (row >= 100) return 3;
  if (row >= 10) return 2;
  return 1;
}

}  // namespace

bool cell_fits(std::int32_t row, std::int32_t column) {
  return row >= 1 && row <= last_row && column >= 1 && column <= last_column;
}

namespace {

// The bytes of a numeric value: the digits, ":;<=>?@" and ".".
constexpr auto numeric_bytes = [] {
  std::array<bool, 256> numeric{};
  for (int b = 0x30; b <= 0x40; ++b) numeric[static_cast<std::size_t>(b)] = true;
  numeric[0x2E] = true;
  return numeric;
}();

}  // namespace

// reference, TAB TAB, type letter, TAB, [value TAB], value, LF
std::int32_t record_size(std::int32_t row, std::int32_t column, text value, bool numeric) {
  // One letter and one digit at least, the three TABs, the type, the LF.
  const int reference = 2 + (column > letters_in_alphabet) + (row >= 10) + (row >= 100);
  return reference + 5 + value.length + (numeric ? value.length + 1 : 0);
}

namespace {

constexpr std::uint64_t each_byte = 0x0101010101010101ull;

// Whether all eight bytes of w are bytes of a numeric value (numeric_bytes),
// all at once.
constexpr bool numeric_word(std::uint64_t w) {
  constexpr std::uint64_t low7 = each_byte * 0x7F;
  constexpr std::uint64_t high = each_byte * 0x80;
  // A "." counts as a digit: 0x80 in each byte that is one, then "0" there.
  const std::uint64_t d = w ^ (each_byte * 0x2E);
  const std::uint64_t dots = ~(((d & low7) + low7) | d | low7) & high;
  w += (dots >> 7) * 2;
  // 0x80 in each byte above 0x40 (or 0x80 and up), and in each from 0x30.
  const std::uint64_t above = (((w & low7) + each_byte * (0x7F - 0x40)) | w) & high;
  const std::uint64_t from_digits = ((w & low7) + each_byte * (0x80 - 0x30)) & high;
  return (above | (from_digits ^ high)) == 0;
}

static_assert(
    [] {
      for (int b = 0; b < 256; ++b)
        if (numeric_word(each_byte * 0x30 - 0x30 + static_cast<std::uint64_t>(b)) !=
            numeric_bytes[static_cast<std::size_t>(b)])
          return false;
      return true;
    }(),
    "numeric_word tells each byte as numeric_bytes does");

}  // namespace

bool numeric_value(text value) {
  const unsigned char* p = value.bytes;
  const int n = value.length;
  // Most text values tell at their first byte.
  if (n == 0) return true;
  if (!numeric_bytes[p[0]]) return false;
  if (n < 4) {
    for (int i = 1; i < n; ++i)
      if (!numeric_bytes[p[i]]) return false;
    return true;
  }
  std::uint64_t w;
  if (n < 8) {
    // The first four bytes and the last four, which overlap.
    std::uint32_t first;
    std::uint32_t last;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, p + n - 4, 4);
    w = first | static_cast<std::uint64_t>(last) << 32;
  } else {
    for (int i = 0; i + 8 < n; i += 8) {
      std::memcpy(&w, p + i, 8);
      if (!numeric_word(w)) return false;
    }
    std::memcpy(&w, p + n - 8, 8);
  }
  return numeric_word(w);
}

std::int32_t cell_record_size(std::int32_t row, std::int32_t column, text value) {
  if (!cell_fits(row, column) || is_empty(value)) return 0;
  return record_size(row, column, value, numeric_value(value));
}

void copy_worksheet_head() {
  writer.written_record_bytes = 0;
  const std::int32_t write_start = scan.scan_position + scan.block_offset;
  // A failed read ends the copy like the end of the file: the head must
  // have come over in full.
  if (copy_from_worksheet(0, write_start) != write_start) fatal_stop(msg::read_failed);
}

namespace {

// The most a record takes: two letters, three digits, TAB TAB, the type,
// TAB, the value twice with a TAB between, LF.
constexpr int record_capacity = 2 + 3 + 4 + 2 * text_capacity + 2;

// Each row's digits and the TAB after them (4 bytes, the rest zeros).
constexpr auto row_forms = [] {
  std::array<std::array<unsigned char, 4>, last_row + 1> forms{};
  for (int row = 1; row <= last_row; ++row) {
    std::size_t n = 0;
    if (row >= 100)
      forms[static_cast<std::size_t>(row)][n++] = static_cast<unsigned char>(0x30 + row / 100);
    if (row >= 10)
      forms[static_cast<std::size_t>(row)][n++] =
          static_cast<unsigned char>(0x30 + (row / 10) % 10);
    forms[static_cast<std::size_t>(row)][n++] = static_cast<unsigned char>(0x30 + row % 10);
    forms[static_cast<std::size_t>(row)][n++] = tab;
  }
  return forms;
}();

// The record of a cell, put together in `out`; its size.
int record_of(std::int32_t row, std::int32_t column, text value, bool numeric, unsigned char* out) {
  int n = 0;
  if (column > letters_in_alphabet) {
    out[n++] = static_cast<unsigned char>(0x40 + (column - 1) / letters_in_alphabet);
    out[n++] = static_cast<unsigned char>(0x41 + (column - 1) % letters_in_alphabet);
  } else {
    out[n++] = static_cast<unsigned char>(0x40 + column);
  }
  // The row's digits and the TAB after them, as one word: four bytes,
  // within the smallest record's eight.
  std::memcpy(out + n, row_forms[static_cast<std::size_t>(row)].data(), 4);
  n += row_digits(row) + 1;
  out[n++] = tab;
  out[n++] = static_cast<unsigned char>(numeric ? numeric_type : string_type);
  out[n++] = tab;
  if (numeric) {
    copy_short(out + n, value.bytes, value.length);
    n += value.length;
    out[n++] = tab;
  }
  copy_short(out + n, value.bytes, value.length);
  n += value.length;
  out[n++] = line_feed;
  return n;
}

}  // namespace

std::int32_t write_cell(std::int32_t row, std::int32_t column, text value) {
  return write_cell_of_kind(row, column, value, numeric_value(value));
}

std::int32_t write_cell_of_kind(std::int32_t row, std::int32_t column, text value, bool numeric) {
  if (!cell_fits(row, column) || is_empty(value)) return 0;
  // Values are at most 80 bytes: the readers cut or refuse longer ones.
  if (value.length > text_capacity) value.length = text_capacity;
  const std::int32_t size = record_size(row, column, value, numeric);
  writer.written_record_bytes += size;
  // The whole record into the buffer where it fits without a write-out
  // (nothing can fail then), else through the writes that may write out.
  unsigned char record[record_capacity];
  unsigned char* const place = output_space(new_worksheet, size);
  const int made = record_of(row, column, value, numeric, place ? place : record);
  if (place) {
    output_written(new_worksheet, made);
    return size;
  }
  write_text(new_worksheet, {record, made});
  // A write-out refused on the way leaves its flag: one look at the end
  // sees it.
  stop_if_write_failed();
  return size;
}

void update_block_length() {
  end_file_here(new_worksheet);
  stop_if_write_failed();
  const std::int64_t size = size_of_open_file(new_worksheet);
  stop_if_write_failed();
  // Only the low 16 bits are stored; the data is checked beforehand to fit.
  const std::uint32_t new_length =
      static_cast<std::uint32_t>((static_cast<std::uint64_t>(size) -
                                  static_cast<std::uint64_t>(scan.length_field_position) - 2u) &
                                 0xFFFFu);

  seek_file(new_worksheet, scan.length_field_position);
  write_char(new_worksheet, static_cast<std::int32_t>(new_length % 256));
  write_char(new_worksheet, static_cast<std::int32_t>(new_length / 256));
  stop_if_write_failed();
}

void append_tail() {
  seek_to_end(new_worksheet);
  stop_if_write_failed();

  const std::int32_t tail_start = scan.length_field_position + scan.data_block_length + 2;
  std::int64_t copied = copy_from_worksheet(tail_start, -1);

  // A read of the worksheet that failed looks like its end: the tail must
  // have come over in full.
  std::int64_t sheet_size = static_cast<std::uint32_t>(size_of_open_file(worksheet_file));
  if (file_error()) fatal_stop(last_error_message());
  std::int64_t expected = sheet_size > tail_start ? sheet_size - tail_start : 0;
  if (copied != expected) fatal_stop(msg::read_failed);
}

void replace_worksheet() {
  close_file(new_worksheet);
  stop_if_write_failed();
  echo_text(msg::finished);
}
