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
//
// Its state is program-wide, as the conversions share it; each file keeps
// its own variables and a start function for them beside them.
#pragma once

// The whole worksheet subsystem as at the start of the process: scan
// results, counters, the record last read, no cell consumer, no record
// bytes written. A variable added to any of its files belongs in that
// file's part below.
void start_worksheet_state();

// Its parts, one in each file.
void start_header_scan_state();
void start_record_reader_state();
void start_cell_writer_state();
void start_summary_state();
