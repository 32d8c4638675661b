// CSV text (library calc_csv): the CSV file of mode 1 and the data file of
// mode 2, and the joining of each to the worksheet side, which it uses.
//
//   csv_format.h  the switches of the CSV side (UTF-8, RFC 4180 quoting) and
//                 the value conversions they need
//   csv_writer.h  the CSV file written from the record reader's cells; the
//                 CSV writer as the reader's cell consumer (mode 1)
//   csv_reader.h  the data file checked, then its values handed to the cell
//                 writer (mode 2)
//
// Its state is program-wide: one value of csv_state, a part for each file
// that keeps any.
#pragma once

#include "csv/csv_format.h"
#include "csv/csv_reader.h"
#include "csv/csv_writer.h"

struct csv_state {
  csv_format_state format;
  csv_writer_state writer;
  csv_reader_state reader;
};
extern csv_state csv;

// The whole CSV subsystem as at the start of the process: the switches off,
// no watchers, nothing read, checked or held (csv = {}).
void start_csv_state();
