#include "worksheet/record_reader.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "services/console.h"
#include "services/files.h"
#include "services/process.h"
#include "services/program_files.h"
#include "worksheet/header_scan.h"
#include "worksheet/worksheet.h"

namespace {

// This file's part of the worksheet state, and the scan's.
constexpr record_reader_state& reader = worksheet.reader;
constexpr header_scan_state& scan = worksheet.scan;

constexpr unsigned char tab = 0x09;
constexpr unsigned char line_feed = 0x0A;
constexpr std::int32_t numeric_type = 'N';
constexpr unsigned char first_letter_byte = 0x40;  // bytes from here up are column letters
constexpr int letter_bytes = 5;                    // letters are looked for in bytes 1 to 5
constexpr unsigned char lowest_digit = 0x2A;       // row digits: 0x2A to 0x40
constexpr unsigned char highest_digit = 0x40;
constexpr int max_digits = 3;
constexpr int letter_base = 64;  // "A" is 1
constexpr int digit_base = 48;   // "0" is 0

void count_block_byte() {
  if (scan.block_offset == 0xFFFF) reader.block_offset_wrapped = true;
  ++scan.block_offset;
}

// count_block_byte, n times (n is at most a buffer's size).
void count_block_bytes(int n) {
  const unsigned total = scan.block_offset + static_cast<unsigned>(n);
  if (total > 0xFFFF) reader.block_offset_wrapped = true;
  scan.block_offset = static_cast<std::uint16_t>(total);
}

// The last byte counted lies at or past the data block's last byte.
bool block_end_reached() {
  return reader.block_offset_wrapped || scan.data_block_length <= scan.block_offset;
}

// The last byte counted lies past the data block.
bool past_block_end() {
  return reader.block_offset_wrapped || scan.block_offset > scan.data_block_length;
}

// After a read: whether it found no byte.
bool read_found_nothing() {
  if (!end_of_file()) return false;
  if (!reader.end_met) {
    reader.end_met = true;
    reader.ended_inside_block = !past_block_end();
  }
  return true;
}

// A read that found no byte is counted as every read is.
void count_empty_read() {
  count_block_byte();
  read_found_nothing();
}

}  // namespace

namespace {

// The worksheet file ended in the middle of a record.
[[noreturn]] void stop_at_worksheet_end() {
  reader.consumer->stop(reader.ended_inside_block ? reader_stop::cut_short : reader_stop::file_end);
  end_process();  // not reached: a consumer's stop ends the run
}

[[noreturn]] void stop_on_bad_reference(reader_stop why) {
  reader.consumer->stop(why);
  end_process();  // not reached
}

bool is_digit_byte(unsigned char b) { return b >= lowest_digit && b <= highest_digit; }

// The letters of a two-letter column: A to Z only, so that every pair
// names a column of its own.
bool is_column_letter(unsigned char b) { return b >= 'A' && b <= 'Z'; }

}  // namespace

text reader_stop_message(reader_stop why) {
  switch (why) {
    case reader_stop::cut_short:
      return msg::worksheet_cut_short;
    case reader_stop::bad_column:
      return msg::bad_column;
    case reader_stop::bad_row:
      return msg::bad_row;
    case reader_stop::file_end:
      break;
  }
  return {};
}

void use_cell_consumer(const cell_consumer* c) { reader.consumer = c; }

const cell_consumer* cell_consumer_in_use() { return reader.consumer; }

namespace {

// The first `b` in [from, end), or nullptr. Fields are mostly a few bytes
// long: the first 16 bytes are looked at before memchr.
const unsigned char* find_byte(const unsigned char* from, const unsigned char* end,
                               unsigned char b) {
#if defined(__SSE2__)
  if (end - from >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(b))));
    if (hits != 0) return from + __builtin_ctz(static_cast<unsigned>(hits));
    from += 16;
  }
#else
  for (int i = 0; i < 4 && from < end; ++i, ++from)
    if (*from == b) return from;
#endif
  if (from >= end) return nullptr;
  return static_cast<const unsigned char*>(
      std::memchr(from, b, static_cast<std::size_t>(end - from)));
}

