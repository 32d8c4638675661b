// The command line of calcconv-batch, GNU style: options anywhere (long
// options, a unique abbreviation will do, "--backup FILE" or
// "--backup=FILE"; the short options -d DIR and -n), "--" ends the options,
// then the command and its file names (to-xlsx: a worksheet and the
// workbook, or with --book or -d the worksheets).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// The name the program's messages start with.
inline constexpr const char* batch_program_name = "calcconv-batch";

enum class batch_command { to_csv, to_sheet, to_xlsx, info, help, version, wrong };

// A set of commands, one bit each.
using batch_commands = unsigned;
constexpr batch_commands command_bit(batch_command c) { return 1u << static_cast<unsigned>(c); }
inline constexpr batch_commands every_command =
    command_bit(batch_command::to_csv) | command_bit(batch_command::to_sheet) |
    command_bit(batch_command::to_xlsx) | command_bit(batch_command::info);
// "to-csv"; nullptr for what is no command of a call.
const char* batch_command_name(batch_command c);

enum class batch_option_id {
  dir,
  no_clobber,
  allow_empty,
  backup,
  book,
  check,
  dates,
  encoding,
  utf8,
  excel,
  lf,
  rfc4180,
  verbose,
  quiet,
  tsv,
  json,
  help,
  version
};

// An option of the command line: which commands take it, and its lines in
// --help. The check of a call, the help text and the test of the shells'
// completion read the one table of them.
struct batch_option {
  batch_option_id id;
  const char* name;  // --NAME
  char letter;       // also -LETTER; '\0': none
  bool takes_value;  // --NAME=VALUE, or the next argument
  // The commands that take it; none: it acts instead of a command (--help,
  // --version), wherever it is.
  batch_commands commands;
  const char* shown;  // how a wrong call names it: as the usage spells it
  const char* help;   // its lines in --help, a text for the translators
};

// Every option, in the order of --help.
std::span<const batch_option> batch_options();

// The character set of the CSV file: found out per file (to-sheet; to-csv
// writes Shift-JIS), Shift-JIS bytes as they are, or UTF-8.
enum class batch_encoding { automatic, sjis, utf8 };

struct batch_call {
  batch_command command = batch_command::wrong;
  // As the host gave them. to-csv: the worksheet file, then the CSV file,
  // or with a folder every worksheet file; to-sheet: the CSV file (the data
  // file), then the worksheet file; info: the files to look at.
  std::vector<const char*> files;
  const char* backup = nullptr;  // --backup FILE; nullptr: "working.bak"
  const char* folder = nullptr;  // -d DIR: the folder of the CSV files
  batch_encoding encoding = batch_encoding::automatic;
  // to-xlsx: the worksheets, and the workbook (--book FILE, or the second
  // file name).
  std::vector<const char*> worksheets;
  const char* book = nullptr;
  bool verbose = false;
  bool quiet = false;  // no warnings
  bool rfc4180 = false;
  // to-csv: a CSV file as a spreadsheet opens it by a double click (UTF-8
  // with a byte order mark, RFC 4180 quoting); to-sheet reads one back.
  bool excel = false;
  // to-xlsx: whether the worksheets go into one workbook named by --book
  // (else the workbook of one worksheet, or -d); dates and times as text.
  bool in_book = false;
  bool dates_as_text = false;
  bool tsv = false;    // info: one tab-separated line per file
  bool json = false;   // info: one JSON object per file
  bool check = false;  // to-sheet: the checks alone, nothing written
  // to-csv: LF line ends, and one after the last line (for line tools).
  bool lf = false;
  // to-csv, to-xlsx: an output that exists already is kept, and told.
  bool no_clobber = false;
  // to-sheet: a data file with no value empties the sheet.
  bool allow_empty = false;
  // The options given, one bit each (1 << batch_option_id).
  std::uint32_t given = 0;
  char problem[512] = {};  // what is wrong with a wrong call, in the locale's character set
};

batch_call parse_batch_call(int argc, const char* const* argv);

// The texts for --help and for the usage after a wrong call.
const char* batch_help_text();
const char* batch_usage_text();
