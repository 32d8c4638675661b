// The conversions (library calc_conversion), which every front end calls:
// calcconv after its menu and prompts, calcconv-batch for each file of its
// command line. Each takes the mode as a parameter and the file names as
// the front end put them into the file-name variables; nothing here knows
// which front end calls.
//
//   conversion.h    the two conversions, and a whole run of one
//   file_opening.h  the mode's files, and mode 2's working copy
//   mode1.cpp       worksheet file to CSV file
//   mode2.cpp       data file into the worksheet file
//   texts.h         the texts of the file opening
//
// They join the worksheet side (worksheet/) to the CSV side (csv/).
#pragma once

#include <cstdint>

#include "conversion/texts.h"
#include "csv/csv_reader.h"
#include "services/text.h"

// The direction of a conversion, numbered as calcconv's menu lines.
enum class conversion_mode : std::int32_t {
  worksheet_to_csv = 1,  // mode 1
  csv_to_worksheet = 2,  // mode 2
};

// The conversion library's state (one value, `conversion`).
struct conversion_state {
  // The working copy of mode 2: "working.bak" in the current folder unless
  // set otherwise before open_files.
  text working_copy_file_name = msg::working_copy_name;
  // Called by check_mode2_files with the account of the data file as soon
  // as the data file has been read, before any of its refusals; it may
  // refuse the data file itself (fatal_stop). nullptr (at start): none.
  void (*data_file_guard)(const data_file_check& check) = nullptr;
  // Called with the account of the data file once it has passed those
  // checks, before anything is written; it may refuse the data file with
  // fatal_stop. nullptr (at the start): every data file that passed goes.
  void (*data_check_watcher)(const data_file_check& check) = nullptr;
};
extern conversion_state conversion;

// The conversion library's state as at the start of the process: the
// working copy "working.bak", no guard or watcher of the data file
// (conversion = {}).
void start_conversion_library_state();

// A whole conversion of the files named in the program's file-name
// variables (program_files.h) and conversion.working_copy_file_name:
// the mode's files opened (open_files), then its sequence. Ends through end_process, as every way
// out of the program does: the end of the process, or of the run of run_once.
[[noreturn]] void run_conversion(conversion_mode mode);

// The two sequences, run once the mode's files are open. Both end through
// end_process.
[[noreturn]] void run_mode1_sequence();  // worksheet file to CSV file
[[noreturn]] void run_mode2_sequence();  // data file into the worksheet file

// Mode 2's checks, on the worksheet file and the data file that
// open_mode2_inputs opened, reading both and writing nothing: the header
// scan with its format and length checks, then the whole data file. A
// refusal ends the program with its message (exit code 1). Returns the
// account of the data file; its values are kept for read_data_file.
data_file_check check_mode2_files();
