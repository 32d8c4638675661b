#include "app/conversions.h"
#include "csv/csv_writer.h"
#include "services/files.h"
#include "services/process.h"
#include "services/program_files.h"
#include "worksheet/header_scan.h"
#include "worksheet/record_reader.h"

void run_mode1_sequence() {
  rewind_file(output_file);
  find_length_field();
  skip_preamble();
  if (!worksheet_format_valid()) fatal_stop(msg::bad_worksheet_format);
  reset_cell_position();
  read_records();
  close_csv_file();
  close_file(worksheet_file);
  end_process();
}
