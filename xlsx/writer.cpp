#include "xlsx/writer.h"

#include "platform/loaded_library.h"

const char* xlsx_writer_library = CALCCONV_XLSXWRITER_LIBRARY;

namespace {

xlsx_writer_calls calls;
const char* loaded_from = nullptr;

template <typename F>
bool bind(void* library, F& call, const char* name) {
  call = reinterpret_cast<F>(library_function(library, name));
  return call != nullptr;
}

}  // namespace

const xlsx_writer_calls* load_xlsx_writer() {
  if (loaded_from && loaded_from == xlsx_writer_library) return &calls;
  loaded_from = nullptr;
  void* library = load_library(xlsx_writer_library);
  if (!library) return nullptr;
  xlsx_writer_calls found = {};
  if (!bind(library, found.workbook_new_opt, "workbook_new_opt") ||
      !bind(library, found.workbook_add_worksheet, "workbook_add_worksheet") ||
      !bind(library, found.workbook_add_format, "workbook_add_format") ||
      !bind(library, found.format_set_num_format, "format_set_num_format") ||
      !bind(library, found.worksheet_write_string, "worksheet_write_string") ||
      !bind(library, found.worksheet_write_number, "worksheet_write_number") ||
      !bind(library, found.worksheet_set_column, "worksheet_set_column") ||
      !bind(library, found.worksheet_fit_to_pages, "worksheet_fit_to_pages") ||
      !bind(library, found.worksheet_set_landscape, "worksheet_set_landscape") ||
      !bind(library, found.worksheet_set_header, "worksheet_set_header") ||
      !bind(library, found.workbook_set_properties, "workbook_set_properties") ||
      !bind(library, found.workbook_close, "workbook_close"))
    return nullptr;
  calls = found;
  loaded_from = xlsx_writer_library;
  return &calls;
}
