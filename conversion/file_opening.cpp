#include "conversion/file_opening.h"

#include "conversion/texts.h"
#include "services/console.h"
#include "services/file_names.h"
#include "services/files.h"
#include "services/program_files.h"
#include "worksheet/header_scan.h"

conversion_state conversion;

namespace {

// A stop after `step` failed, with the file services' last error message
// as why, about the subject set last.
[[noreturn]] void stop_after(text step, bool names_subject = false) {
  message_value m = message_about_subject(last_error_message());
  m.step = step;
  m.names_subject = names_subject;
  fatal_stop(m);
}

}  // namespace

void start_conversion_library_state() { conversion = {}; }

void run_conversion(conversion_mode mode) {
  open_files(mode);
  if (mode == conversion_mode::csv_to_worksheet) run_mode2_sequence();
  run_mode1_sequence();
}

// Each step names the file that its messages concern. Nothing is written
// here: the working copy is made once every check has passed
// (make_working_copy), and the new worksheet stays unnamed until the
// conversion is complete. The files a mode only reads are opened for
// reading only, so that read-only files (copied from a CD) do.
void open_mode2_inputs() {
  set_message_subject(view_of(data_file_name));
  open_file_to_read(data_file, view_of(data_file_name));
  // A host path is no Shift-JIS text for the line; the message's subject
  // names it.
  if (file_error()) stop_after(msg::no_data_file, !host_file_names());
  set_block_size(data_file, data_file_block_size);
  set_message_subject(view_of(worksheet_file_name));
  open_file(worksheet_file, view_of(worksheet_file_name));
  if (file_error()) stop_after(msg::no_worksheet_file);
  // Another name of the same file (its case, a link) would have the
  // worksheet's own bytes read as its cells.
  if (same_file(data_file, worksheet_file)) fatal_stop(msg::same_file);
}

void open_files(conversion_mode mode) {
  if (mode == conversion_mode::csv_to_worksheet) {
    open_mode2_inputs();
    // Another run using the same working copy would rewrite it under this one.
    set_message_subject(conversion.working_copy_file_name);
    if (!lock_folder_of(conversion.working_copy_file_name)) fatal_stop(last_error_message());
    set_message_subject(view_of(worksheet_file_name));
    create_replacement(new_worksheet, view_of(worksheet_file_name), &worksheet_file,
                       replacement::replaces_model);
    if (file_error()) stop_after(msg::no_new_worksheet);
    set_message_subject(view_of(worksheet_file_name));
    return;
  }
  set_message_subject(view_of(worksheet_file_name));
  open_file_to_read(worksheet_file, view_of(worksheet_file_name));
  if (file_error()) fatal_stop(last_error_message());
  // The CSV file is made by the conversion, once the worksheet has passed
  // its check.
}

void make_working_copy() {
  set_message_subject(conversion.working_copy_file_name);
  copy_file(view_of(worksheet_file_name), conversion.working_copy_file_name);
  if (file_error()) stop_after(msg::copy_failed);
  set_message_subject(view_of(worksheet_file_name));
}

bool named_file_is_a_worksheet(text name) {
  static file_object other;
  open_file_to_read(other, name);
  if (file_error()) {
    set_last_error_message({});
    start_file_object(other);
    return false;
  }
  const bool worksheet = file_is_a_worksheet(other);
  close_file(other);
  start_file_object(other);
  set_last_error_message({});
  return worksheet;
}

void scan_worksheet_header() {
  set_message_subject(view_of(worksheet_file_name));
  find_length_field();
  skip_preamble();
  if (!worksheet_format_valid()) fatal_stop(msg::bad_worksheet_format);
}

bool output_is_a_worksheet() {
  const text name = view_of(output_file_name);
  // "-" of the batch program is its standard output, no file to read.
  if (host_file_names() && name.length == 1 && name.bytes[0] == '-') return false;
  // The worksheet itself under another name is refused as such when the
  // CSV file is made. (Asked only of a worksheet: a name that is no file,
  // as a new CSV file's is, is looked up once here.)
  return named_file_is_a_worksheet(name) && !same_named_file(name, view_of(worksheet_file_name));
}

void create_output_file() {
  set_message_subject(view_of(output_file_name));
  if (output_is_a_worksheet()) fatal_stop(msg::output_is_a_worksheet);
  // No permission bits the worksheet it comes from lacks.
  create_replacement(output_file, view_of(output_file_name), &worksheet_file,
                     replacement::kept_at_stop);
  if (file_error()) fatal_stop(last_error_message());
}
