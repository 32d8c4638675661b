#include "batch/conversions.h"

#include <cstring>
#include <string>

#include "app/app.h"
#include "app/conversions.h"
#include "app/file_opening.h"
#include "app/menu.h"
#include "app/texts.h"
#include "batch/message_lines.h"
#include "batch/texts.h"
#include "csv/csv.h"
#include "csv/csv_format.h"
#include "csv/csv_reader.h"
#include "csv/csv_writer.h"
#include "platform/console_device.h"
#include "platform/standard_handles.h"
#include "platform/stream_console.h"
#include "services/console.h"
#include "services/files.h"
#include "services/messages.h"
#include "services/process.h"
#include "services/program_files.h"
#include "worksheet/cell_writer.h"
#include "worksheet/header_scan.h"
#include "worksheet/record_reader.h"
#include "worksheet/worksheet.h"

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
  if (path.length == 0) {
    // No name is no file: the line shows the empty name as the shell
    // quotes it.
    static constexpr unsigned char quoted_empty[] = {'\'', '\''};
    set_message_subject({quoted_empty, 2});
    fatal_stop(msg::file_not_found);
  }
  if (path.length > file_name_capacity) {
    set_message_subject(path);
    fatal_stop(msg::name_too_long);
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
  use_console_device(&batch_message_device());
  if (call.verbose)
    use_echo_device(&echo_console_device());
  else
    set_progress_echo(false);
  batch.csv_utf8 = call.encoding == batch_encoding::utf8;
  batch.csv_rfc4180 = call.rfc4180;
  batch.csv_byte_order_mark = call.excel && call.command == batch_command::to_csv;
  batch.working_copy = call.backup;
  batch.find_encoding =
      call.command == batch_command::to_sheet && call.encoding == batch_encoding::automatic;
  batch.tell_encoding = call.verbose && call.command == batch_command::to_sheet;
  batch.warnings = !call.quiet;
  batch.check = call.check;

  console_start();
  use_host_file_names(true);
  start_conversion_state();
}

void start_conversion_state() {
  start_file_services();
  start_worksheet_state();
  start_csv_state();
  start_app_state();
  csv_utf8 = batch.csv_utf8;
  csv_rfc4180 = batch.csv_rfc4180;
  csv_byte_order_mark = batch.csv_byte_order_mark;
  // Each failure is one line naming its file: no notice about the files
  // closed after it.
  set_closing_notice(false);
  cell_seen = false;
  start_batch_warnings();
}

void start_batch_warnings() {
  use_cell_consumer(&watching_consumer);
  data_value_watcher = watch_value;
}

bool is_a_worksheet(const char* host_name) {
  if (std::strcmp(host_name, "-") == 0) return false;
  file_name_variable name;
  take_name(host_name, name);
  return named_file_is_a_worksheet(view_of(name));
}

namespace {

// Two worksheets where a worksheet and its CSV file belong (a forgotten
// -d): stops with `message` about the one in the CSV file's place before
// anything is written.
// The message is a text only when it is shown: a batch message is looked
// up in the user's language then, and a run that passes loads no locale.
template <class message_text>
void refuse_a_worksheet_as_csv(const char* csv, const char* worksheet,
                               const message_text& message) {
  if (is_a_worksheet(csv) && !same_named_file(host_text(csv), host_text(worksheet)) &&
      is_a_worksheet(worksheet)) {
    set_message_subject(host_text(csv));
    fatal_stop(message);
  }
}

// Whether two names given are one file; "-" is a stream, no file.
bool one_file(const char* name, const char* other) {
  return std::strcmp(name, "-") != 0 && std::strcmp(other, "-") != 0 &&
         same_named_file(host_text(name), host_text(other));
}

// A stop about the file named `name`.
template <class message_text>
[[noreturn]] void refuse(const char* name, const message_text& message) {
  set_message_subject(host_text(name));
  fatal_stop(message);
}

// A stop while the files of to-sheet are opened, with the standard input
// as the data file.
[[noreturn]] void stop_at_input_copy(text message) {
  if (!file_is_open(data_file)) {
    static std::string line;
    const std::string why = translated_line(message);
    line =
        fill(shift_jis_of(tr("%s: %s")).c_str(), {},
             {shift_jis_of(tr("cannot copy the standard input into the temporary folder (TMPDIR)"))
                  .c_str(),
              why.c_str()});
    message = {reinterpret_cast<const unsigned char*>(line.data()), static_cast<int>(line.size())};
  }
  fatal_stop(message);
}

// to-sheet --check: the checks of to-sheet on the open files, then a line
// that tells what to-sheet would write. Nothing is made, replaced or
// locked: the files are only read.
[[noreturn]] void check_sheet_files() {
  const data_file_check check = check_mode2_files();
  const long block = static_cast<long>(block_offset + check.record_bytes);
  const long values = static_cast<long>(check.values);
  static std::string line;
  line = shift_jis_of(
      fill(tr_count("would write %d cell: data block of %d bytes, room for %d more (%d at most)",
                    "would write %d cells: data block of %d bytes, room for %d more (%d at most)",
                    static_cast<unsigned long>(values)),
           {values, block, static_cast<long>(longest_data_block) - block,
            static_cast<long>(longest_data_block)})
          .c_str());
  close_file(data_file);
  close_file(worksheet_file);
  set_message_subject(view_of(worksheet_file_name));
  print_text({reinterpret_cast<const unsigned char*>(line.data()), static_cast<int>(line.size())});
  new_line();
  end_process();
}

}  // namespace