// The usual reference: one or two letters A to Z, one to three digits 0 to
// 9, then TAB, which read_reference, parse_column and parse_row would give
// this column and row. The place after the TAB, or nullptr for any other
// reference, which is left to them. At least 8 bytes lie from `at` on.
struct plain_reference {
  std::int32_t column = 0;
  std::int32_t row = 0;
};
const unsigned char* read_plain_reference(const unsigned char* at, plain_reference& out) {
  const unsigned first = at[0] - 'A';
  if (first > 25) return nullptr;
  out.column = static_cast<std::int32_t>(first) + 1;
  int i = 1;
  if (const unsigned second = at[1] - 'A'; second <= 25) {
    out.column = out.column * 26 + static_cast<std::int32_t>(second) + 1;
    i = 2;
  }
  const int first_digit = i;
  out.row = 0;
  for (; i < first_digit + max_digits; ++i) {
    const unsigned digit = at[i] - '0';
    if (digit > 9) break;
    out.row = out.row * 10 + static_cast<std::int32_t>(digit);
  }
  if (i == first_digit || at[i] != tab) return nullptr;
  return at + i + 1;
}

// A whole record that lies in the buffered input and ends (with its LF)
// before the data block's last byte is taken apart in place, exactly as
// read_reference, parse_column, parse_row, skip_field, read_type and
// read_value take it apart byte by byte. False (nothing read) for any other
// record: a record across the buffer's end or the block's end, or at the
// end of the file.
bool read_record_in_place() {
  if (reader.block_offset_wrapped || scan.block_offset >= scan.data_block_length) return false;
  const text in = buffered_input(worksheet_file);
  // Bytes whose count stays inside the data block; the byte that reaches
  // its last byte may only be the record's LF.
  const int inside = scan.data_block_length - scan.block_offset;
  const unsigned char* const start = in.bytes;
  const unsigned char* const end = start + (in.length < inside ? in.length : inside);
  if (start == end) return false;

  // Reference: up to 7 bytes, the last normally TAB.
  plain_reference cell;
  const unsigned char* at = end - start >= 8 ? read_plain_reference(start, cell) : nullptr;
  const bool plain = at != nullptr;
  unsigned char reference[8] = {};  // reference_size bytes, and one more for a whole word
  if (plain) {
    // The bytes up to the TAB, zeros after it.
    const auto stored = static_cast<unsigned>(at - start);
    std::uint64_t word;
    std::memcpy(&word, start, sizeof word);
    if constexpr (std::endian::native == std::endian::little) {
      word &= ~std::uint64_t{0} >> (64 - 8 * stored);
      std::memcpy(reference, &word, sizeof word);
    } else {
      std::memcpy(reference, start, stored);
    }
  } else {
    at = start;
    for (int stored = 0; stored < reference_size;) {
      if (at == end) return false;
      const unsigned char b = *at++;
      reference[stored++] = b;
      if (b == tab) break;
    }
  }

  const unsigned char* field_end = find_byte(at, end, tab);  // the second field
  if (!field_end) return false;
  at = field_end + 1;
  if (end - at < 2) return false;
  const int type = at[0];  // then the separator
  at += 2;
  if (type == numeric_type) {
    field_end = find_byte(at, end, tab);  // the first value text
    if (!field_end) return false;
    at = field_end + 1;
  }
  const unsigned char* const value_end = find_byte(at, end, line_feed);
  if (!value_end) return false;

  std::memcpy(reader.reference_bytes, reference, reference_size);
  reader.type_letter = type;
  int length = static_cast<int>(value_end - at);
  reader.cell_value_cut = length > text_capacity;
  if (reader.cell_value_cut) length = text_capacity;
  // A whole text variable's worth at once where the buffer holds it: one
  // copy of fixed size, and the length tells the value.
  if (end - at >= text_capacity)
    std::memcpy(reader.cell_value.bytes, at, text_capacity);
  else
    std::memcpy(reader.cell_value.bytes, at, static_cast<std::size_t>(length));
  reader.cell_value.length = length;
  if (reader.cell_value_cut)
    reader.cell_value.length = whole_characters_length(reader.cell_value.bytes, length);

  const int taken = static_cast<int>(value_end - start) + 1;
  take_input(worksheet_file, taken);
  count_block_bytes(taken);
  if (plain) {
    reader.cell_column = cell.column;
    reader.cell_row = cell.row;
  } else {
    parse_column();
    parse_row();
  }
  return true;
}

}  // namespace

void read_records() {
  reader.cell_column = 0;
  reader.cell_row = 0;
  reader.block_offset_wrapped = false;
  reader.end_met = false;
  reader.ended_inside_block = false;
  for (;;) {
    reader.record_offset = scan.scan_position + scan.block_offset;
    if (!read_record_in_place()) {
      read_reference();
      if (block_end_reached()) return;
      parse_column();
      parse_row();
      skip_field();
      read_type();
      if (reader.type_letter == numeric_type) skip_field();
      read_value();
    }
    reader.consumer->take_cell(reader.cell_row, reader.cell_column, reader.type_letter,
                               view_of(reader.cell_value));
    if (reader.end_met && reader.ended_inside_block) stop_at_worksheet_end();
    if (block_end_reached()) return;
  }
}

