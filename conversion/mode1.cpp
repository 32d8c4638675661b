#include "conversion/conversion.h"
#include "conversion/file_opening.h"
#include "csv/csv_writer.h"
#include "services/console.h"
#include "services/files.h"
#include "services/process.h"
#include "services/program_files.h"
#include "worksheet/header_scan.h"
#include "worksheet/record_reader.h"

// The CSV file replaces a file of its name only at the end (also at a stop
// of the record reader, with the records converted so far), and is made
// only once the worksheet has passed its check: a file that is no
// worksheet leaves the named CSV file as it was.
void run_mode1_sequence() {
  scan_worksheet_header();
  create_output_file();
  start_csv_file();
  set_message_subject(view_of(worksheet_file_name));
  reset_cell_position();
  // The CSV writer takes the cells unless the program put another consumer
  // in place (the batch program's warnings pass them on to it).
  if (!cell_consumer_in_use()) use_cell_consumer(&csv_cell_consumer);
  read_records();
  close_csv_file();
  close_file(worksheet_file);
  end_process();
}
