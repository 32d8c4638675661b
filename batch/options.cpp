#include "batch/options.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "batch/texts.h"

namespace {

enum class option {
  allow_empty,
  backup,
  book,
  check,
  dates,
  dir,
  encoding,
  excel,
  help,
  json,
  lf,
  no_clobber,
  quiet,
  rfc4180,
  tsv,
  utf8,
  verbose,
  version,
  none
};

struct option_name {
  const char* name;
  option which;
  bool takes_value;
};

constexpr option_name options[] = {
    {"allow-empty", option::allow_empty, false},
    {"backup", option::backup, true},
    {"book", option::book, true},
    {"check", option::check, false},
    {"dates", option::dates, true},
    {"dir", option::dir, true},
    {"encoding", option::encoding, true},
    {"excel", option::excel, false},
    {"help", option::help, false},
    {"json", option::json, false},
    {"lf", option::lf, false},
    {"no-clobber", option::no_clobber, false},
    {"quiet", option::quiet, false},
    {"rfc4180", option::rfc4180, false},
    {"tsv", option::tsv, false},
    {"utf8", option::utf8, false},
    {"verbose", option::verbose, false},
    {"version", option::version, false},
};

// What is wrong, in the user's language (the formats are English texts for
// tr, "%s" the part of the call it is about).
bool wrong(batch_call& call, const char* format, const char* what = "") {
  // In the locale's character set, as the argument is: the line shows both
  // as a host text.
  std::snprintf(call.problem, sizeof call.problem, "%s",
                fill(for_locale(tr(format)).c_str(), {}, {what}).c_str());
  call.command = batch_command::wrong;
  return false;
}

// The option a name stands for: the option of that name, or the only one
// it abbreviates.
const option_name* find_option(const char* name, std::size_t length, batch_call& call,
                               const char* argument) {
  const option_name* found = nullptr;
  int matches = 0;
  for (const option_name& o : options) {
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

bool set_value(option which, const char* value, batch_call& call) {
  switch (which) {
    case option::backup:
      call.backup = value;
      return true;
    case option::book:
      call.book = value;
      return true;
    case option::dir:
      call.folder = value;
      return true;
    case option::encoding:
      return take_encoding(value, call);
    case option::dates:
      if (std::strcmp(value, "text") == 0) {
        call.dates_as_text = true;
      } else if (std::strcmp(value, "dates") == 0) {
        call.dates_as_text = false;
      } else {
        return wrong(call, "invalid argument '%s' for '--dates' (dates or text)", value);
      }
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
  std::size_t length = equals ? static_cast<std::size_t>(equals - name) : std::strlen(name);
  const option_name* o = find_option(name, length, call, argument);
  if (!o) return false;
  char shown[64];
  std::snprintf(shown, sizeof shown, "--%s", o->name);
  if (!o->takes_value && equals) return wrong(call, "option '%s' doesn't allow an argument", shown);
  if (o->takes_value) {
    if (equals) return set_value(o->which, equals + 1, call);
    if (*index + 1 < argc) return set_value(o->which, argv[++*index], call);
    return wrong(call, "option '%s' requires an argument", shown);
  }
  switch (o->which) {
    case option::help:
      call.command = batch_command::help;
      return true;
    case option::version:
      call.command = batch_command::version;
      return true;
    case option::quiet:
      call.quiet = true;
      return true;
    case option::rfc4180:
      call.rfc4180 = true;
      return true;
    case option::excel:
      call.excel = true;
      return true;
    case option::tsv:
      call.tsv = true;
      return true;
    case option::json:
      call.json = true;
      return true;
    case option::check:
      call.check = true;
      return true;
    case option::lf:
      call.lf = true;
      return true;
    case option::no_clobber:
      call.no_clobber = true;
      return true;
    case option::allow_empty:
      call.allow_empty = true;
      return true;
    case option::utf8:
      call.encoding = batch_encoding::utf8;
      return true;
    case option::verbose:
      call.verbose = true;
      return true;
    default:
      return false;
  }
}

// Short options: -n, and -d DIR (or -dDIR), bundled as GNU tools take
// them: "-nd DIR", "-ndDIR".
bool take_short_option(int argc, const char* const* argv, int* index, batch_call& call) {
  const char* argument = argv[*index];
  for (const char* p = argument + 1; *p; ++p) {
    if (*p == 'n') {
      call.no_clobber = true;
      continue;
    }
    const char letter[2] = {*p, '\0'};
    if (*p != 'd') return wrong(call, "invalid option -- '%s'", letter);
    if (p[1] != '\0') return set_value(option::dir, p + 1, call);
    if (*index + 1 < argc) return set_value(option::dir, argv[++*index], call);
    return wrong(call, "option requires an argument -- '%s'", "d");
  }
  return true;
}

bool is_dash(const char* name) { return std::strcmp(name, "-") == 0; }

// The rules of each command for its files and options.
bool check_command(batch_call& call) {
  const std::vector<const char*>& files = call.files;
  const char* command_name = call.command == batch_command::to_csv     ? "to-csv"
                             : call.command == batch_command::to_sheet ? "to-sheet"
                             : call.command == batch_command::to_xlsx  ? "to-xlsx"
                                                                       : "info";
  const bool to_xlsx = call.command == batch_command::to_xlsx;
  if (call.book && !to_xlsx) return wrong(call, "option '%s' is for to-xlsx only", "--book");
  if (call.book && call.folder) return wrong(call, "options '--book' and '-d' exclude each other");
  const bool many = call.command == batch_command::info || call.folder || call.book;
  if (files.empty() || (!many && files.size() < 2))
    return wrong(call, "missing file operand after '%s'", files.empty() ? command_name : files[0]);
  if (!many && files.size() > 2) return wrong(call, "extra operand '%s'", files[2]);
  if (call.backup && call.command != batch_command::to_sheet)
    return wrong(call, "option '%s' is for to-sheet only", "--backup");
  if (call.folder && call.command != batch_command::to_csv && !to_xlsx)
    return wrong(call, "option '%s' is for to-csv and to-xlsx only", "-d");
  if (call.check && call.command != batch_command::to_sheet)
    return wrong(call, "option '%s' is for to-sheet only", "--check");
  if (call.allow_empty && call.command != batch_command::to_sheet)
    return wrong(call, "option '%s' is for to-sheet only", "--allow-empty");
  if (call.tsv && call.command != batch_command::info)
    return wrong(call, "option '%s' is for info only", "--tsv");
  if (call.json && call.command != batch_command::info)
    return wrong(call, "option '%s' is for info only", "--json");
  if (call.tsv && call.json) return wrong(call, "options '--tsv' and '--json' exclude each other");
  if (call.lf && call.command != batch_command::to_csv)
    return wrong(call, "option '%s' is for to-csv only", "--lf");
  if (call.no_clobber && call.command != batch_command::to_csv && !to_xlsx)
    return wrong(call, "option '%s' is for to-csv and to-xlsx only", "--no-clobber");
  if (call.dates_as_text && !to_xlsx)
    return wrong(call, "option '%s' is for to-xlsx only", "--dates");
  if (call.excel) {
    if (call.command != batch_command::to_csv && call.command != batch_command::to_sheet)
      return wrong(call, "option '%s' is for to-csv and to-sheet only", "--excel");
    if (call.encoding == batch_encoding::sjis)
      return wrong(call, "options '--excel' and '--encoding=sjis' exclude each other");
    // UTF-8 and RFC 4180, and to-csv's byte order mark.
    call.encoding = batch_encoding::utf8;
    call.rfc4180 = true;
  }
  if (call.folder) {
    for (const char* f : files)
      if (is_dash(f)) return wrong(call, "'-' names no file to convert into a folder");
  }
  if (to_xlsx) {
    if (call.book || call.folder) {
      call.in_book = call.book != nullptr;
      call.worksheets = files;
    } else {
      call.worksheets = {files[0]};
      call.book = files[1];
    }
    // A workbook is a zip file, written with seeks: no stream takes it.
    if (call.book && is_dash(call.book))
      return wrong(call, "the workbook of to-xlsx cannot be '-': it is not written as a stream");
    return true;
  }
  // "-" is the standard input or output, for the CSV file only (and the
  // worksheet that to-csv only reads).
  if (call.command == batch_command::to_sheet && is_dash(files[1]))
    return wrong(call, "the worksheet of to-sheet cannot be '-': it is rewritten");
  if (call.backup && is_dash(call.backup)) return wrong(call, "the working copy cannot be '-'");
  if (call.command == batch_command::to_csv && !call.folder && call.verbose && is_dash(files[1]))
    return wrong(call,
                 "option '--verbose' shows the values on standard output: the CSV file cannot be "
                 "'-'");
  return true;
}

}  // namespace

batch_call parse_batch_call(int argc, const char* const* argv) {
  batch_call call;
  const char* command_name = nullptr;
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
  if (std::strcmp(command_name, "to-csv") == 0) {
    call.command = batch_command::to_csv;
  } else if (std::strcmp(command_name, "to-sheet") == 0) {
    call.command = batch_command::to_sheet;
  } else if (std::strcmp(command_name, "to-xlsx") == 0) {
    call.command = batch_command::to_xlsx;
  } else if (std::strcmp(command_name, "info") == 0) {
    call.command = batch_command::info;
  } else {
    wrong(call, "unknown command '%s'", command_name);
    return call;
  }
  check_command(call);
  return call;
}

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
  // its own for the translators, and a blank line ("") is not translated.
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
      N_("  -d, --dir=DIR      to-csv, to-xlsx: convert each WORKSHEET into DIR\n"),
      N_("  -n, --no-clobber   to-csv, to-xlsx: keep an output file that exists, say so\n"
         "                       and exit 1 (with -d: each one, and the others go on)\n"),
      N_("      --allow-empty  to-sheet: write a CSV file that holds no value (the\n"
         "                       worksheet is left without cells)\n"),
      N_("      --backup=FILE  to-sheet: make the working copy FILE, not working.bak\n"),
      N_("      --book=FILE    to-xlsx: one workbook FILE of all the worksheets given\n"),
      N_("      --check        to-sheet: check the files only, write nothing (a dry run)\n"),
      N_("      --dates=dates|text\n"
         "                     to-xlsx: dates and times in numeric cells become date\n"
         "                       and time cells (dates, the default) or stay text\n"),
      N_("      --encoding=auto|sjis|utf8\n"
         "                     the CSV file's character set. to-sheet: auto (the\n"
         "                       default) reads a file as UTF-8 when it starts with a\n"
         "                       byte order mark, or when it is valid UTF-8 with a\n"
         "                       character of 3 or 4 bytes, or valid UTF-8 with one of\n"
         "                       2 bytes and not valid Shift-JIS; otherwise as\n"
         "                       Shift-JIS bytes. A file valid both ways is told\n"
         "                       which one was taken. to-csv writes Shift-JIS unless\n"
         "                       utf8 is asked for\n"),
      N_("      --utf8         the same as --encoding=utf8. to-sheet refuses a value\n"
         "                       with no Shift-JIS form or of more than 80 bytes in\n"
         "                       Shift-JIS\n"),
      N_("      --excel        a CSV file as a spreadsheet opens it by a double click:\n"
         "                       UTF-8 with a byte order mark (to-csv writes it),\n"
         "                       --rfc4180 quoting, CR LF\n"),
      N_("      --lf           to-csv: LF line ends, and one after the last line, for\n"
         "                       wc -l, read and cut; with --excel, --rfc4180 and --utf8\n"
         "                       too, which it changes in nothing else\n"),
      N_("      --rfc4180      quote the CSV values that hold a comma, a double quote,\n"
         "                       CR or LF, and read quoted values back (RFC 4180)\n"),
      N_("      --verbose      show each value on standard output as calcconv does;\n"
         "                       to-sheet also says which encoding it took\n"),
      N_("      --quiet        no warnings (values cut to 80 bytes, records out of\n"
         "                       order, bytes of no character, to-xlsx's cells) and\n"
         "                       no word on a data file valid both ways\n"),
      N_("      --tsv          info: a header line, then one tab-separated line per file\n"),
      N_("      --json         info: one JSON object per file (JSON Lines), the fields\n"
         "                       of --tsv, and file_hex: the name's bytes in hex\n"),
      N_("      --help         display this help and exit\n"),
      N_("      --version      output version information and exit\n"),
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
  static const std::string help = [] {
    std::string all = batch_usage_text();
    for (const char* piece : pieces) all += *piece ? tr(piece) : "\n";
    return all;
  }();
  return help.c_str();
}
