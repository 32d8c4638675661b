// The two conversions, run by the main flow once the mode's files are open.
// Both end the process.
#pragma once

#include "csv/csv_reader.h"

[[noreturn]] void run_mode1_sequence();  // worksheet file to CSV file
[[noreturn]] void run_mode2_sequence();  // data file into the worksheet file

// Mode 2's checks, on the worksheet file and the data file that
// open_mode2_inputs opened, reading both and writing nothing: the header
// scan with its format and length checks, then the whole data file. A
// refusal ends the program with its message (exit code 1). Returns the
// account of the data file; its values are kept for read_data_file.
data_file_check check_mode2_files();
// Called with the account of the data file once it has passed those
// checks, before anything is written; it may refuse the data file with
// fatal_stop. nullptr (at the start): every data file that passed goes.
extern void (*data_check_watcher)(const data_file_check& check);
