// Worksheet file access (library calc_worksheet): the worksheet files of the
// spreadsheet, read and written in their own format. It uses the services
// below it and knows nothing of CSV; the conversions join it to csv/.
//
//   header_scan.h        the data block: block tag, length field, block
//                        preamble; the row and column counters
//   record_reader.h      the cell records, handed one by one to the cell
//                        consumer in place (mode 1: the CSV writer)
//   cell_writer.h        the new worksheet of mode 2, record by record
//   worksheet_summary.h  what a worksheet holds, nothing converted (info)
//   cell_places.h        where each cell goes in a sheet held whole (the
//                        spreadsheet CSV forms, the workbook)
//
// Its state is program-wide, as the conversions share it: one value of
// worksheet_state, a part for each file that keeps any.
#pragma once

#include "worksheet/cell_writer.h"
#include "worksheet/header_scan.h"
#include "worksheet/record_reader.h"
#include "worksheet/worksheet_summary.h"

struct worksheet_state {
  header_scan_state scan;
  record_reader_state reader;
  cell_writer_state writer;
  summary_state summary;
};
extern worksheet_state worksheet;

// The whole worksheet subsystem as at the start of the process: scan
// results, counters, the record last read, no cell consumer, no record
// bytes written (worksheet = {}).
void start_worksheet_state();
