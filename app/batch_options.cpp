/*
 * Turns the arguments of the batch program into one batch_call. parse_batch_call walks them once,
 * handing long options to take_option and collecting the rest as operands, and only then checks
 * the command, the number of operands and the combinations. The first problem found ends the
 * parsing: wrong writes its text and marks the call, so an earlier error wins over a later --help,
 * and the other way round. File names and option values stay pointers into argv, which must
 * outlive the result; the problem text is a copy.
 */
#include "app/batch_options.h"

#include <cstdio>
#include <cstring>

namespace {

// The value none is the answer of a failed lookup; find_option has then already recorded the
// problem.
enum class option { backup, book, help, rfc4180, utf8, verbose, version, none };

struct option_name {
  const char* name;
  option which;
};

// The names stand without their dashes. Since any unique beginning is accepted, a new entry can
// make a short form ambiguous that worked before: --ver fits verbose and version, while --vers
// fits only version.
constexpr option_name options[] = {
    {"backup", option::backup},   {"book", option::book}, {"help", option::help},
    {"rfc4180", option::rfc4180}, {"utf8", option::utf8}, {"verbose", option::verbose},
    {"version", option::version},
};

// The format may hold one %s at most, as only one argument is passed; a format without one ignores
// it. A long text is cut to the size of problem and still ends in a zero byte. The result is false
// in every case, so that take_option can return it directly.
bool wrong(batch_call& call, const char* format, const char* what = "") {
  std::snprintf(call.problem, sizeof call.problem, format, what);
  call.command = batch_command::wrong;
  return false;
}

// The option a name stands for: the option of that name, or the only one
// it abbreviates.
option find_option(const char* name, std::size_t length, batch_call& call, const char* argument) {
  option found = option::none;
  int matches = 0;
  for (const option_name& o : options) {
    // A full name wins at once, whatever the count of abbreviations so far, so an option whose
    // name begins another one could still be chosen.
    if (std::strlen(o.name) == length && std::strncmp(o.name, name, length) == 0) return o.which;
    if (std::strncmp(o.name, name, length) == 0) {
      found = o.which;
      ++matches;
    }
  }
  // With several matches, found holds just the last of them and must not be used. A length of 0,
  // as in "--=x", fits all seven names and is reported as ambiguous.
  if (matches == 1) return found;
  wrong(call, matches == 0 ? "unrecognized option '%s'" : "option '%s' is ambiguous", argument);
  return option::none;
}

// One option argument; false when the call is wrong. *index moves past an
// option's value given as the next argument.
bool take_option(int argc, const char* const* argv, int* index, batch_call& call) {
  const char* argument = argv[*index];
  const char* name = argument + 2;
  const char* equals = std::strchr(name, '=');
  // The lookup must not see the value: for "--backup=a.bak" the name starts at "backup=a.bak" and
  // the length is 6.
  std::size_t length = equals ? static_cast<std::size_t>(equals - name) : std::strlen(name);
  option which = find_option(name, length, call, argument);
  if (which == option::none) return false;
  // These two options need a value; the other five refuse one, even an empty one after the equals
  // sign.
  const bool takes_value = which == option::backup || which == option::book;
  if (!takes_value && equals) {
    char shown[64];
    // Quotes the name as typed, without its value: "--verb=1" is shown as "--verb". It has matched
    // an option by now, so it is at most 7 bytes long and fits.
    std::snprintf(shown, sizeof shown, "--%.*s", static_cast<int>(length), name);
    return wrong(call, "option '%s' doesn't allow an argument", shown);
  }
  switch (which) {
    case option::backup:
    case option::book: {
      // A reference to the field itself, so one piece of code fills either. An option given twice
      // keeps the later value.
      const char*& value = which == option::backup ? call.backup : call.book;
      if (equals) {
        value = equals + 1;
      } else if (*index + 1 < argc) {
        // The next argument is the value whatever it looks like: in "--backup --verbose" the
        // working copy is named "--verbose". Advancing *index moves the caller's loop too, so the
        // value is not read again as an option or operand.
        value = argv[++*index];
      } else {
        return wrong(call, "option '%s' requires an argument",
                     which == option::backup ? "--backup" : "--book");
      }
      return true;
    }
    case option::help:
      call.command = batch_command::help;
      return true;
    case option::version:
      call.command = batch_command::version;
      return true;
    case option::rfc4180:
      call.rfc4180 = true;
      return true;
    case option::utf8:
      call.utf8 = true;
      return true;
    case option::verbose:
      call.verbose = true;
      return true;
    case option::none:
      break;
  }
  return false;
}

}  // namespace