void refuse_closed_standard_streams(const batch_call& call) {
  for (std::size_t i = 0; i < call.files.size(); ++i) {
    if (std::strcmp(call.files[i], "-") != 0) continue;
    // The CSV file of to-csv is its only output that may be "-"; every
    // other "-" is read.
    const bool output = call.command == batch_command::to_csv && !call.folder && i == 1;
    if (!standard_handle_was_closed(output ? 1 : 0)) continue;
    set_message_subject(host_text(call.files[i]));
    fatal_stop(output ? msg::standard_output_closed : msg::standard_input_closed);
  }
}

void convert_to_csv(const char* worksheet, const char* csv) {
  // One file under both names is refused before any file is open. A
  // worksheet named as the CSV file is refused once the worksheet has
  // passed its check, before the CSV file is made (create_output_file); a
  // worksheet that fails its check is told as that.
  if (one_file(csv, worksheet)) refuse(csv, msg::output_is_worksheet);
  menu_selection = 1;
  take_name(worksheet, worksheet_file_name);
  take_name(csv, output_file_name);
  open_files();
  run_mode1_sequence();
}

void convert_to_sheet(const char* csv, const char* worksheet) {
  // One file under both names is refused as such when both are open, and a
  // worksheet that fails its check is told as that.
  refuse_a_worksheet_as_csv(csv, worksheet, msg::data_file_is_a_worksheet);
  menu_selection = 2;
  take_name(csv, data_file_name);
  take_name(worksheet, worksheet_file_name);
  // The working copy is written: never over one of the two files.
  if (batch.working_copy && !batch.check) {
    if (one_file(batch.working_copy, worksheet))
      refuse(batch.working_copy, msg::working_copy_is_worksheet);
    if (one_file(batch.working_copy, csv))
      refuse(batch.working_copy, msg::working_copy_is_data_file);
  }
  static file_name_variable backup_name;
  if (batch.working_copy) {
    take_name(batch.working_copy, backup_name);
    working_copy_file_name = view_of(backup_name);
  } else {
    working_copy_file_name = msg::working_copy_name;
  }
  // The standard input is copied into the temporary folder when it is
  // opened: a failure there is the folder's, not the data file's.
  if (std::strcmp(csv, "-") == 0) set_fatal_stop_action(stop_at_input_copy);
  if (batch.check)
    open_mode2_inputs();
  else
    open_files();
  set_fatal_stop_action(nullptr);
  data_encoding_watcher = nullptr;
  if (batch.find_encoding) {
    csv_utf8 = false;
    data_encoding_watcher = take_encoding;
  } else if (batch.tell_encoding) {
    set_message_subject(view_of(data_file_name));
    tell_encoding(csv_utf8 ? text(msg::read_as_utf8) : text(msg::read_as_shift_jis));
  }
  if (batch.check) check_sheet_files();
  run_mode2_sequence();
}

void take_worksheet_name(const char* host_name) { take_name(host_name, worksheet_file_name); }
