/*
 * Hands out two tables of function pointers, one for writing workbooks and one for reading zip
 * files. With CALCCONV_XLSXWRITER_LINKED defined they hold functions linked into the program;
 * otherwise a loader opens the named library, looks up its functions and keeps the table for later
 * calls. Such a loader returns null when the library or a function is not found, so its result
 * must be checked before use.
 */
#include "xlsx/writer.h"

#ifdef CALCCONV_XLSXWRITER_LINKED
// Linked into the program (the web page's module, which loads nothing while
// it runs): the calls are the libraries' own.
const char* xlsx_writer_library = "";
const char* zip_reader_library = "";

const xlsx_writer_calls* load_xlsx_writer() {
  // Entries are matched to the struct's members by position, so their order must follow its
  // declaration.
  static const xlsx_writer_calls linked = {
      ::workbook_new_opt,       ::workbook_add_worksheet,  ::workbook_add_format,
      ::format_set_num_format,  ::worksheet_write_string,  ::worksheet_write_number,
      ::worksheet_set_column,   ::worksheet_fit_to_pages,  ::worksheet_set_landscape,
      ::worksheet_set_header,   ::workbook_set_properties, ::workbook_close};
  return &linked;
}

const zip_reader_calls* load_zip_reader() {
  static const zip_reader_calls linked = {
      ::unzOpen2_64,        ::unzClose,           ::unzGetGlobalInfo64,
      ::unzGoToFirstFile,   ::unzGoToNextFile,    ::unzGetCurrentFileInfo64,
      ::unzOpenCurrentFile, ::unzReadCurrentFile, ::unzCloseCurrentFile};
  return &linked;
}

#else

#include "platform/loaded_library.h"

const char* xlsx_writer_library = CALCCONV_XLSXWRITER_LIBRARY;
const char* zip_reader_library = CALCCONV_MINIZIP_LIBRARY;

namespace {

xlsx_writer_calls calls;
// The name pointer that the table was filled from; null until a load succeeds and again after a
// failed one, so the next call retries.
const char* loaded_from = nullptr;

// F is deduced from the member and the address is cast to it unchecked, so the name must belong to
// a function of exactly that type.
template <typename F>
bool bind(void* library, F& call, const char* name) {
  call = reinterpret_cast<F>(library_function(library, name));
  return call != nullptr;
}

}  // namespace

const xlsx_writer_calls* load_xlsx_writer() {
  // Compares pointers, not characters: pointing xlsx_writer_library at another string makes the
  // next call load again.
  if (loaded_from && loaded_from == xlsx_writer_library) return &calls;
  loaded_from = nullptr;
  void* library = load_library(xlsx_writer_library);
  if (!library) return nullptr;
  // Filled aside: the chain below ends at the first missing function and leaves the shared table
  // untouched.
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

namespace {
// Kept apart from the writer's state, so a failed load of one library leaves the other's table
// usable.
zip_reader_calls reader_calls;
const char* reader_loaded_from = nullptr;
}  // namespace

const zip_reader_calls* load_zip_reader() {
  if (reader_loaded_from && reader_loaded_from == zip_reader_library) return &reader_calls;
  reader_loaded_from = nullptr;
  void* library = load_library(zip_reader_library);
  if (!library) return nullptr;
  zip_reader_calls found = {};
  if (!bind(library, found.unzOpen2_64, "unzOpen2_64") ||
      !bind(library, found.unzClose, "unzClose") ||
      !bind(library, found.unzGetGlobalInfo64, "unzGetGlobalInfo64") ||
      !bind(library, found.unzGoToFirstFile, "unzGoToFirstFile") ||
      !bind(library, found.unzGoToNextFile, "unzGoToNextFile") ||
      !bind(library, found.unzGetCurrentFileInfo64, "unzGetCurrentFileInfo64") ||
      !bind(library, found.unzOpenCurrentFile, "unzOpenCurrentFile") ||
      !bind(library, found.unzReadCurrentFile, "unzReadCurrentFile") ||
      !bind(library, found.unzCloseCurrentFile, "unzCloseCurrentFile"))
    return nullptr;
  // Overwrites the table in place, so pointers returned by earlier calls see the new functions
  // too.
  reader_calls = found;
  reader_loaded_from = zip_reader_library;
  return &reader_calls;
}

#endif