batch_call parse_batch_call(int argc, const char* const* argv) {
  batch_call call;
  std::vector<const char*> operands;
  // Once set, this turns off all three option tests below, so that a file name may begin with a
  // dash.
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (!options_ended && std::strcmp(argument, "--") == 0) {
      options_ended = true;
      continue;
    }
    if (!options_ended && argument[0] == '-' && argument[1] == '-') {
      if (!take_option(argc, argv, &i, call)) return call;
      // --help and --version act at once, as GNU tools do.
      if (call.command == batch_command::help || call.command == batch_command::version)
        return call;
      continue;
    }
    // A lone "-" does not meet this condition and becomes an operand, since it can stand for a
    // standard stream.
    if (!options_ended && argument[0] == '-' && argument[1] != '\0') {
      // Only the first letter is quoted: "-xyz" is reported as 'x'.
      wrong(call, "invalid option -- '%.1s'", argument + 1);
      return call;
    }
    operands.push_back(argument);
  }

  const int operand_count = static_cast<int>(operands.size());
  if (operand_count == 0) {
    wrong(call, "missing command");
    return call;
  }
  // Held apart from call.command, which stays at wrong until the checks of the command have
  // passed.
  batch_command command;
  if (std::strcmp(operands[0], "to-csv") == 0) {
    command = batch_command::to_csv;
  } else if (std::strcmp(operands[0], "to-sheet") == 0) {
    command = batch_command::to_sheet;
  } else if (std::strcmp(operands[0], "to-xlsx") == 0) {
    command = batch_command::to_xlsx;
  } else {
    wrong(call, "unknown command '%s'", operands[0]);
    return call;
  }
  // Tested before the commands part ways, so the code for to-csv and to-sheet further down never
  // meets a --book value.
  if (command != batch_command::to_xlsx && call.book) {
    wrong(call, "option '%s' is for to-xlsx only", "--book");
    return call;
  }
  if (command == batch_command::to_xlsx) {
    if (call.backup) {
      wrong(call, "option '%s' is for to-sheet only", "--backup");
      return call;
    }
    // The count includes the command word. With --book that leaves at least one worksheet; without
    // it, a worksheet and the workbook.
    const int needed = call.book ? 2 : 3;
    if (operand_count < needed) {
      wrong(call, "missing file operand after '%s'", operands[operand_count - 1]);
      return call;
    }
    if (!call.book && operand_count > 3) {
      wrong(call, "extra operand '%s'", operands[3]);
      return call;
    }
    call.command = command;
    // "to-xlsx a b" gives the worksheet a and the workbook b, while "to-xlsx --book=c a b" gives
    // the worksheets a and b and the workbook c. The first and second fields stay null for this
    // command.
    call.worksheets.assign(operands.begin() + 1, call.book ? operands.end() : operands.end() - 1);
    // Must follow the assignment above, which reads call.book to tell whether the last operand is
    // a worksheet.
    if (!call.book) call.book = operands[2];
    return call;
  }
  if (operand_count > 3) {
    wrong(call, "extra operand '%s'", operands[3]);
    return call;
  }
  if (operand_count < 3) {
    // Names the last operand present: the command itself when it stands alone, otherwise the first
    // file.
    wrong(call, "missing file operand after '%s'", operand_count == 1 ? operands[0] : operands[1]);
    return call;
  }
  if (command == batch_command::to_csv && call.backup) {
    wrong(call, "option '%s' is for to-sheet only", "--backup");
    return call;
  }
  // "-" is the standard input or output, for the CSV file only (and the
  // worksheet that to-csv only reads).
  if (command == batch_command::to_sheet && std::strcmp(operands[2], "-") == 0) {
    wrong(call, "the worksheet of to-sheet cannot be '-': it is rewritten");
    return call;
  }
  // Only to-sheet can still have a backup here, as to-csv with one was refused above.
  if (call.backup && std::strcmp(call.backup, "-") == 0) {
    wrong(call, "the working copy cannot be '-'");
    return call;
  }
  if (command == batch_command::to_csv && call.verbose && std::strcmp(operands[2], "-") == 0) {
    wrong(call,
          "option '--verbose' shows the values on standard output: the CSV file cannot be '-'");
    return call;
  }
  // From here on the call counts as valid. The operands keep their order from the command line, so
  // which of the two is the worksheet depends on the command.
  call.command = command;
  call.first = operands[1];
  call.second = operands[2];
  return call;
}

