#include "csv/csv.h"

void start_csv_state() {
  start_csv_format_state();
  start_csv_writer_state();
  start_csv_reader_state();
}
