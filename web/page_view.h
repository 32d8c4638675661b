// The web page's view of a worksheet: what calcconv-batch's to-csv --utf8
// --rfc4180 gives for it, as values the page lays out. Each cell in its
// place as the spreadsheet forms put it (csv_writer.h, cell_places.h),
// with its value as to-csv --utf8 writes it, unquoted; each message line of
// the run as calcconv-batch writes it, with the place of the message that
// began it. Nothing is read back from the program's output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "services/message.h"

struct page_cell {
  std::int32_t row = 0;
  std::int32_t column = 0;
  std::string value;  // UTF-8
};

struct page_message {
  // The cell it is about (worksheet_cell, with its row and column), or
  // none.
  message_place place = message_place::none;
  std::int32_t row = 0;
  std::int32_t column = 0;
  // The line on standard error, without its line end, in the locale's
  // character set.
  std::string line;
};

struct page_view {
  int exit_code = 0;
  std::vector<page_cell> cells;  // in row and column order
  std::vector<page_message> messages;
};

// to-csv --utf8 --rfc4180 of `worksheet` into `csv_file` (host paths; the
// CSV file is the run's own and of no use after it), in the user's
// language, as one run: the program's state is left as the run leaves it.
// The message lines also go to standard error.
page_view view_worksheet(const char* worksheet, const char* csv_file);

// The view as one JSON object:
//   {"exit_code":N,
//    "cells":[[ROW,COLUMN,"VALUE"],...],
//    "messages":[{"place":"worksheet_cell","row":N,"column":N,"line":"LINE"},...]}
// "place" is "worksheet_cell", "data_file_value" or null, and "row" and
// "column" are null with a null place. The strings are json_string's
// (batch/json.h): any bytes give valid JSON.
std::string page_view_json(const page_view& view);
