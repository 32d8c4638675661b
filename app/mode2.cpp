#include "app/conversions.h"
#include "csv/csv_reader.h"
#include "platform/stop_signals.h"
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
  reset_cell_position();
  data_file_check check = check_data_file();
  if (check.fault == data_file_fault::row_too_large) fatal_stop(msg::too_many_rows);
  if (check.fault == data_file_fault::column_too_large) fatal_stop(msg::too_many_columns);

  // A failed read ends a pass like the end of the file: the pass must have
  // seen every byte.
  std::int32_t size = file_size(view_of(data_file_name));
  if (file_error()) fatal_stop(last_error_message());
  if (data_bytes_read != static_cast<std::uint32_t>(size)) fatal_stop(msg::read_failed);

  if (block_offset + check.record_bytes > longest_data_block) fatal_stop(msg::too_much_data);
  rewind_file(data_file);
}

}  // namespace

void run_mode2_sequence() {
  find_length_field();
  skip_preamble();
  if (!worksheet_format_valid()) fatal_stop(msg::bad_worksheet_format);
  refuse_unfit_data();
  const std::uint32_t data_size = data_bytes_read;

  // From the first write until the worksheet is complete (or put back), a
  // termination request waits.
  stop_signals_defer();
  seek_file(worksheet_file, scan_position + block_offset);
  reset_cell_position();
  read_data_file();
  if (data_bytes_read != data_size) restore_worksheet_and_stop(msg::read_failed);
  update_block_length();
  append_tail();
  stop_signals_resume();

  close_all_files();
  end_process();
}
