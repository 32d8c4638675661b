#include "batch/conversions.h"

#include <cstring>
#include <string>

#include "batch/message_lines.h"
#include "batch/texts.h"
#include "conversion/conversion.h"
#include "conversion/file_opening.h"
#include "conversion/texts.h"
#include "csv/csv.h"
#include "csv/csv_format.h"
#include "csv/csv_reader.h"
#include "csv/csv_writer.h"
#include "platform/console_device.h"
#include "platform/standard_handles.h"
#include "platform/stream_console.h"
#include "services/console.h"
#include "services/file_names.h"
#include "services/files.h"
#include "services/messages.h"
#include "services/process.h"
#include "services/program_files.h"
#include "worksheet/cell_writer.h"
#include "worksheet/header_scan.h"
#include "worksheet/record_reader.h"
#include "worksheet/worksheet.h"

batch_state batch;

namespace {

// to-csv: whether a cell has come yet in this conversion.

// Each cell of to-csv on its way to the CSV writer. The spreadsheet forms
// put each cell in its place, as the workbook of to-xlsx does, and say what
// became of it in the workbook's words.
void watch_cell(std::int32_t row, std::int32_t column, std::int32_t type, text value) {
  const text file = view_of(worksheet_file_name);
  if (batch.warnings && worksheet.reader.cell_value_cut)
    warn_about_cell(file, row, column, msg::value_cut);
  // As to-xlsx warns: the UTF-8 forms cannot hold such a byte.
  if (batch.warnings && csv.format.utf8 && value_has_bytes_of_no_character(value))
    warn_about_cell(file, row, column, msg::cell_bytes_replaced);
  if (csv.format.rfc4180) {
    const held_cell place = hold_cell_csv(row, column, value);
    if (!batch.warnings) return;
    if (place == held_cell::out_of_order)
      warn_about_cell(file, row, column, msg::cell_out_of_order);
    if (place == held_cell::given_twice) warn_about_cell(file, row, column, msg::cell_given_twice);
    if (place == held_cell::no_place) warn_about_cell(file, row, column, msg::cell_has_no_place);
    return;
  }
  if (batch.warnings && batch.conversion.cell_seen &&
      before_the_place(row, column, worksheet.scan.row_counter, worksheet.scan.column_counter))
    warn_about_cell(file, row, column, msg::out_of_order);
  batch.conversion.cell_seen = true;
  write_cell_to_csv(row, column, type, value);
}

const cell_consumer watching_consumer = {watch_cell, stop_csv_conversion};

// to-sheet: a data file that is itself a worksheet is refused (beside the
// worksheet, which has passed its check by then: two worksheets where a
// data file and its worksheet belong). The check has read the data file's
// bytes: one without a 00 byte where a block tag may begin is no worksheet,
// so that the file is read once; any other (or one the check did not read
// to its end) is looked at by the rule of header_scan.h. The standard input
// is none.
void refuse_a_worksheet_as_data(const data_file_check& check) {
  if (!csv.reader.zero_byte_seen && check.fault == data_file_fault::none) return;
  const text name = view_of(data_file_name);
  if (name.length == 1 && name.bytes[0] == '-') return;
  if (!file_is_a_worksheet(data_file)) return;
  set_message_subject(name);
  fatal_stop(msg::data_file_is_a_worksheet);
}

// Each value that to-sheet writes.
void watch_value(std::int32_t row, std::int32_t column) {
  if (batch.warnings && csv.reader.value_cut)
    warn_about_cell(view_of(data_file_name), row, column, msg::value_cut);
}

void tell_encoding(text message) {
  print_message(message_about_subject(message));
  new_line();
}

// to-sheet: the CSV file's character set, found from its bytes as the
// check reads them (as Shift-JIS first, and again as UTF-8 when they are).
void take_encoding(data_file_encoding found) {
  csv.format.utf8 = found != data_file_encoding::shift_jis;
  // A file that reads both ways is told which way it was read, and how to
  // read it the other way, --verbose or not.
  if (csv.reader.reads_both_ways && batch.warnings) {
    tell_encoding(csv.format.utf8 ? text(msg::read_as_utf8_not_shift_jis)
                                  : text(msg::read_as_shift_jis_not_utf8));
    return;
  }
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

// A message line about a cell of `file`.
void warn_about_cell(text file, std::int32_t row, std::int32_t column, text what) {
  print_message({.what = what,
                 .subject = file,
                 .place = message_place::worksheet_cell,
                 .row = row,
                 .column = column});
  new_line();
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
  batch.csv_lf = call.lf;
  batch.no_clobber = call.no_clobber;
  batch.working_copy = call.backup;
  batch.find_encoding =
      call.command == batch_command::to_sheet && call.encoding == batch_encoding::automatic;
  batch.tell_encoding = call.verbose && call.command == batch_command::to_sheet;
  batch.warnings = !call.quiet;
  batch.check = call.check;
  batch.allow_empty = call.allow_empty;

  console_start();
  use_host_file_names(true);
  // The look before each output tells of a file that is there; this keeps
  // one that comes to its name while the output is written.
  keep_existing_files(call.no_clobber);
  start_conversion_state();
}

void start_conversion_state() {
  start_file_services();
  start_worksheet_state();
  start_csv_state();
  start_conversion_library_state();
  csv.format.utf8 = batch.csv_utf8;
  csv.format.rfc4180 = batch.csv_rfc4180;
  csv.format.byte_order_mark = batch.csv_byte_order_mark;
  csv.format.lf = batch.csv_lf;
  // Each failure is one line naming its file: no notice about the files
  // closed after it.
  set_closing_notice(false);
  batch.conversion = {};
  start_batch_warnings();
}

void start_batch_warnings() {
  use_cell_consumer(&watching_consumer);
  csv.reader.value_watcher = watch_value;
  conversion.data_file_guard = refuse_a_worksheet_as_data;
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
// as the data file: before the data file is open, the step that failed is
// its copy into the temporary folder.
[[noreturn]] void stop_at_input_copy(const message_value& message) {
  if (file_is_open(data_file)) fatal_stop(message);
  const std::string step =
      shift_jis_of(tr("cannot copy the standard input into the temporary folder (TMPDIR)"));
  message_value m = message;
  m.step = {reinterpret_cast<const unsigned char*>(step.data()), static_cast<int>(step.size())};
  fatal_stop(m);
}

// to-sheet --check: the checks of to-sheet on the open files, then a line
// that tells what to-sheet would write. Nothing is made, replaced or
// locked: the files are only read.
[[noreturn]] void check_sheet_files() {
  const data_file_check check = check_mode2_files();
  const long block = static_cast<long>(worksheet.scan.block_offset + check.record_bytes);
  const long values = static_cast<long>(check.values);
  const std::string line = shift_jis_of(
      fill(tr_count(
               N_("would write %d cell: data block of %d bytes, room for %d more (%d at most)"),
               N_("would write %d cells: data block of %d bytes, room for %d more (%d at most)"),
               static_cast<unsigned long>(values)),
           {values, block, static_cast<long>(longest_data_block) - block,
            static_cast<long>(longest_data_block)})
          .c_str());
  close_file(data_file);
  close_file(worksheet_file);
  print_message(
      {.what = {reinterpret_cast<const unsigned char*>(line.data()), static_cast<int>(line.size())},
       .subject = view_of(worksheet_file_name)});
  new_line();
  end_process();
}

// to-sheet: a data file with no value would leave the worksheet without
// cells, which an empty file from a command that failed before this one
// gives as easily: refused before anything is written, unless asked for.
void refuse_empty_data(const data_file_check& check) {
  if (check.values != 0) return;
  set_message_subject(view_of(data_file_name));
  fatal_stop(msg::data_file_empty);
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

void refuse_existing_output(const char* host_name) {
  if (!batch.no_clobber || std::strcmp(host_name, "-") == 0) return;
  if (!file_name_taken(host_text(host_name))) return;
  set_message_subject(host_text(host_name));
  fatal_stop(msg::output_exists);
}

void convert_to_csv(const char* worksheet, const char* csv) {
  // One file under both names is refused before any file is open. A
  // worksheet named as the CSV file is refused once the worksheet has
  // passed its check, before the CSV file is made (create_output_file); a
  // worksheet that fails its check is told as that.
  if (one_file(csv, worksheet)) refuse(csv, msg::output_is_worksheet);
  refuse_existing_output(csv);
  take_name(worksheet, worksheet_file_name);
  take_name(csv, output_file_name);
  run_conversion(conversion_mode::worksheet_to_csv);
}

void convert_to_sheet(const char* csv_file, const char* worksheet) {
  // One file under both names is refused as such when both are open, and a
  // worksheet that fails its check is told as that; a data file that is a
  // worksheet is refused by the check (refuse_a_worksheet_as_data).
  take_name(csv_file, data_file_name);
  take_name(worksheet, worksheet_file_name);
  // The working copy is written: never over one of the two files.
  if (batch.working_copy && !batch.check) {
    if (one_file(batch.working_copy, worksheet))
      refuse(batch.working_copy, msg::working_copy_is_worksheet);
    if (one_file(batch.working_copy, csv_file))
      refuse(batch.working_copy, msg::working_copy_is_data_file);
  }
  if (batch.working_copy) {
    // Checked as any name; the text of the call lives as long as the run.
    file_name_variable backup_name;
    take_name(batch.working_copy, backup_name);
    conversion.working_copy_file_name = host_text(batch.working_copy);
    // A backup named by the user replaces a file of that name, and nothing
    // else: never a symlink (nor what it leads to), a device, a pipe or a
    // folder. Refused before any file is opened.
    if (!names_plain_file_or_nothing(conversion.working_copy_file_name)) {
      set_message_subject(conversion.working_copy_file_name);
      fatal_stop(msg::backup_not_plain);
    }
  } else {
    conversion.working_copy_file_name = msg::working_copy_name;
  }
  // The standard input is copied into the temporary folder when it is
  // opened: a failure there is the folder's, not the data file's.
  if (std::strcmp(csv_file, "-") == 0) set_fatal_stop_action(stop_at_input_copy);
  if (batch.check)
    open_mode2_inputs();
  else
    open_files(conversion_mode::csv_to_worksheet);
  set_fatal_stop_action(nullptr);
  csv.reader.encoding_watcher = nullptr;
  if (batch.find_encoding) {
    csv.format.utf8 = false;
    csv.reader.encoding_watcher = take_encoding;
  } else if (batch.tell_encoding) {
    set_message_subject(view_of(data_file_name));
    tell_encoding(csv.format.utf8 ? text(msg::read_as_utf8) : text(msg::read_as_shift_jis));
  }
  conversion.data_check_watcher = batch.allow_empty ? nullptr : refuse_empty_data;
  if (batch.check) check_sheet_files();
  run_mode2_sequence();
}

void take_worksheet_name(const char* host_name) { take_name(host_name, worksheet_file_name); }
