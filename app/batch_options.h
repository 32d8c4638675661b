// The command line of calcconv-batch, GNU style: options anywhere (long
// options only, a unique abbreviation will do, "--backup FILE" or
// "--backup=FILE"), "--" ends the options, then the command and its two file
// names (to-xlsx: a worksheet and the workbook, or with --book the
// worksheets).
#pragma once

#include <vector>

enum class batch_command { to_csv, to_sheet, to_xlsx, help, version, wrong };

struct batch_call {
  batch_command command = batch_command::wrong;
  // to-csv: the worksheet file, then the CSV file; to-sheet: the CSV file
  // (the data file), then the worksheet file. As the host gave them.
  const char* first = nullptr;
  const char* second = nullptr;
  const char* backup = nullptr;  // --backup FILE; nullptr: "working.bak"
  // to-xlsx: the worksheets, and the workbook (--book FILE, or the last
  // file name).
  std::vector<const char*> worksheets;
  const char* book = nullptr;
  bool verbose = false;
  bool utf8 = false;
  bool rfc4180 = false;
  char problem[200] = {};  // what is wrong with a wrong call
};

batch_call parse_batch_call(int argc, const char* const* argv);

// The texts for --help and for the usage after a wrong call.
const char* batch_help_text();
const char* batch_usage_text();
