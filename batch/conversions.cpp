#include "batch/conversions.h"

#include <cstring>

#include "batch/texts.h"
#include "app/conversions.h"
#include "app/file_opening.h"
#include "app/menu.h"
#include "app/texts.h"
#include "csv/csv_format.h"
#include "csv/csv_reader.h"
#include "csv/csv_writer.h"
#include "platform/console_device.h"
#include "platform/stream_console.h"
#include "services/console.h"
#include "services/files.h"
#include "services/messages.h"
#include "services/process.h"
#include "services/program_files.h"
#include "worksheet/header_scan.h"
#include "worksheet/record_reader.h"

batch_settings batch;

namespace {

// to-csv: whether a cell has come yet in this conversion.
bool cell_seen = false;

// Each cell of to-csv on its way to the CSV writer.
void watch_cell(std::int32_t row, std::int32_t column, std::int32_t type, text value) {
  if (batch.warnings) {
    if (cell_value_cut) warn_about_cell(view_of(worksheet_file_name), row, column, msg::value_cut);
    if (cell_seen && before_the_place(row, column, row_counter, column_counter))
      warn_about_cell(view_of(worksheet_file_name), row, column, msg::out_of_order);
  }
  cell_seen = true;
  write_cell_to_csv(row, column, type, value);
}

const cell_consumer watching_consumer = {watch_cell, stop_csv_conversion};

// Each value that to-sheet writes.
void watch_value(std::int32_t row, std::int32_t column) {
  if (batch.warnings && data_value_cut)
    warn_about_cell(view_of(data_file_name), row, column, msg::value_cut);
}

void tell_encoding(text message) {
  print_text(message);
  new_line();
}

// to-sheet: the CSV file's character set, found from its bytes as the
// check reads them (as Shift-JIS first, and again as UTF-8 when they are).
void take_encoding(data_file_encoding found) {
  csv_utf8 = found != data_file_encoding::shift_jis;
  if (!batch.tell_encoding) return;
  tell_encoding(found == data_file_encoding::utf8_by_mark      ? text(msg::read_as_utf8_by_mark)
                : found == data_file_encoding::utf8_by_content ? text(msg::read_as_utf8)
                                                               : text(msg::read_as_shift_jis));
}

text host_text(const char* host_name) {
  return {reinterpret_cast<const unsigned char*>(host_name),
          static_cast<int>(std::strlen(host_name))};
}

// A host path as the file services take it. One too long for the host ends
// the conversion.
void take_name(const char* host_name, file_name_variable& name) {
  const text path = host_text(host_name);
  if (path.length > file_name_capacity) {
    set_message_subject(path);
    fatal_stop(msg::path_not_found);
  }
  assign_text(name, path);
}

}  // namespace

// A message line about `file`, "ROW行目COLUMN列目" then `tail`; the subject
// of the messages stays what it was.
void warn_about_cell(text file, std::int32_t row, std::int32_t column, text tail) {
  static unsigned char kept[console_subject_capacity];
  int kept_length = 0;
  bool kept_host_form = false;
  const unsigned char* subject = console_subject(&kept_length, &kept_host_form);
  std::memcpy(kept, subject, static_cast<std::size_t>(kept_length));

  unsigned char line[256];
  int length = put_decimal(line, row);
  length += put_text(line + length, msg::fault_row);
  length += put_decimal(line + length, column);
  length += put_text(line + length, msg::fault_column);
  length += put_text(line + length, tail);
  set_message_subject(file);
  print_text({line, length});
  new_line();
  set_console_subject(kept, kept_length, kept_host_form);
}

