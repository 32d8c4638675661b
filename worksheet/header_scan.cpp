#include "worksheet/header_scan.h"

#include <climits>
#include <cstring>

#include "services/files.h"
#include "services/program_files.h"
#include "worksheet/worksheet.h"

namespace {
// This file's part of the worksheet state.
constexpr header_scan_state& scan = worksheet.scan;

// The file the scan reads.
file_object& scanned() { return scan.scanned ? *scan.scanned : worksheet_file; }

constexpr std::int32_t tag_search_start = block_tag_search_start;
constexpr unsigned char tag_first = 0x00;
constexpr unsigned char tag_second = 0x58;
constexpr unsigned char preamble_mark[3] = {0x40, 0x31, 0x38};  // "@18"
constexpr unsigned char preamble_end[3] = {0x95, 0xAA, 0x0A};   // "分" LF

// Counts bytes read from the data block (a read that found none too).
void count_preamble_bytes(int n) {
  scan.block_offset = static_cast<std::uint16_t>(scan.block_offset + n);
  scan.preamble_bytes_read += n;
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
    text in = buffered_input(scanned());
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
        take_input(scanned(), i + 1);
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
    take_input(scanned(), in.length);
    count_preamble_bytes(in.length);
  }
}

// find_length_field: the first 00 58 from offset 214 on, anywhere in the
// file. The search looks for the 00 first: a file without that byte (a CSV
// file has none) is read once at memchr's pace, without a stop.
void search_tag() {
  scan.tag_found = false;
  scan.scan_position = tag_search_start;
  seek_file(scanned(), tag_search_start);
  bool zero_before = false;  // the last byte taken was a 00
  for (bool found = false; !found;) {
    text in = buffered_input(scanned());
    if (in.length == 0) {
      ++scan.scan_position;  // the read that found nothing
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
    take_input(scanned(), taken);
    scan.scan_position += taken;
  }
  scan.tag_found = true;
  scan.length_field_position = scan.scan_position;
  std::int32_t low = read_byte(scanned());
  std::int32_t high = read_byte(scanned());
  scan.data_block_length = high * 256 + low;
  scan.scan_position += 2;
}

// skip_preamble, reading no more than `limit` bytes of the data block.
void read_preamble(std::int32_t limit) {
  scan.mark_found = false;
  scan.end_found = false;
  scan.block_offset = 0;
  scan.preamble_bytes_read = 0;
  if (!read_up_to(preamble_mark, limit)) return;
  scan.mark_found = true;
  if (!read_up_to(preamble_end, limit - scan.preamble_bytes_read)) return;
  scan.end_found = true;
}

}  // namespace

void find_length_field() { search_tag(); }

void skip_preamble() { read_preamble(whole_file); }

void reset_cell_position() {
  scan.row_counter = 1;
  scan.column_counter = 1;
}

bool worksheet_format_valid() {
  return scan.tag_found && scan.mark_found && scan.end_found &&
         scan.preamble_bytes_read <= scan.data_block_length;
}

bool worksheet_header_valid() {
  search_tag();
  // A block preamble longer than the data block fails the check anyway:
  // nothing past the data block needs to be read (nothing at all without
  // a tag).
  read_preamble(scan.tag_found ? scan.data_block_length : 0);
  return worksheet_format_valid();
}

bool file_is_a_worksheet(file_object& f) {
  const header_scan_state kept = scan;
  scan.scanned = &f;
  const bool is_worksheet = worksheet_header_valid();
  scan = kept;
  return is_worksheet;
}
