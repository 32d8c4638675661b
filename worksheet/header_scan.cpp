#include "worksheet/header_scan.h"

#include <climits>
#include <cstring>

#include "services/files.h"
#include "services/program_files.h"
#include "worksheet/worksheet.h"

std::int32_t scan_position = 0;
std::int32_t length_field_position = 0;
std::int32_t data_block_length = 0;
std::uint16_t block_offset = 0;
std::int32_t row_counter = 0;
std::int32_t column_counter = 0;

namespace {
// The file the scan reads: the worksheet file object, except inside
// file_is_a_worksheet.
file_object* scanned = &worksheet_file;

constexpr std::int32_t tag_search_start = block_tag_search_start;
constexpr unsigned char tag_first = 0x00;
constexpr unsigned char tag_second = 0x58;
constexpr unsigned char preamble_mark[3] = {0x40, 0x31, 0x38};  // "@18"
constexpr unsigned char preamble_end[3] = {0x95, 0xAA, 0x0A};   // "分" LF

bool tag_found = false;
bool mark_found = false;
bool end_found = false;
// Bytes read by skip_preamble, counted without the 16-bit wrap of the block
// offset, so that an overlong preamble is never taken for a short one.
std::int32_t preamble_bytes_read = 0;

}  // namespace

// Every variable above, as at the start.
void start_header_scan_state() {
  scan_position = 0;
  length_field_position = 0;
  data_block_length = 0;
  block_offset = 0;
  row_counter = 0;
  column_counter = 0;
  tag_found = false;
  mark_found = false;
  end_found = false;
  preamble_bytes_read = 0;
}

namespace {

// Counts bytes read from the data block (a read that found none too).
void count_preamble_bytes(int n) {
  block_offset = static_cast<std::uint16_t>(block_offset + n);
  preamble_bytes_read += n;
}

// No limit on how far a search reads: the preamble search of the
// conversions reads to the end of the file when it must.
constexpr std::int32_t whole_file = INT32_MAX;

// Reads bytes of the data block until the last three of them are `target`.
// False when the file ends first, or when `limit` bytes were read without
// it. Only bytes read here take part.
bool read_up_to(const unsigned char (&target)[3], std::int32_t limit = whole_file) {
  unsigned char before[2] = {};  // the two bytes read before the buffered ones
  int seen = 0;                  // how many bytes read so far (up to 2)
  for (;;) {
    if (limit <= 0) return false;
    text in = buffered_input(*scanned);
    if (in.length == 0) {
      count_preamble_bytes(1);
      return false;
    }
    if (in.length > limit) in.length = limit;
    limit -= in.length;
    // The byte at i completes the target when it is the target's last byte
    // and the two bytes read before it are the first two.
    auto byte_before = [&](int i, int back) -> int {
      const int at = i - back;
      if (at >= 0) return in.bytes[at];
      const int from_before = 2 + at;  // -1 -> before[1], -2 -> before[0]
      return seen + at >= 0 ? before[from_before] : -1;
    };
    for (int from = 0; from < in.length;) {
      const void* hit =
          std::memchr(in.bytes + from, target[2], static_cast<std::size_t>(in.length - from));
      if (!hit) break;
      const int i = static_cast<int>(static_cast<const unsigned char*>(hit) - in.bytes);
      if (byte_before(i, 1) == target[1] && byte_before(i, 2) == target[0]) {
        take_input(*scanned, i + 1);
        count_preamble_bytes(i + 1);
        return true;
      }
      from = i + 1;
    }
    // Keep the last two bytes for the next piece.
    if (in.length >= 2) {
      before[0] = in.bytes[in.length - 2];
      before[1] = in.bytes[in.length - 1];
    } else {
      before[0] = before[1];
      before[1] = in.bytes[0];
    }
    seen = seen + in.length >= 2 ? 2 : seen + in.length;
    take_input(*scanned, in.length);
    count_preamble_bytes(in.length);
  }
}

// find_length_field: the first 00 58 from offset 214 on, anywhere in the
// file. The search looks for the 00 first: a file without that byte (a CSV
// file has none) is read once at memchr's pace, without a stop.
void search_tag() {
  tag_found = false;
  scan_position = tag_search_start;
  seek_file(*scanned, tag_search_start);
  bool zero_before = false;  // the last byte taken was a 00
  for (bool found = false; !found;) {
    text in = buffered_input(*scanned);
    if (in.length == 0) {
      ++scan_position;  // the read that found nothing
      return;
    }
    int taken = in.length;
    if (zero_before && in.bytes[0] == tag_second) {
      taken = 1;
      found = true;
    }
    for (int from = 0; !found && from < in.length;) {
      const void* hit =
          std::memchr(in.bytes + from, tag_first, static_cast<std::size_t>(in.length - from));
      if (!hit) break;
      const int i = static_cast<int>(static_cast<const unsigned char*>(hit) - in.bytes);
      if (i + 1 < in.length && in.bytes[i + 1] == tag_second) {
        taken = i + 2;
        found = true;
      }
      from = i + 1;
    }
    zero_before = in.bytes[taken - 1] == tag_first;
    take_input(*scanned, taken);
    scan_position += taken;
  }
  tag_found = true;
  length_field_position = scan_position;
  std::int32_t low = read_byte(*scanned);
  std::int32_t high = read_byte(*scanned);
  data_block_length = high * 256 + low;
  scan_position += 2;
}

// skip_preamble, reading no more than `limit` bytes of the data block.
void read_preamble(std::int32_t limit) {
  mark_found = false;
  end_found = false;
  block_offset = 0;
  preamble_bytes_read = 0;
  if (!read_up_to(preamble_mark, limit)) return;
  mark_found = true;
  if (!read_up_to(preamble_end, limit - preamble_bytes_read)) return;
  end_found = true;
}

}  // namespace

void find_length_field() { search_tag(); }

void skip_preamble() { read_preamble(whole_file); }

void reset_cell_position() {
  row_counter = 1;
  column_counter = 1;
}

bool worksheet_format_valid() {
  return tag_found && mark_found && end_found && preamble_bytes_read <= data_block_length;
}

bool worksheet_header_valid() {
  search_tag();
  // A block preamble longer than the data block fails the check anyway:
  // nothing past the data block needs to be read (nothing at all without
  // a tag).
  read_preamble(tag_found ? data_block_length : 0);
  return worksheet_format_valid();
}

bool file_is_a_worksheet(file_object& f) {
  const std::int32_t kept_scan_position = scan_position;
  const std::int32_t kept_length_field_position = length_field_position;
  const std::int32_t kept_data_block_length = data_block_length;
  const std::uint16_t kept_block_offset = block_offset;
  const bool kept_tag = tag_found, kept_mark = mark_found, kept_end = end_found;
  const std::int32_t kept_preamble_bytes = preamble_bytes_read;
  scanned = &f;
  const bool worksheet = worksheet_header_valid();
  scanned = &worksheet_file;
  scan_position = kept_scan_position;
  length_field_position = kept_length_field_position;
  data_block_length = kept_data_block_length;
  block_offset = kept_block_offset;
  tag_found = kept_tag;
  mark_found = kept_mark;
  end_found = kept_end;
  preamble_bytes_read = kept_preamble_bytes;
  return worksheet;
}
