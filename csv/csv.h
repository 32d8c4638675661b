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
// Its state is program-wide; each file keeps its own variables and a start
// function for them beside them.
#pragma once

// The whole CSV subsystem as at the start of the process: both switches
// off, no watchers, nothing read or checked. A variable added to any of its
// files belongs in that file's part below.
void start_csv_state();

// Its parts, one in each file.
void start_csv_format_state();
void start_csv_reader_state();
void start_csv_writer_state();
