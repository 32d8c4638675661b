// libxlsxwriter, loaded when the first workbook is begun: the other
// commands of calcconv-batch start without it and without the libraries it
// pulls in (zip, zlib, a crypto library), whose loading would cost more than
// a whole conversion. A build that defines CALCCONV_XLSXWRITER_LINKED (the
// web page's) links the library instead.
#pragma once

#include <xlsxwriter.h>

struct xlsx_writer_calls {
  decltype(&::workbook_new_opt) workbook_new_opt;
  decltype(&::workbook_add_worksheet) workbook_add_worksheet;
  decltype(&::workbook_add_format) workbook_add_format;
  decltype(&::format_set_num_format) format_set_num_format;
  decltype(&::worksheet_write_string) worksheet_write_string;
  decltype(&::worksheet_write_number) worksheet_write_number;
  decltype(&::worksheet_set_column) worksheet_set_column;
  decltype(&::workbook_set_properties) workbook_set_properties;
  decltype(&::workbook_close) workbook_close;
};

// The library's file name, as the build found it; a test may name another.
extern const char* xlsx_writer_library;

// The calls, loaded at the first use (again after xlsx_writer_library
// changed); nullptr when the library or one of its calls cannot be loaded,
// and library_failure() says why.
const xlsx_writer_calls* load_xlsx_writer();
