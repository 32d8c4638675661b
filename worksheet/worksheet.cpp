/*
 * Resets the worksheet state by running each part's own start function.
 */
#include "worksheet/worksheet.h"

void start_worksheet_state() {
  start_header_scan_state();
  start_record_reader_state();
  start_cell_writer_state();
  start_summary_state();
}
