/*
 * Reads the command line into a batch_call and builds the usage and help texts. One table
 * describes the options and serves the parser, the check of which command takes which option, and
 * the help, so these agree. parse_batch_call first goes through all the arguments, noting in
 * call.given which options appeared, and only then applies the rules of the command, because
 * options may stand before or after it. A failure goes through wrong(), which stores the message
 * and turns the command into batch_command::wrong. The call keeps pointers into argv, so argv must
 * outlive it.
 */
#include "batch/options.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "batch/texts.h"

namespace {

// One bit for each command, so that the table can name several with `|`.
constexpr batch_commands csv = command_bit(batch_command::to_csv);
constexpr batch_commands sheet = command_bit(batch_command::to_sheet);
constexpr batch_commands xlsx = command_bit(batch_command::to_xlsx);
constexpr batch_commands info = command_bit(batch_command::info);

// A row holds the id, the long name, the letter ('\0' for none), whether a value follows, the
// commands that take it, the spelling used in a complaint, and the help lines. Commands of 0 mark
// an option that belongs to no command and is not checked against one. The help shows the options
// in this order. A new row also needs a case in set_value or set_flag.
constexpr batch_option option_table[] = {
    {batch_option_id::dir, "dir", 'd', true, csv | xlsx, "-d",
     N_("  -d, --dir=DIR      to-csv, to-xlsx: convert each WORKSHEET into DIR\n")},
    {batch_option_id::no_clobber, "no-clobber", 'n', false, csv | xlsx, "--no-clobber",
     N_("  -n, --no-clobber   to-csv, to-xlsx: keep an output file that exists, say so\n"
        "                       and exit 1 (with -d: each one, and the others go on)\n")},
    {batch_option_id::allow_empty, "allow-empty", '\0', false, sheet, "--allow-empty",
     N_("      --allow-empty  to-sheet: write a CSV file that holds no value (the\n"
        "                       worksheet is left without cells)\n")},
    {batch_option_id::backup, "backup", '\0', true, sheet, "--backup",
     N_("      --backup=FILE  to-sheet: make the working copy FILE, not working.bak\n")},
    {batch_option_id::book, "book", '\0', true, xlsx, "--book",
     N_("      --book=FILE    to-xlsx: one workbook FILE of all the worksheets given\n")},
    {batch_option_id::check, "check", '\0', false, sheet, "--check",
     N_("      --check        to-sheet: check the files only, write nothing (a dry run)\n")},
    {batch_option_id::dates, "dates", '\0', true, xlsx, "--dates",
     N_("      --dates=dates|text\n"
        "                     to-xlsx: dates and times in numeric cells become date\n"
        "                       and time cells (dates, the default) or stay text\n")},
    {batch_option_id::encoding, "encoding", '\0', true, every_command, "--encoding",
     N_("      --encoding=auto|sjis|utf8\n"
        "                     the CSV file's character set. to-sheet: auto (the\n"
        "                       default) reads a file as UTF-8 when it starts with a\n"
        "                       byte order mark, or when it is valid UTF-8 with a\n"
        "                       character of 3 or 4 bytes, or valid UTF-8 with one of\n"
        "                       2 bytes and not valid Shift-JIS; otherwise as\n"
        "                       Shift-JIS bytes. A file valid both ways is told\n"
        "                       which one was taken. to-csv writes Shift-JIS unless\n"
        "                       utf8 is asked for\n")},
    {batch_option_id::utf8, "utf8", '\0', false, every_command, "--utf8",
     N_("      --utf8         the same as --encoding=utf8. to-sheet refuses a value\n"
        "                       with no Shift-JIS form or of more than 80 bytes in\n"
        "                       Shift-JIS\n")},
    {batch_option_id::excel, "excel", '\0', false, csv | sheet, "--excel",
     N_("      --excel        a CSV file as a spreadsheet opens it by a double click:\n"
        "                       UTF-8 with a byte order mark (to-csv writes it),\n"
        "                       --rfc4180 quoting, CR LF\n")},
    {batch_option_id::lf, "lf", '\0', false, csv, "--lf",
     N_("      --lf           to-csv: LF line ends, and one after the last line, for\n"
        "                       wc -l, read and cut; with --excel, --rfc4180 and --utf8\n"
        "                       too, which it changes in nothing else\n")},
    {batch_option_id::rfc4180, "rfc4180", '\0', false, every_command, "--rfc4180",
     N_("      --rfc4180      quote the CSV values that hold a comma, a double quote,\n"
        "                       CR or LF, and read quoted values back (RFC 4180)\n")},
    {batch_option_id::verbose, "verbose", '\0', false, every_command, "--verbose",
     N_("      --verbose      show each value on standard output as calcconv does;\n"
        "                       to-sheet also says which encoding it took\n")},
    {batch_option_id::quiet, "quiet", '\0', false, every_command, "--quiet",
     N_("      --quiet        no warnings (values cut to 80 bytes, records out of\n"
        "                       order, bytes of no character, to-xlsx's cells) and\n"
        "                       no word on a data file valid both ways\n")},
    {batch_option_id::tsv, "tsv", '\0', false, info, "--tsv",
     N_("      --tsv          info: a header line, then one tab-separated line per file\n")},
    {batch_option_id::json, "json", '\0', false, info, "--json",
     N_("      --json         info: one JSON object per file (JSON Lines), the fields\n"
        "                       of --tsv, and file_hex: the name's bytes in hex\n")},
    {batch_option_id::help, "help", '\0', false, 0, "--help",
     N_("      --help         display this help and exit\n")},
    {batch_option_id::version, "version", '\0', false, 0, "--version",
     N_("      --version      output version information and exit\n")},
};

// Runs at compile time: the row at index i must have the id with the value i. So an id can index
// batch_options(), no id is missing or given twice, and bit() has a different bit for each row.
constexpr bool in_id_order() {
  for (std::size_t i = 0; i < std::size(option_table); ++i)
    if (static_cast<std::size_t>(option_table[i].id) != i) return false;
  return true;
}
static_assert(in_id_order(), "the rows of the option table in the order of their ids");

// The bit of an option in call.given. dir is the first row, id 0, and gets 1; backup has id 3 and
// gets 8. Thirty-two bits allow ids from 0 to 31.
constexpr std::uint32_t bit(batch_option_id id) { return 1u << static_cast<unsigned>(id); }

// What a call says of an option its command does not take, by the commands
// that take it.
constexpr const char* misplaced_format(batch_commands commands) {
  if (commands == csv) return N_("option '%s' is for to-csv only");
  if (commands == sheet) return N_("option '%s' is for to-sheet only");
  if (commands == xlsx) return N_("option '%s' is for to-xlsx only");
  if (commands == info) return N_("option '%s' is for info only");
  if (commands == (csv | sheet)) return N_("option '%s' is for to-csv and to-sheet only");
  if (commands == (csv | xlsx)) return N_("option '%s' is for to-csv and to-xlsx only");
  // No sentence exists for this set of commands. every_option_placed turns that into a build
  // error, so options_fit does not pass a null format to wrong().
  return nullptr;
}

// Rows with 0 or every_command need no sentence of their own. For the others a new combination of
// commands, such as sheet with xlsx, stops the build until misplaced_format has a text for it.
constexpr bool every_option_placed() {
  for (const batch_option& o : option_table)
    if (o.commands != 0 && o.commands != every_command && !misplaced_format(o.commands))
      return false;
  return true;
}
static_assert(every_option_placed(), "a wrong call names the commands of every option");

// What is wrong, in the user's language (the formats are English texts for
// tr, "%s" the part of the call it is about).
bool wrong(batch_call& call, const char* format, const char* what = "") {
  // In the locale's character set, as the argument is: the line shows both
  // as a host text.
  std::snprintf(call.problem, sizeof call.problem, "%s",
                fill(for_locale(tr(format)).c_str(), {}, {what}).c_str());
  // Overwrites whatever command was set, and main then exits with 2. The result is false in every
  // case, so a check can report and fail in one statement, `return wrong(...)`. A message longer
  // than call.problem is cut to fit it.
  call.command = batch_command::wrong;
  return false;
}

// The option a name stands for: the option of that name, or the only one
// it abbreviates.
const batch_option* find_option(const char* name, std::size_t length, batch_call& call,
                                const char* argument) {
  // Compares only `length` characters, because the name in "--book=FILE" ends at the '=' and not
  // at a zero. "--js" finds json alone; "--ve" begins both verbose and version and is ambiguous.
  const batch_option* found = nullptr;
  int matches = 0;
  for (const batch_option& o : option_table) {
    // A full name is taken at once, whatever was counted before it, so an option whose name also
    // begins a longer one can still be given.
    if (std::strlen(o.name) == length && std::strncmp(o.name, name, length) == 0) return &o;
    if (std::strncmp(o.name, name, length) == 0) {
      found = &o;
      ++matches;
    }
  }
  if (matches == 1) return found;
  wrong(call, matches == 0 ? N_("unrecognized option '%s'") : N_("option '%s' is ambiguous"),
        argument);
  return nullptr;
}

// The value must be spelt in full: option names may be shortened, but "--encoding=utf" is refused.
// This sets the same field as --utf8, so the last of the two on the command line counts.
bool take_encoding(const char* value, batch_call& call) {
  if (std::strcmp(value, "auto") == 0) {
    call.encoding = batch_encoding::automatic;
  } else if (std::strcmp(value, "sjis") == 0) {
    call.encoding = batch_encoding::sjis;
  } else if (std::strcmp(value, "utf8") == 0) {
    call.encoding = batch_encoding::utf8;
  } else {
    return wrong(call, "invalid encoding '%s' (auto, sjis or utf8)", value);
  }
  return true;
}

bool set_value(batch_option_id which, const char* value, batch_call& call) {
  switch (which) {
    case batch_option_id::backup:
      // The argument's own pointer is stored, not a copy. Giving the option again replaces the
      // earlier value, as with the folder and the workbook.
      call.backup = value;
      return true;
    case batch_option_id::book:
      call.book = value;
      return true;
    case batch_option_id::dir:
      call.folder = value;
      return true;
    case batch_option_id::encoding:
      return take_encoding(value, call);
    case batch_option_id::dates:
      if (std::strcmp(value, "text") == 0) {
        call.dates_as_text = true;
      } else if (std::strcmp(value, "dates") == 0) {
        // Set although it is the default, so that "--dates=text --dates=dates" ends with dates.
        call.dates_as_text = false;
      } else {
        return wrong(call, "invalid argument '%s' for '--dates' (dates or text)", value);
      }
      return true;
    // Reached only if the table says an option takes a value and no case above handles it. That
    // would end the parse without a message, so each row with a value needs its case here.
    default:
      return false;
  }
}

// An option without a value.
bool set_flag(batch_option_id which, batch_call& call) {
  switch (which) {
    case batch_option_id::help:
      // Stored as the command itself. parse_batch_call looks for this right after the option and
      // returns, so arguments after --help are not read and cannot be wrong.
      call.command = batch_command::help;
      return true;
    case batch_option_id::version:
      call.command = batch_command::version;
      return true;
    case batch_option_id::quiet:
      call.quiet = true;
      return true;
    case batch_option_id::rfc4180:
      call.rfc4180 = true;
      return true;
    case batch_option_id::excel:
      call.excel = true;
      return true;
    case batch_option_id::tsv:
      call.tsv = true;
      return true;
    case batch_option_id::json:
      call.json = true;
      return true;
    case batch_option_id::check:
      call.check = true;
      return true;
    case batch_option_id::lf:
      call.lf = true;
      return true;
    case batch_option_id::no_clobber:
      call.no_clobber = true;
      return true;
    case batch_option_id::allow_empty:
      call.allow_empty = true;
      return true;
    case batch_option_id::utf8:
      // Shares its field with --encoding: "--utf8 --encoding=sjis" ends as sjis, while the other
      // order ends as UTF-8.
      call.encoding = batch_encoding::utf8;
      return true;
    case batch_option_id::verbose:
      call.verbose = true;
      return true;
    default:
      return false;
  }
}

// One long option; false when the call is wrong. *index moves past an
// option's value given as the next argument.
bool take_option(int argc, const char* const* argv, int* index, batch_call& call) {
  const char* argument = argv[*index];
  const char* name = argument + 2;
  const char* equals = std::strchr(name, '=');
  // The first '=' separates name and value, so a value may contain more of them: "--book=a=b.xlsx"
  // has a name of length 4 and the value "a=b.xlsx".
  std::size_t length = equals ? static_cast<std::size_t>(equals - name) : std::strlen(name);
  const batch_option* o = find_option(name, length, call, argument);
  if (!o) return false;
  char shown[64];
  // Messages from here on show the full name even if the user shortened it: "--verb=1" is reported
  // as '--verbose'.
  std::snprintf(shown, sizeof shown, "--%s", o->name);
  if (!o->takes_value && equals) return wrong(call, "option '%s' doesn't allow an argument", shown);
  // Only noted here; whether the command takes the option is settled in options_fit, since the
  // command may not have been read yet.
  call.given |= bit(o->id);
  if (!o->takes_value) return set_flag(o->id, call);
  if (equals) return set_value(o->id, equals + 1, call);
  // The next argument is the value whatever it looks like, even if it starts with '-'. Moving
  // *index moves the loop of parse_batch_call too, so the value is not read again as a file name.
  if (*index + 1 < argc) return set_value(o->id, argv[++*index], call);
  return wrong(call, "option '%s' requires an argument", shown);
}

// Short options, bundled as GNU tools take them: "-nd DIR", "-ndDIR", and
// an option's value joined to its letter ("-dDIR") or the next argument.
bool take_short_option(int argc, const char* const* argv, int* index, batch_call& call) {
  const char* argument = argv[*index];
  // Each letter is looked up in turn until one takes a value, which ends the bundle. In "-nd out"
  // the n sets a flag, then d finds nothing behind it and takes "out".
  for (const char* p = argument + 1; *p; ++p) {
    const batch_option* o = nullptr;
    // Options without a letter hold '\0' in the table; they cannot match, because the loop stops
    // at the end of the argument.
    for (const batch_option& candidate : option_table)
      if (candidate.letter == *p) o = &candidate;
    const char letter[2] = {*p, '\0'};
    if (!o) return wrong(call, "invalid option -- '%s'", letter);
    call.given |= bit(o->id);
    if (!o->takes_value) {
      set_flag(o->id, call);
      continue;
    }
    // All that is left of the argument is the value, even if it consists of option letters: "-dn"
    // names the folder "n" and does not set --no-clobber.
    if (p[1] != '\0') return set_value(o->id, p + 1, call);
    if (*index + 1 < argc) return set_value(o->id, argv[++*index], call);
    return wrong(call, "option requires an argument -- '%s'", letter);
  }
  return true;
}

bool is_dash(const char* name) { return std::strcmp(name, "-") == 0; }

// Every option given is one the command takes.
bool options_fit(batch_call& call) {
  // Goes through the table and not the command line, so of several misplaced options the first in
  // table order is reported: "to-sheet --tsv --lf" complains about --lf.
  for (const batch_option& o : option_table) {
    if ((call.given & bit(o.id)) == 0 || o.commands == 0) continue;
    // call.command must already be one of the four real commands here, which parse_batch_call sees
    // to before it calls check_command.
    if ((o.commands & command_bit(call.command)) == 0)
      return wrong(call, misplaced_format(o.commands), o.shown);
  }
  return true;
}

// The file names the command takes: two, or with -d or --book (and for
// info) one or more.
bool operands_fit(batch_call& call) {
  const std::vector<const char*>& files = call.files;
  // In these forms every operand is an input and the output comes from an option, or there is
  // none, so one file is enough and no number is too many.
  const bool many = call.command == batch_command::info || call.folder || call.book;
  // The message names the last thing that was given: "to-csv" alone is missing an operand after
  // 'to-csv', and "to-csv A" after 'A'.
  if (files.empty() || (!many && files.size() < 2))
    return wrong(call, "missing file operand after '%s'",
                 files.empty() ? batch_command_name(call.command) : files[0]);
  if (!many && files.size() > 2) return wrong(call, "extra operand '%s'", files[2]);
  return true;
}

// The worksheets and the workbook of to-xlsx.
bool take_workbook(batch_call& call) {
  // Brings the forms of to-xlsx into the same fields: worksheets holds the inputs and book the
  // output. With -d there is no single output, so book stays null and main works from files
  // instead.
  if (call.book || call.folder) {
    // Recorded separately because the other branch fills in book as well; after this function a
    // non-null book no longer shows that --book was given.
    call.in_book = call.book != nullptr;
    call.worksheets = call.files;
  } else {
    // operands_fit has made sure of exactly two files when neither --book nor -d was given, so
    // both elements exist.
    call.worksheets = {call.files[0]};
    call.book = call.files[1];
  }
  // A workbook is a zip file, written with seeks: no stream takes it.
  if (call.book && is_dash(call.book))
    return wrong(call, "the workbook of to-xlsx cannot be '-': it is not written as a stream");
  return true;
}

// The rules of each command for its files and options.
bool check_command(batch_call& call) {
  // Each check relies on the ones before it. After this one, --book means to-xlsx, --backup means
  // to-sheet, -d means to-csv or to-xlsx, and --excel means to-csv or to-sheet, so the tests below
  // need not ask for the command again.
  if (!options_fit(call)) return false;
  if (call.book && call.folder) return wrong(call, "options '--book' and '-d' exclude each other");
  // Must precede each use of files[1] below: for a form with two operands it guarantees that the
  // second one exists.
  if (!operands_fit(call)) return false;
  if (call.tsv && call.json) return wrong(call, "options '--tsv' and '--json' exclude each other");
  // --excel is carried out by setting the fields of other options. An encoding of sjis can only
  // come from an explicit request, so it is refused and not silently replaced; auto gives way to
  // UTF-8.
  if (call.excel) {
    if (call.encoding == batch_encoding::sjis)
      return wrong(call, "options '--excel' and '--encoding=sjis' exclude each other");
    // UTF-8 and RFC 4180, and to-csv's byte order mark.
    call.encoding = batch_encoding::utf8;
    // Set here and not in set_flag, so the result does not depend on where --excel stood among the
    // options.
    call.rfc4180 = true;
  }
  // With a folder each output is named after its input, and '-' has no name to make one from.
  if (call.folder) {
    for (const char* f : call.files)
      if (is_dash(f)) return wrong(call, "'-' names no file to convert into a folder");
  }
  // The rest concerns the CSV commands and info; what to-xlsx asks of '-' is checked in
  // take_workbook.
  if (call.command == batch_command::to_xlsx) return take_workbook(call);
  // "-" is the standard input or output, for the CSV file only (and the
  // worksheet that to-csv only reads).
  if (call.command == batch_command::to_sheet && is_dash(call.files[1]))
    return wrong(call, "the worksheet of to-sheet cannot be '-': it is rewritten");
  if (call.backup && is_dash(call.backup)) return wrong(call, "the working copy cannot be '-'");
  // The test for -d also protects files[1], since with a folder there may be a single file. There
  // the CSV goes to files and cannot mix with the values on standard output.
  if (call.command == batch_command::to_csv && !call.folder && call.verbose &&
      is_dash(call.files[1]))
    return wrong(call,
                 "option '--verbose' shows the values on standard output: the CSV file cannot be "
                 "'-'");
  return true;
}

}  // namespace