// These four lines also open the text of batch_help_text, so a change to one belongs in both.
const char* batch_usage_text() {
  return "Usage: calcconv-batch [OPTION]... to-csv WORKSHEET CSVFILE\n"
         "  or:  calcconv-batch [OPTION]... to-sheet CSVFILE WORKSHEET [--backup FILE]\n"
         "  or:  calcconv-batch [OPTION]... to-xlsx WORKSHEET XLSXFILE\n"
         "  or:  calcconv-batch [OPTION]... to-xlsx --book XLSXFILE WORKSHEET...\n";
}

// The option list here is written by hand beside the options table; a new option needs an entry in
// both, and its value or flag handled in take_option.
const char* batch_help_text() {
  return "Usage: calcconv-batch [OPTION]... to-csv WORKSHEET CSVFILE\n"
         "  or:  calcconv-batch [OPTION]... to-sheet CSVFILE WORKSHEET [--backup FILE]\n"
         "  or:  calcconv-batch [OPTION]... to-xlsx WORKSHEET XLSXFILE\n"
         "  or:  calcconv-batch [OPTION]... to-xlsx --book XLSXFILE WORKSHEET...\n"
         "Convert a worksheet file of the Japanese DOS spreadsheet into a CSV file\n"
         "(to-csv), or write the values of a CSV file into an existing worksheet file\n"
         "(to-sheet), as calcconv does, without a terminal; or make a workbook for\n"
         "today's spreadsheets of one or more worksheets (to-xlsx).\n"
         "\n"
         "to-xlsx puts each cell at its row and column. A numeric cell whose value is\n"
         "a plain decimal number (-5, 98.50, .5) becomes a number shown with its\n"
         "decimals; one of more than 15 significant digits stays text, as does every\n"
         "other value, in UTF-8. A cell out of order or given twice (the later one\n"
         "counts), a byte of no character (U+FFFD) and a cell outside a sheet are\n"
         "warned about. With --book each worksheet becomes a sheet named after its\n"
         "file; a worksheet that cannot be read leaves XLSXFILE as it was. The\n"
         "workbook is written beside XLSXFILE and takes its place when complete.\n"
         "\n"
         "to-sheet first copies the worksheet, as it was, to the working copy\n"
         "working.bak in the current folder; a worksheet that cannot be rewritten in\n"
         "full is put back from there. A data file the worksheet cannot take is\n"
         "refused before anything is written.\n"
         "\n"
         "File names are taken as the shell gives them: any length, any folder, and\n"
         "exactly as they are spelt. A worksheet or CSV file that is only read may be\n"
         "read-only. '-' as the CSV file is standard output for to-csv and standard\n"
         "input for to-sheet; \"--\" ends the options, so that a name may start with '-'.\n"
         "\n"
         "Options:\n"
         "      --backup=FILE  to-sheet: make the working copy FILE, not working.bak\n"
         "      --book=FILE    to-xlsx: one workbook FILE of all the worksheets given\n"
         "      --utf8         the CSV file is UTF-8, not Shift-JIS; to-sheet refuses a\n"
         "                       value with no Shift-JIS form or of more than 80 bytes\n"
         "                       in Shift-JIS\n"
         "      --rfc4180      quote the CSV values that hold a comma, a double quote,\n"
         "                       CR or LF, and read quoted values back (RFC 4180)\n"
         "      --verbose      show each value on standard output as calcconv does\n"
         "      --help         display this help and exit\n"
         "      --version      output version information and exit\n"
         "\n"
         "Without --utf8 and --rfc4180 the bytes are moved exactly as calcconv moves\n"
         "them: Shift-JIS values, commas and CR LF, nothing quoted, 80 bytes a value.\n"
         "Messages go to standard error, one line each:\n"
         "  calcconv-batch: FILE: message\n"
         "\n"
         "Exit status:\n"
         " 0  the conversion is done\n"
         " 1  it failed (the message says why)\n"
         " 2  wrong call\n";
}
