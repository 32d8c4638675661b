#include "worksheet/header_scan.h"

#include "services/files.h"
#include "services/program_files.h"

std::int32_t scan_position = 0;
std::int32_t length_field_position = 0;
std::int32_t data_block_length = 0;
std::uint16_t block_offset = 0;
std::int32_t row_counter = 0;
std::int32_t column_counter = 0;

namespace {

constexpr std::int32_t tag_search_start = 214;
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

// Reads bytes of the data block until the last three of them are `target`.
// False when the file ends first.
bool read_up_to(const unsigned char (&target)[3]) {
  unsigned char last[3] = {};
  int seen = 0;
  unsigned char byte = 0;
  for (;;) {
    ++block_offset;
    ++preamble_bytes_read;
    read_bytes(worksheet_file, &byte, 1);
    if (end_of_file()) return false;
    last[0] = last[1];
    last[1] = last[2];
    last[2] = byte;
    if (seen < 3) ++seen;
    if (seen == 3 && last[0] == target[0] && last[1] == target[1] && last[2] == target[2]) {
      return true;
    }
  }
}

}  // namespace

void find_length_field() {
  tag_found = false;
  scan_position = tag_search_start;
  seek_file(worksheet_file, tag_search_start);
  bool have_previous = false;
  unsigned char previous = 0;
  unsigned char byte = 0;
  for (;;) {
    ++scan_position;
    read_bytes(worksheet_file, &byte, 1);
    if (end_of_file()) return;
    if (have_previous && previous == tag_first && byte == tag_second) break;
    previous = byte;
    have_previous = true;
  }
  tag_found = true;
  length_field_position = scan_position;
  std::int32_t low = read_byte(worksheet_file);
  std::int32_t high = read_byte(worksheet_file);
  data_block_length = high * 256 + low;
  scan_position += 2;
}

void skip_preamble() {
  mark_found = false;
  end_found = false;
  block_offset = 0;
  preamble_bytes_read = 0;
  if (!read_up_to(preamble_mark)) return;
  mark_found = true;
  if (!read_up_to(preamble_end)) return;
  end_found = true;
}

void reset_cell_position() {
  row_counter = 1;
  column_counter = 1;
}

bool worksheet_format_valid() {
  return tag_found && mark_found && end_found && preamble_bytes_read <= data_block_length;
}