void start_batch_program(const batch_call& call) {
  set_message_program_name(batch_program_name);
  use_console_device(&message_console_device());
  if (call.verbose)
    use_echo_device(&echo_console_device());
  else
    set_progress_echo(false);
  csv_utf8 = call.encoding == batch_encoding::utf8;
  csv_rfc4180 = call.rfc4180;
  csv_byte_order_mark = call.excel && call.command == batch_command::to_csv;

  console_start();
  start_file_services();
  use_host_file_names(true);
  open_inputs_to_read = true;
  batch.working_copy = call.backup;
  batch.find_encoding =
      call.command == batch_command::to_sheet && call.encoding == batch_encoding::automatic;
  batch.tell_encoding = call.verbose && call.command == batch_command::to_sheet;
  batch.warnings = !call.quiet;
  start_batch_warnings();
}

void start_conversion_state() {
  start_file_services();
  worksheet_file = file_object{};
  output_file = file_object{};
  data_file = file_object{};
  new_worksheet = file_object{};
  clear_text(worksheet_file_name);
  clear_text(output_file_name);
  clear_text(data_file_name);
  scan_position = 0;
  length_field_position = 0;
  data_block_length = 0;
  block_offset = 0;
  row_counter = 0;
  column_counter = 0;
  cell_column = 0;
  cell_row = 0;
  type_letter = 0;
  clear_text(cell_value);
  for (auto& b : reference_bytes) b = 0;
  data_bytes_read = 0;
  set_message_subject({});
}

void start_batch_warnings() {
  use_cell_consumer(&watching_consumer);
  data_value_watcher = watch_value;
}

bool is_a_worksheet(const char* host_name) {
  if (std::strcmp(host_name, "-") == 0) return false;
  file_name_variable name;
  take_name(host_name, name);
  open_file_to_read(worksheet_file, view_of(name));
  if (file_error()) {
    set_last_error_message({});
    return false;
  }
  const bool worksheet = worksheet_header_near_start();
  close_file(worksheet_file);
  worksheet_file = file_object{};
  scan_position = 0;
  length_field_position = 0;
  data_block_length = 0;
  block_offset = 0;
  set_last_error_message({});
  return worksheet;
}

namespace {

// Two worksheets where a worksheet and its CSV file belong (a forgotten
// -d): stops with `message` about the one in the CSV file's place before
// anything is written.
void refuse_a_worksheet_as_csv(const char* csv, const char* worksheet, text message) {
  if (is_a_worksheet(csv) && !same_named_file(host_text(csv), host_text(worksheet)) &&
      is_a_worksheet(worksheet)) {
    set_message_subject(host_text(csv));
    fatal_stop(message);
  }
}

}  // namespace

void convert_to_csv(const char* worksheet, const char* csv) {
  menu_selection = 1;
  cell_seen = false;
  // One file under both names is refused when the CSV file is made, and a
  // worksheet that fails its check is told as that.
  refuse_a_worksheet_as_csv(csv, worksheet, msg::output_is_a_worksheet);
  take_name(worksheet, worksheet_file_name);
  take_name(csv, output_file_name);
  open_files();
  run_mode1_sequence();
}

void convert_to_sheet(const char* csv, const char* worksheet) {
  menu_selection = 2;
  // One file under both names is refused as such when both are open, and a
  // worksheet that fails its check is told as that.
  refuse_a_worksheet_as_csv(csv, worksheet, msg::data_file_is_a_worksheet);
  take_name(csv, data_file_name);
  take_name(worksheet, worksheet_file_name);
  static file_name_variable backup_name;
  if (batch.working_copy) {
    take_name(batch.working_copy, backup_name);
    working_copy_file_name = view_of(backup_name);
  } else {
    working_copy_file_name = msg::working_copy_name;
  }
  open_files();
  data_encoding_watcher = nullptr;
  if (batch.find_encoding) {
    csv_utf8 = false;
    data_encoding_watcher = take_encoding;
  } else if (batch.tell_encoding) {
    set_message_subject(view_of(data_file_name));
    tell_encoding(csv_utf8 ? text(msg::read_as_utf8) : text(msg::read_as_shift_jis));
  }
  run_mode2_sequence();
}

void take_worksheet_name(const char* host_name) { take_name(host_name, worksheet_file_name); }