// A view of the constant table, valid for the whole run; the caller owns nothing.
std::span<const batch_option> batch_options() { return option_table; }

// The spelling on the command line, used both to recognise a command and to name it in a message.
// Help, version and wrong have no such spelling and give nullptr, so they must not be passed where
// a string is needed.
const char* batch_command_name(batch_command c) {
  switch (c) {
    case batch_command::to_csv:
      return "to-csv";
    case batch_command::to_sheet:
      return "to-sheet";
    case batch_command::to_xlsx:
      return "to-xlsx";
    case batch_command::info:
      return "info";
    default:
      return nullptr;
  }
}

// The first argument that is neither an option nor an option's value is the command, and the later
// ones are files, so "-n to-csv A B" and "to-csv A -n B" mean the same. The caller must look at
// call.command before it uses anything else: after a failure it is wrong, and the other fields
// hold whatever had been read by then.
batch_call parse_batch_call(int argc, const char* const* argv) {
  batch_call call;
  const char* command_name = nullptr;
  bool options_ended = false;
  // Starts at 1, past the program's name. take_option and take_short_option may move i over a
  // value.
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (!options_ended && std::strcmp(argument, "--") == 0) {
      // Only the first "--" is dropped. After it every argument is an operand, a second "--"
      // included, so "to-csv -- -a B" has the files "-a" and "B".
      options_ended = true;
      continue;
    }
    // Reading argument[1] is within bounds even for "-", where it is the terminating zero.
    if (!options_ended && argument[0] == '-' && argument[1] == '-') {
      if (!take_option(argc, argv, &i, call)) return call;
      // --help and --version act at once, as GNU tools do.
      if (call.command == batch_command::help || call.command == batch_command::version)
        return call;
      continue;
    }
    // A lone "-" does not enter this branch and is kept as an operand; check_command decides where
    // it may stand for a stream.
    if (!options_ended && argument[0] == '-' && argument[1] != '\0') {
      if (!take_short_option(argc, argv, &i, call)) return call;
      continue;
    }
    if (!command_name)
      command_name = argument;
    else
      call.files.push_back(argument);
  }

  if (!command_name) {
    wrong(call, "missing command");
    return call;
  }
  // Commands are compared whole, unlike long options: "to-c" is unknown, not short for to-csv.
  for (batch_command c : {batch_command::to_csv, batch_command::to_sheet, batch_command::to_xlsx,
                          batch_command::info}) {
    if (std::strcmp(command_name, batch_command_name(c)) == 0) {
      // Set before the check, which reads it. The result of check_command can be ignored, because
      // a failure has replaced the command with wrong by then.
      call.command = c;
      check_command(call);
      return call;
    }
  }
  wrong(call, "unknown command '%s'", command_name);
  return call;
}

