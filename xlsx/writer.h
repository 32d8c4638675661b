// libxlsxwriter, loaded when the first workbook is begun: the other
// commands of calcconv-batch start without it and without the libraries it
// pulls in (zip, zlib, a crypto library), whose loading would cost more than
// a whole conversion. A build that defines CALCCONV_XLSXWRITER_LINKED (the
// web page's) links the library instead.
#pragma once

#include <unzip.h>
#include <xlsxwriter.h>

struct xlsx_writer_calls {
  decltype(&::workbook_new_opt) workbook_new_opt;
  decltype(&::workbook_add_worksheet) workbook_add_worksheet;
  decltype(&::workbook_add_format) workbook_add_format;
  decltype(&::format_set_num_format) format_set_num_format;
  decltype(&::worksheet_write_string) worksheet_write_string;
  decltype(&::worksheet_write_number) worksheet_write_number;
  decltype(&::worksheet_set_column) worksheet_set_column;
  decltype(&::worksheet_fit_to_pages) worksheet_fit_to_pages;
  decltype(&::worksheet_set_landscape) worksheet_set_landscape;
  decltype(&::worksheet_set_header) worksheet_set_header;
  decltype(&::workbook_set_properties) workbook_set_properties;
  decltype(&::workbook_close) workbook_close;
};

// The library's file name, as the build found it; a test may name another.
extern const char* xlsx_writer_library;

// The calls, loaded at the first use (again after xlsx_writer_library
// changed); nullptr when the library or one of its calls cannot be loaded,
// and library_failure() says why.
const xlsx_writer_calls* load_xlsx_writer();

// minizip's unzip functions, which read the finished workbook back (the
// library the workbook writer itself packs with), loaded the same way.
struct zip_reader_calls {
  decltype(&::unzOpen2_64) unzOpen2_64;
  decltype(&::unzClose) unzClose;
  decltype(&::unzGetGlobalInfo64) unzGetGlobalInfo64;
  decltype(&::unzGoToFirstFile) unzGoToFirstFile;
  decltype(&::unzGoToNextFile) unzGoToNextFile;
  decltype(&::unzGetCurrentFileInfo64) unzGetCurrentFileInfo64;
  decltype(&::unzOpenCurrentFile) unzOpenCurrentFile;
  decltype(&::unzReadCurrentFile) unzReadCurrentFile;
  decltype(&::unzCloseCurrentFile) unzCloseCurrentFile;
};

extern const char* zip_reader_library;

// As load_xlsx_writer.
const zip_reader_calls* load_zip_reader();
