// The conversions of calcconv-batch, each from its file names to the end of
// its run: they end through end_process (the process, or the run of
// run_once), with the exit code and the messages of the interactive
// program's conversions.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "batch/info.h"
#include "batch/options.h"
#include "services/text.h"

// to-csv: the worksheet file into the CSV file.
[[noreturn]] void convert_to_csv(const char* worksheet, const char* csv);
// to-sheet: the CSV file (the data file) into the worksheet file, the
// working copy made once every check has passed (with batch.check, the
// checks alone).
[[noreturn]] void convert_to_sheet(const char* csv, const char* worksheet);

// The batch program's state (one value, `batch`): first how the
// conversions are made, kept for the whole run; each conversion puts them on
// the program-wide state afresh (start_conversion_state).
struct batch_state {
  // The CSV switches of csv_format.h as the call sets them.
  bool csv_utf8 = false;
  bool csv_rfc4180 = false;
  bool csv_byte_order_mark = false;
  bool csv_lf = false;
  // to-csv, to-xlsx: an output file that exists is kept; the conversion
  // says so and fails (no_clobber_refusal).
  bool no_clobber = false;
  const char* working_copy = nullptr;  // to-sheet; nullptr: "working.bak"
  // to-sheet: the CSV file's character set is found per file (else
  // csv.format.utf8 holds it).
  bool find_encoding = false;
  bool tell_encoding = false;  // a message line says which one was taken
  // A message line for each value cut to 80 bytes and each record out of
  // order, naming its row and column.
  bool warnings = true;
  // to-sheet --check: every check of to-sheet and a line about what it would
  // write; nothing is written, replaced or locked.
  bool check = false;
  // to-sheet: a data file without a single value is written too (else it
  // is refused: an empty file from a failed command would empty the sheet).
  bool allow_empty = false;

  // One conversion's (start_conversion_state: batch.conversion = {}).
  struct conversion_part {
    bool cell_seen = false;  // a cell came before: the warnings look at its place
  } conversion;

  // The loop over many files (convert_files: batch.files = {}).
  struct files_part {
    // The outputs of the loop so far, each with whether it counts as failed.
    std::unordered_map<std::string, bool> outputs;
    int failed = 0;
    // The folder of the outputs: made when the first output is begun, so
    // that a run that makes none leaves none behind.
    const char* run_folder = nullptr;
    bool run_folder_made = false;
  } files;

  // info (show_worksheet_info: batch.info = {}).
  struct info_part {
    info_form form = info_form::block;
    bool header_written = false;
  } info;

  // The texts in the user's language were looked up (start_batch_texts).
  bool texts_started = false;
};
extern batch_state batch;

// A message line about the cell at row and column of `file` (the subject
// of the messages stays what it was).
void warn_about_cell(text file, std::int32_t row, std::int32_t column, text what);

// Puts the watchers of the warnings in place (once, at the start).
void start_batch_warnings();

// The start of every conversion command: messages on standard error naming
// the program, the echo with --verbose (standard output), names as the shell
// hands them over (the files only read may be read-only), the switches of
// the call, the file services and the watchers of the warnings.
void start_batch_program(const batch_call& call);

// A "-" of the call whose standard stream was closed when the program
// started (it would read or write /dev/null in its place) ends the process
// with exit code 1 and a message naming "-", before any file is touched.
void refuse_closed_standard_streams(const batch_call& call);

// The program-wide state of a conversion as at the start of the process,
// for the next conversion in the same process: each subsystem's start
// (services, worksheet, CSV, the interactive program's), then the call's
// settings and the watchers of the warnings on it.
void start_conversion_state();
// Whether the file of that host path is a worksheet, by the one rule of
// header_scan.h (only the first bytes of a long CSV file are read); "-" and
// a file that cannot be read are none. Read only, with a file object of
// its own: the scan's results stay as they were. The batch
// program never writes over a worksheet it was not asked to convert: two
// worksheets given where a worksheet and its output belong (a forgotten
// -d) would lose the second.
bool is_a_worksheet(const char* host_name);

// With --no-clobber, an output that exists (any kind of file, a symlink
// too, not followed) ends the conversion with exit code 1 and a line
// naming it, before any file is opened; "-" is never one.
void refuse_existing_output(const char* host_name);

// A host path into the worksheet file's name; one too long ends the run.
void take_worksheet_name(const char* host_name);