// One text for all the forms, used at the head of the help and after the problem of a wrong call.
const char* batch_usage_text() {
  return tr(
      "Usage: calcconv-batch [OPTION]... to-csv WORKSHEET CSVFILE\n"
      "  or:  calcconv-batch [OPTION]... to-csv -d DIR WORKSHEET...\n"
      "  or:  calcconv-batch [OPTION]... to-sheet CSVFILE WORKSHEET [--backup FILE]\n"
      "  or:  calcconv-batch [OPTION]... to-sheet --check CSVFILE WORKSHEET\n"
      "  or:  calcconv-batch [OPTION]... to-xlsx WORKSHEET XLSXFILE\n"
      "  or:  calcconv-batch [OPTION]... to-xlsx -d DIR WORKSHEET...\n"
      "  or:  calcconv-batch [OPTION]... to-xlsx --book XLSXFILE WORKSHEET...\n"
      "  or:  calcconv-batch [OPTION]... info [--tsv | --json] FILE...\n");
}

const char* batch_help_text() {
  // The help, piece by piece: each paragraph and each option is a text of
  // its own for the translators, and a blank line ("") is not translated;
  // the options' lines come from their table.
  static constexpr const char* pieces[] = {
      N_("Convert a worksheet file of the Japanese DOS spreadsheet into a CSV file\n"
         "(to-csv), or write the values of a CSV file into an existing worksheet file\n"
         "(to-sheet), as calcconv does, without a terminal; or make a workbook for\n"
         "today's spreadsheets of one or more worksheets (to-xlsx); or tell what\n"
         "worksheet files hold before anything is converted (info).\n"),
      "",
      N_("to-xlsx puts each cell at its row and column. A numeric cell whose value is\n"
         "a plain decimal number (-5, 98.50, .5, 00123) becomes a number shown as\n"
         "written, with its decimals and leading zeros; one of more than 15\n"
         "significant digits stays text. A numeric cell that is exactly a date or\n"
         "time (2024/4/1, 2024-04-01, 12:30, 9:05:30, 2024/4/1 9:05) that exists\n"
         "becomes a date or time shown as written. Every other value is text, in\n"
         "UTF-8. Each column is as wide as its widest value as shown. A cell out of\n"
         "order or given twice (the later one counts), a byte of no character\n"
         "(U+FFFD), a value cut to 80 bytes and a cell outside a sheet are warned\n"
         "about. With --book each worksheet becomes a sheet named after its file,\n"
         "and a summary line ends the run; a worksheet that cannot be read leaves\n"
         "XLSXFILE as it was. The workbook is written beside XLSXFILE and takes its\n"
         "place when complete; its properties name the worksheets by their paths.\n"
         "Each sheet prints one page wide (landscape when it is wide), its file name\n"
         "in the page header.\n"),
      "",
      N_("to-csv -d DIR converts every WORKSHEET into DIR/STEM.CSV (STEM: the name\n"
         "without its folders and last extension; .csv when the extension is lower\n"
         "case), in one process; to-xlsx -d DIR makes DIR/STEM.XLSX of each. DIR is\n"
         "made when it is missing. A file that fails does not stop the others; each\n"
         "failure is one line, and a summary line follows when more than one file\n"
         "was given. An output that is itself a worksheet is never written over; a\n"
         "second output of the same name, or one that differs only in case, fails.\n"),
      "",
      N_("to-sheet first checks the worksheet and the whole CSV file: a data file the\n"
         "worksheet cannot take is refused before anything is written, working.bak\n"
         "included. Then it copies the worksheet, as it was, to the working copy\n"
         "working.bak in the current folder, writes the new worksheet beside the old\n"
         "one and renames it over it when complete: a failure or a kill leaves the\n"
         "worksheet as it was. to-sheet --check makes the same checks and writes,\n"
         "replaces and locks nothing: it says how many cells would be written and\n"
         "the room left in the data block, or why to-sheet would refuse the file.\n"
         "A CSV file that holds no value at all (empty, or only commas and line\n"
         "ends) is refused, so that a failed command before it does not empty the\n"
         "worksheet; --allow-empty writes it. A --backup FILE that is a symlink or no\n"
         "regular file is refused before anything is written.\n"),
      "",
      N_("info tells for each FILE whether it is a worksheet, the size of its data\n"
         "block and the room left, its cell records (numeric N, text S), the rows and\n"
         "columns they use, the values longer than 80 bytes, the records out of\n"
         "order, and where to-csv would stop, with the offset in the file.\n"),
      "",
      N_("File names are taken as the shell gives them: any length, any folder, and\n"
         "exactly as they are spelt. A worksheet or CSV file that is only read may be\n"
         "read-only. '-' as the CSV file is standard output for to-csv and standard\n"
         "input for to-sheet (a workbook cannot be '-'); \"--\" ends the options, so that\n"
         "a name may start with '-'.\n"),
      "",
      N_("Options:\n"),
      nullptr,  // the options' own lines
      "",
      N_("Without --utf8 and --rfc4180 the bytes are moved exactly as calcconv moves\n"
         "them: Shift-JIS values, commas and CR LF, nothing quoted, 80 bytes a value.\n"
         "Messages go to standard error, one line each:\n"
         "  calcconv-batch: FILE: message\n"
         "Warnings too, with the row and column of the cell; they do not change the\n"
         "exit status. The messages are in Japanese on a Japanese locale (ja_*, or\n"
         "LANGUAGE=ja), in English on any other.\n"),
      "",
      N_("Exit status:\n"
         " 0  the conversion is done (info: every FILE is a worksheet; to-sheet\n"
         "      --check: to-sheet would write it)\n"
         " 1  it failed, for one file at least (the message says why)\n"
         " 2  wrong call\n"),
  };
  // Built at the first call and kept, so the pointer returned stays valid for the whole run. The
  // language is that of the first call; a later change of language would not alter the text.
  static const std::string help = [] {
    std::string all = batch_usage_text();
    for (const char* piece : pieces) {
      // The null entry marks the place of the options' lines. It has to be tested first, as the
      // other branch reads the piece's first character to tell a blank line from a text.
      if (!piece) {
        for (const batch_option& o : option_table) all += tr(o.help);
      } else {
        all += *piece ? tr(piece) : "\n";
      }
    }
    return all;
  }();
  return help.c_str();
}
