#include "app/conversions.h"
#include "csv/csv_reader.h"
#include "platform/stop_signals.h"
#include "services/console.h"
#include "services/file_names.h"
#include "services/files.h"
#include "services/process.h"
#include "services/program_files.h"
#include "worksheet/cell_writer.h"
#include "worksheet/header_scan.h"

namespace {

// Reads the whole data file once before anything is written, so that a
// data file the worksheet cannot take leaves the worksheet as it is.
void refuse_unfit_data() {
  set_message_subject(view_of(data_file_name));
  reset_cell_position();
  data_file_check check = check_data_file();
  if (check.fault == data_file_fault::row_too_large) fatal_stop(msg::too_many_rows);
  if (check.fault == data_file_fault::column_too_large) fatal_stop(msg::too_many_columns);
  unsigned char message[fault_message_capacity];
  if (check.fault == data_file_fault::not_shift_jis ||
      check.fault == data_file_fault::value_too_long)
    fatal_stop(data_fault_message(check, message));

  // A failed read ends a pass like the end of the file: the pass must have
  // seen every byte.
  std::int32_t size = file_size(view_of(data_file_name));
  if (file_error()) fatal_stop(last_error_message());
  if (data_bytes_read != static_cast<std::uint32_t>(size)) fatal_stop(msg::read_failed);
  // Only known at the end of the file, which the pass has now truly seen.
  if (check.fault == data_file_fault::quote_not_closed)
    fatal_stop(data_fault_message(check, message));

  if (block_offset + check.record_bytes > longest_data_block) fatal_stop(msg::too_much_data);
  rewind_file(data_file);
  set_message_subject(view_of(worksheet_file_name));
}

}  // namespace

void run_mode2_sequence() {
  set_message_subject(view_of(worksheet_file_name));
  find_length_field();
  skip_preamble();
  if (!worksheet_format_valid()) fatal_stop(msg::bad_worksheet_format);
  refuse_unfit_data();
  const std::uint32_t data_size = data_bytes_read;

  // From the first write until the worksheet is complete (or put back), a
  // termination request waits, and a fatal stop of the file services (a
  // refused seek) puts the worksheet back before the program ends.
  stop_signals_defer();
  set_fatal_stop_action(restore_worksheet_and_stop);
  seek_file(worksheet_file, scan_position + block_offset);
  reset_cell_position();
  read_data_file();
  if (data_bytes_read != data_size) {
    set_message_subject(view_of(data_file_name));
    restore_worksheet_and_stop(msg::read_failed);
  }
  update_block_length();
  append_tail();
  set_fatal_stop_action(nullptr);
  stop_signals_resume();
  // A request that waited ends the program now, with the worksheet complete.
  stop_signals_check();

  close_all_files();
  end_process();
}
