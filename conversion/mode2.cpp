#include "conversion/conversion.h"
#include "conversion/file_opening.h"
#include "csv/csv.h"
#include "csv/csv_reader.h"
#include "services/console.h"
#include "services/file_names.h"
#include "services/files.h"
#include "services/process.h"
#include "services/program_files.h"
#include "worksheet/cell_writer.h"
#include "worksheet/header_scan.h"
#include "worksheet/record_reader.h"
#include "worksheet/worksheet.h"

namespace {

// Reads the whole data file before anything is written, so that a data file
// the worksheet cannot take leaves the worksheet as it is.
data_file_check refuse_unfit_data() {
  set_message_subject(view_of(data_file_name));
  reset_cell_position();
  data_file_check check = check_data_file();
  if (conversion.data_file_guard) conversion.data_file_guard(check);
  if (check.fault == data_file_fault::row_too_large) fatal_stop(msg::too_many_rows);
  if (check.fault == data_file_fault::column_too_large) fatal_stop(msg::too_many_columns);
  if (check.fault == data_file_fault::not_shift_jis ||
      check.fault == data_file_fault::value_too_long)
    fatal_stop(data_fault_message(check));

  // A failed read ends a pass like the end of the file: the pass must have
  // seen every byte.
  const std::int64_t size = file_size(view_of(data_file_name));
  if (file_error()) fatal_stop(last_error_message());
  if (size < 0 || csv.reader.bytes_read != static_cast<std::uint64_t>(size))
    fatal_stop(msg::read_failed);
  // Only known at the end of the file, which the pass has now truly seen.
  if (check.fault == data_file_fault::quote_not_closed) fatal_stop(data_fault_message(check));

  if (worksheet.scan.block_offset + check.record_bytes > longest_data_block)
    fatal_stop(msg::too_much_data);
  set_message_subject(view_of(worksheet_file_name));
  return check;
}

// The worksheet must hold the whole data block that its length field
// announces, or its tail would be lost.
void refuse_short_worksheet() {
  std::int64_t size = static_cast<std::uint32_t>(size_of_open_file(worksheet_file));
  if (file_error()) fatal_stop(last_error_message());
  if (static_cast<std::int64_t>(worksheet.scan.scan_position) + worksheet.scan.data_block_length >
      size)
    fatal_stop(msg::worksheet_cut_short);
}

}  // namespace

// The worksheet file is only read: the new worksheet is built beside it and
// replaces it in one step at the end. Every stop before that drops the new
// file and leaves the worksheet as it was; every refusal comes before the
// working copy, which a refused run leaves as it was.
data_file_check check_mode2_files() {
  scan_worksheet_header();
  refuse_short_worksheet();
  const data_file_check check = refuse_unfit_data();
  if (conversion.data_check_watcher) conversion.data_check_watcher(check);
  return check;
}

void run_mode2_sequence() {
  check_mode2_files();
  // Only a run that will go through replaces the copy of an earlier one.
  make_working_copy();

  copy_worksheet_head();
  reset_cell_position();
  // The values the check read and kept: the data file is not read again,
  // so what is written is what was checked.
  read_data_file();
  update_block_length();
  append_tail();
  replace_worksheet();

  close_all_files();
  end_process();
}
