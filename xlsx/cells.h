// What a worksheet cell becomes in a spreadsheet workbook: its kind, its
// number or its text, and the names of the sheets. No file is touched here.
//
// A record of type "N" whose value is a plain decimal number (an optional
// "-", digits with at most one ".", digits on at least one side of it) is a
// number, shown with as many decimals as the value has (98.50 as 98.50). A
// number of more than 15 significant digits stays text: a spreadsheet
// cannot hold it exactly. Every other value is text, converted from
// Shift-JIS to UTF-8; a byte that is no part of a character becomes U+FFFD.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "services/text.h"

inline constexpr int most_significant_digits = 15;

struct sheet_number {
  bool is_number = false;
  double value = 0;
  int decimals = 0;  // digits after the "."
};

// The number of a value, when the cell is one.
sheet_number number_of_cell(std::int32_t type, text value);

// The longest text of a cell: each Shift-JIS byte takes at most 3 bytes of
// UTF-8, and a NUL byte takes 7 (it is written as the escape "_x0000_", as
// is "_x" of a text that looks like an escape, which becomes "_x005F_x").
inline constexpr int sheet_text_capacity = 7 * text_capacity + 1;

// The text of a cell as UTF-8 for the workbook, terminated, into out
// (sheet_text_capacity bytes); returns its length. *replaced: whether a
// byte became U+FFFD. Control characters other than NUL are left to the
// workbook writer, which writes them as "_xHHHH_" escapes.
int sheet_text_of(text value, char* out, bool* replaced);

// The number format that shows `decimals` decimals: "0", "0.0", "0.00", ...
std::string number_format_of(int decimals);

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
