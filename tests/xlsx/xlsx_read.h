// Reading a workbook back with independent readers: openpyxl, and
// Gnumeric's ssconvert where it is installed (tests/support/xlsx_cells.py).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

struct sheet_cell {
  std::string sheet;
  int row = 0;         // from 1
  int column = 0;      // from 1
  char kind = '?';     // 'n' number, 's' text
  std::string format;  // the number format (openpyxl)
  std::string value;   // the text, or the number as Python writes it
  double number() const;
};

// "openpyxl", "gnumeric" (cells as Gnumeric reads them) or "shown" (the
// text Gnumeric shows for each cell; the sheet is its index, "0", "1"...).
// A file the reader cannot take fails the test.
std::vector<sheet_cell> read_workbook(const std::string& path, const std::string& reader);
// Gnumeric shows the minus sign of a negative number as U+2212 (three
// bytes, one column): a shown text with "-" in its place.
std::string with_ascii_minus(std::string shown);
// The text Gnumeric shows for each cell, in order, with_ascii_minus.
std::vector<std::string> shown_texts(const std::string& path);
// The names of the sheets, in order (openpyxl).
std::vector<std::string> sheet_names_of(const std::string& path);
bool have_ssconvert();

// The bytes of a text the readers give as hex digits, two a byte.
std::string unhex(const std::string& hex);

// The width of each column that has one of its own, by column from 1, as
// the file says it (openpyxl); the others have the default width.
std::map<int, double> column_widths_of(const std::string& path, const std::string& sheet);

// The document's properties (openpyxl): its title, its comments, and its
// times as ISO 8601 ("2001-02-03T04:05:06").
struct book_properties {
  std::string title;
  std::string comments;
  std::string created;
  std::string modified;
};
book_properties properties_of(const std::string& path);

// The cells by (sheet, row, column).
using cell_key = std::pair<int, int>;
std::map<cell_key, sheet_cell> cells_of_sheet(const std::vector<sheet_cell>& cells,
                                              const std::string& sheet);
// The fields of an RFC 4180 CSV file (commas, CR LF, quoted fields), by
// (row, column) from 1; empty fields left out.
std::map<cell_key, std::string> csv_fields(const std::string& csv);

// A part of a zip file as it is stored, read with minizip (the XML of a
// sheet, the properties); empty when the file has no part of that name.
std::string zip_part(const std::string& path, const char* name);