void read_reference() {
  for (auto& b : reader.reference_bytes) b = 0;
  int stored = 0;
  while (stored < reference_size) {
    const text in = buffered_input(worksheet_file);
    if (in.length == 0) {
      count_empty_read();
      stop_at_worksheet_end();
    }
    int taken = 0;
    bool tab_met = false;
    while (taken < in.length && stored < reference_size) {
      const unsigned char b = in.bytes[taken++];
      reader.reference_bytes[stored++] = b;
      if (b == tab) {
        tab_met = true;
        break;
      }
    }
    take_input(worksheet_file, taken);
    count_block_bytes(taken);
    if (tab_met) return;
  }
}

void parse_column() {
  int letters = 0;
  while (letters < letter_bytes && reader.reference_bytes[letters] >= first_letter_byte) ++letters;
  if (letters == 1) {
    reader.cell_column = reader.reference_bytes[0] - letter_base;
  } else if (letters == 2 && is_column_letter(reader.reference_bytes[0]) &&
             is_column_letter(reader.reference_bytes[1])) {
    reader.cell_column =
        (reader.reference_bytes[0] - letter_base) * 26 + (reader.reference_bytes[1] - letter_base);
  } else {
    // No letter, two that are not both A to Z, or three and more: not a
    // column this program can place.
    stop_on_bad_reference(reader_stop::bad_column);
  }
}

void parse_row() {
  std::int32_t row = 0;
  int count = 0;
  for (unsigned char b : reader.reference_bytes) {
    if (!is_digit_byte(b)) continue;
    if (count < max_digits) row = row * 10 + (b - digit_base);
    ++count;
  }
  if (count == 0 || count > max_digits) stop_on_bad_reference(reader_stop::bad_row);
  reader.cell_row = row;
}

void skip_field() {
  for (;;) {
    const text in = buffered_input(worksheet_file);
    if (in.length == 0) {
      count_empty_read();
      stop_at_worksheet_end();
    }
    const void* hit = std::memchr(in.bytes, tab, static_cast<std::size_t>(in.length));
    const int taken =
        hit ? static_cast<int>(static_cast<const unsigned char*>(hit) - in.bytes) + 1 : in.length;
    take_input(worksheet_file, taken);
    count_block_bytes(taken);
    if (hit) return;
  }
}

namespace {

// One byte; 0 at the end of the file (where read_byte yields 0 too).
int read_one_byte() {
  const text in = buffered_input(worksheet_file);
  if (in.length == 0) {
    count_empty_read();
    return 0;
  }
  take_input(worksheet_file, 1);
  count_block_byte();
  return in.bytes[0];
}

// The first `count` bytes into the value, as far as its 80 bytes go.
void keep_value_bytes(const unsigned char* bytes, int count) {
  int room = text_capacity - reader.cell_value.length;
  if (count > room) {
    reader.cell_value_cut = true;
    count = room;
  }
  if (count <= 0) return;
  std::memcpy(reader.cell_value.bytes + reader.cell_value.length, bytes,
              static_cast<std::size_t>(count));
  reader.cell_value.length += count;
}

}  // namespace

void read_type() {
  // The end of the file is left to read_value, whose first read meets it.
  reader.type_letter = read_one_byte();
  read_one_byte();  // the separator
}

void read_value() {
  clear_text(reader.cell_value);
  reader.cell_value_cut = false;
  for (;;) {
    const text in = buffered_input(worksheet_file);
    if (in.length == 0) {
      count_empty_read();
      break;
    }
    // The byte that reaches the data block's last byte ends the value and
    // is no part of it; so does an LF.
    const int to_block_end = block_end_reached() ? 1 : scan.data_block_length - scan.block_offset;
    const int span = in.length < to_block_end ? in.length : to_block_end;
    const void* hit = std::memchr(in.bytes, line_feed, static_cast<std::size_t>(span));
    int content = span;
    bool ended = true;
    if (hit)
      content = static_cast<int>(static_cast<const unsigned char*>(hit) - in.bytes);
    else if (span == to_block_end)
      content = span - 1;
    else
      ended = false;
    keep_value_bytes(in.bytes, content);
    const int taken = ended ? content + 1 : content;
    take_input(worksheet_file, taken);
    count_block_bytes(taken);
    if (ended) break;
  }
  // A value cut to 80 bytes keeps whole characters.
  if (reader.cell_value_cut)
    reader.cell_value.length =
        whole_characters_length(reader.cell_value.bytes, reader.cell_value.length);
}
