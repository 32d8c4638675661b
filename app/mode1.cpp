/*
 * Runs the worksheet to CSV conversion on files that are already open and ends the process. The
 * format check comes before read_records, so a worksheet that fails it yields no cells.
 */
#include "app/conversions.h"
#include "csv/csv_writer.h"
#include "services/console.h"
#include "services/files.h"
#include "services/process.h"
#include "services/program_files.h"
#include "worksheet/header_scan.h"
#include "worksheet/record_reader.h"

void run_mode1_sequence() {
  set_message_subject(view_of(output_file_name));
  rewind_file(output_file);
  set_message_subject(view_of(worksheet_file_name));
  find_length_field();
  skip_preamble();
  if (!worksheet_format_valid()) fatal_stop(msg::bad_worksheet_format);
  reset_cell_position();
  read_records();
  close_csv_file();
  close_file(worksheet_file);
  end_process();
}
