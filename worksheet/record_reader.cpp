#include "worksheet/record_reader.h"

#include "csv/csv_writer.h"
#include "services/console.h"
#include "services/files.h"
#include "services/process.h"
#include "services/program_files.h"
#include "worksheet/header_scan.h"

std::int32_t cell_column = 0;
std::int32_t cell_row = 0;
std::int32_t type_letter = 0;
text_variable cell_value;
unsigned char reference_bytes[reference_size] = {};
bool cell_value_cut = false;
std::int32_t record_offset = 0;

namespace {

const cell_consumer csv_consumer = {write_cell_to_csv};
const cell_consumer* consumer = &csv_consumer;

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

// The block offset is 16 bits wide; reading on past 65535 bytes of a data
// block is always past its end, and must not look like a fresh start.
bool block_offset_wrapped = false;
// Set by the first read that found no byte: whether the byte it looked for
// lay inside the data block, that is, whether the file is shorter than its
// length field says.
bool end_met = false;
bool ended_inside_block = false;

void count_block_byte() {
  if (block_offset == 0xFFFF) block_offset_wrapped = true;
  ++block_offset;
}

// The last byte counted lies at or past the data block's last byte.
bool block_end_reached() { return block_offset_wrapped || data_block_length <= block_offset; }

// The last byte counted lies past the data block.
bool past_block_end() { return block_offset_wrapped || block_offset > data_block_length; }

// After a read: whether it found no byte.
bool read_found_nothing() {
  if (!end_of_file()) return false;
  if (!end_met) {
    end_met = true;
    ended_inside_block = !past_block_end();
  }
  return true;
}

void (*stop_action)(record_stop stop) = nullptr;

// The worksheet file ended in the middle of a record.
[[noreturn]] void stop_at_worksheet_end() {
  if (stop_action) stop_action(ended_inside_block ? record_stop::cut_short : record_stop::none);
  if (ended_inside_block) {
    // Keep what was converted; a CSV file that cannot be written out in
    // full is the worse news.
    close_file(output_file);
    if (file_error()) {
      print_text(msg::worksheet_cut_short);
      new_line();
      set_message_subject(view_of(output_file_name));
      fatal_stop(last_error_message());
    }
    fatal_stop(msg::worksheet_cut_short);
  }
  // The file ends right after its data block: the bytes looked for were
  // never part of the conversion.
  close_csv_file();
  close_all_files();
  end_process();
}

[[noreturn]] void stop_on_bad_reference(text message, record_stop stop) {
  if (stop_action) stop_action(stop);
  print_text(message);
  close_file(output_file);
  if (file_error()) {
    new_line();
    set_message_subject(view_of(output_file_name));
    fatal_stop(last_error_message());
  }
  close_all_files();
  set_exit_code(1);
  end_process();
}

bool is_digit_byte(unsigned char b) { return b >= lowest_digit && b <= highest_digit; }

// The letters of a two-letter column: A to Z only, so that every pair
// names a column of its own.
bool is_column_letter(unsigned char b) { return b >= 'A' && b <= 'Z'; }

// A value cut to 80 bytes keeps whole characters: a double-byte character
// whose second byte was cut off is left out. Characters are counted from
// the value's first byte.
void drop_split_character(text_variable& value) {
  int at = 0;
  while (at < value.length) at += is_lead_byte(value.bytes[at]) ? 2 : 1;
  if (at > value.length) --value.length;
}

}  // namespace

void use_cell_consumer(const cell_consumer* c) { consumer = c ? c : &csv_consumer; }
void set_record_stop_action(void (*action)(record_stop stop)) { stop_action = action; }

void write_cell_to_csv(std::int32_t row, std::int32_t column, std::int32_t, text value) {
  advance_row(row);
  advance_column(column);
  write_value(value);
}

void read_records() {
  cell_column = 0;
  cell_row = 0;
  block_offset_wrapped = false;
  end_met = false;
  ended_inside_block = false;
  for (;;) {
    record_offset = scan_position + block_offset;
    read_reference();
    if (block_end_reached()) return;
    parse_column();
    parse_row();
    skip_field();
    read_type();
    if (type_letter == numeric_type) skip_field();
    read_value();
    consumer->take_cell(cell_row, cell_column, type_letter, view_of(cell_value));
    if (end_met && ended_inside_block) stop_at_worksheet_end();
    if (block_end_reached()) return;
  }
}

void read_reference() {
  for (auto& b : reference_bytes) b = 0;
  for (auto& b : reference_bytes) {
    count_block_byte();
    int byte = read_byte(worksheet_file);
    if (read_found_nothing()) stop_at_worksheet_end();
    b = static_cast<unsigned char>(byte);
    if (b == tab) return;
  }
}

void parse_column() {
  int letters = 0;
  while (letters < letter_bytes && reference_bytes[letters] >= first_letter_byte) ++letters;
  if (letters == 1) {
    cell_column = reference_bytes[0] - letter_base;
  } else if (letters == 2 && is_column_letter(reference_bytes[0]) &&
             is_column_letter(reference_bytes[1])) {
    cell_column = (reference_bytes[0] - letter_base) * 26 + (reference_bytes[1] - letter_base);
  } else {
    // No letter, two that are not both A to Z, or three and more: not a
    // column this program can place.
    stop_on_bad_reference(msg::bad_column, record_stop::bad_column);
  }
}

void parse_row() {
  int digits[max_digits] = {};
  int count = 0;
  for (unsigned char b : reference_bytes) {
    if (!is_digit_byte(b)) continue;
    if (count < max_digits) digits[count] = b - digit_base;
    ++count;
  }
  if (count == 0 || count > max_digits) stop_on_bad_reference(msg::bad_row, record_stop::bad_row);
  cell_row = 0;
  for (int i = 0; i < count; ++i) cell_row = cell_row * 10 + digits[i];
}

void skip_field() {
  unsigned char byte = 0;
  for (;;) {
    count_block_byte();
    read_bytes(worksheet_file, &byte, 1);
    if (read_found_nothing()) stop_at_worksheet_end();
    if (byte == tab) return;
  }
}

void read_type() {
  // The end of the file is left to read_value, whose first read meets it.
  count_block_byte();
  type_letter = read_byte(worksheet_file);
  read_found_nothing();
  count_block_byte();
  read_byte(worksheet_file);  // the separator
  read_found_nothing();
}

void read_value() {
  clear_text(cell_value);
  cell_value_cut = false;
  unsigned char byte = 0;
  for (;;) {
    count_block_byte();
    read_bytes(worksheet_file, &byte, 1);
    if (read_found_nothing()) break;
    if (block_end_reached()) break;  // the block's last byte ends the value
    if (byte == line_feed) break;
    if (cell_value.length < text_capacity)
      cell_value.bytes[cell_value.length++] = byte;
    else
      cell_value_cut = true;
  }
  if (cell_value_cut) drop_split_character(cell_value);
}
