// What a worksheet cell becomes in a spreadsheet workbook: its kind, its
// number or its text, how it is shown, and the names of the sheets. No file
// is touched here.
//
// A record of type "N" whose value is a plain decimal number (an optional
// "-", digits with at most one ".", digits on at least one side of it) is a
// number, shown as it was written: with as many decimals as the value has
// (98.50 as 98.50), with its leading zeros (00123 as 00123), with a point
// that has no digit on one side (.5, 5.) and with the minus of a zero (-0,
// -0.00: the value is 0, its format shows the minus). A number of
// more than 15 significant digits (from the first to the last digit that is
// not 0) stays text: a spreadsheet cannot hold it exactly. A value that is
// exactly a date or a time in one of the forms 2024/4/1 (the month and day
// with one or two digits, "-" or "/" between them), 9:05, 9:05:30 or
// 2024/4/1 9:05 is a date or time cell shown the same way; a date that does
// not exist stays text, as does one before 1900/3/1 (the spreadsheets count
// the days before it differently). Every other value is text, converted from
// Shift-JIS to UTF-8; a byte that is no part of a character becomes U+FFFD.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "services/text.h"

inline constexpr int most_significant_digits = 15;

// A number format, as a key: 0 for "0", the digits before and after the
// point of a plain number, or the form of a date or time.
using sheet_format = std::uint32_t;

struct sheet_number {
  bool is_number = false;  // a number, a date or a time
  double value = 0;        // a date or time as the spreadsheets count it: days since 1899/12/30
  sheet_format format = 0;
  // The columns the value takes as it is shown: a number with its format,
  // a text by its Shift-JIS bytes (a double-byte character is two columns
  // wide, as on the console).
  int width = 0;
};

// The number of a value, when the cell is one; dates and times only when
// `dates`, else they stay text.
sheet_number number_of_cell(std::int32_t type, text value, bool dates);

// The longest text of a cell: each Shift-JIS byte takes at most 3 bytes of
// UTF-8, and a NUL byte takes 7 (it is written as the escape "_x0000_", as
// is "_x" of a text that looks like an escape, which becomes "_x005F_x").
inline constexpr int sheet_text_capacity = 7 * text_capacity + 1;

// The text of a cell as UTF-8 for the workbook, terminated, into out
// (sheet_text_capacity bytes); returns its length. *replaced: whether a
// byte became U+FFFD. Control characters other than NUL are left to the
// workbook writer, which writes them as "_xHHHH_" escapes.
int sheet_text_of(text value, char* out, bool* replaced);

// The number format of a key: "0", "0.00", "00000", "000.00", "#.0", "0\".\"",
// "0;-0;\\-0", "yyyy/m/d",
// "yyyy-mm-dd", "h:mm", "h:mm:ss", "yyyy/m/d h:mm", ...
std::string number_format_of(sheet_format format);

// Sheet names: the stem of each file's name (its last name in the path
// without the last extension), as UTF-8 (a name that is not UTF-8 is taken
// as Shift-JIS), without the characters a sheet name cannot hold
// ([ ] : * ? / \ and control characters, each "_", and an apostrophe at
// either end), cut to 31 characters, and unique regardless of case: a
// repeated name gets " (2)", " (3)", ... within the 31 characters.
class sheet_names {
 public:
  std::string name_for(const std::string& path);

 private:
  std::vector<std::string> taken_;  // folded to lower case
};

// The stem of a path: its last name without the last extension.
std::string path_stem(const std::string& path);
// The last name of a path as UTF-8 for the workbook's properties (a name
// that is not UTF-8 is taken as Shift-JIS), each control character U+FFFD.
std::string file_name_text(const std::string& path);
// The same of the whole path, as it was given.
std::string path_text(const std::string& path);
// A text as a page header shows it, in the middle: each "&" doubled (the
// header's own fields start with it), cut to whole characters so that the
// header stays within the 255 characters a spreadsheet takes.
std::string page_header_of(const std::string& utf8);
