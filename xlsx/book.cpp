#include "xlsx/book.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "batch/conversions.h"
#include "batch/texts.h"
#include "xlsx/cells.h"
#include "xlsx/writer.h"
#include "services/console.h"
#include "services/files.h"
#include "services/messages.h"
#include "services/program_files.h"

bool xlsx_cell_warnings = true;

namespace {

// Spreadsheet limits: rows 1 to 1048576, columns 1 to 16384.
constexpr std::int32_t max_sheet_row = 1048576;
constexpr std::int32_t max_sheet_column = 16384;

// A cell as the workbook takes it: a number, or a text (as UTF-8, in the
// sheet's texts; none for an empty value).
struct held_cell {
  std::int32_t row;
  std::int32_t column;
  sheet_number number;
  std::uint32_t offset;  // of the text in the sheet's texts
  std::uint32_t length;
};

file_object book_file;
const xlsx_writer_calls* writer = nullptr;
lxw_workbook* book = nullptr;
lxw_worksheet* sheet = nullptr;
lxw_format* formats[text_capacity + 1] = {};
bool writer_failed = false;

// The cells of the sheet being read: a data block holds at most 65535
// bytes of records, so they are few and small. Made when a workbook is
// first written, not at the start of every run.
struct held_sheet {
  std::vector<held_cell> cells;
  std::string texts;
  std::unordered_map<std::uint64_t, std::size_t> cell_at;  // (row, column) -> index
};
held_sheet& sheet_cells() {
  static held_sheet held;
  return held;
}
bool have_previous = false;
std::int32_t previous_row = 0;
std::int32_t previous_column = 0;

std::uint64_t key_of(std::int32_t row, std::int32_t column) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(row)) << 32) |
         static_cast<std::uint32_t>(column);
}

void clear_cells() {
  held_sheet& held = sheet_cells();
  held.cells.clear();
  held.texts.clear();
  held.cell_at.clear();
  have_previous = false;
}

// A warning about a cell of the worksheet being read.
void warn(std::int32_t row, std::int32_t column, text rest) {
  if (xlsx_cell_warnings) warn_about_cell(view_of(worksheet_file_name), row, column, rest);
}

lxw_format* format_for(int decimals) {
  if (decimals < 0 || decimals > text_capacity) decimals = 0;
  if (!formats[decimals]) {
    formats[decimals] = writer->workbook_add_format(book);
    if (!formats[decimals]) return nullptr;
    writer->format_set_num_format(formats[decimals], number_format_of(decimals).c_str());
  }
  return formats[decimals];
}

bool write_cell(const held_cell& c) {
  const auto row = static_cast<lxw_row_t>(c.row - 1);
  const auto column = static_cast<lxw_col_t>(c.column - 1);
  if (c.number.is_number) {
    lxw_format* format = format_for(c.number.decimals);
    return format && writer->worksheet_write_number(sheet, row, column, c.number.value, format) ==
                         LXW_NO_ERROR;
  }
  if (c.length == 0) return true;  // an empty cell
  return writer->worksheet_write_string(sheet, row, column, sheet_cells().texts.c_str() + c.offset,
                                        nullptr) == LXW_NO_ERROR;
}

}  // namespace

bool xlsx_begin_book(const char* target, const file_object& model) {
  writer = load_xlsx_writer();
  if (!writer) {
    set_last_error_message(msg::xlsx_writer_not_loaded);
    return false;
  }
  create_replacement(
      book_file,
      {reinterpret_cast<const unsigned char*>(target), static_cast<int>(std::strlen(target))},
      &model, 0);
  if (file_error()) return false;
  const char* path = replacement_path(book_file);
  lxw_workbook_options options = {};
  options.constant_memory = LXW_TRUE;  // each sheet goes to its file row by row
  book = path ? writer->workbook_new_opt(path, &options) : nullptr;
  if (!book) {
    discard_file(book_file);
    set_last_error_message(msg::create_failed);
    return false;
  }
  std::fill(std::begin(formats), std::end(formats), nullptr);
  writer_failed = false;
  sheet = nullptr;
  clear_cells();
  return true;
}

bool xlsx_narrow_book(const file_object& worksheet) {
  return narrow_replacement(book_file, worksheet);
}

bool xlsx_book_begun() { return book != nullptr; }

bool xlsx_begin_sheet(const std::string& name) {
  clear_cells();
  sheet = writer->workbook_add_worksheet(book, name.c_str());
  if (!sheet) writer_failed = true;
  return sheet != nullptr;
}

void xlsx_take_cell(std::int32_t row, std::int32_t column, std::int32_t type, text value) {
  if (row < 1 || column < 1 || row > max_sheet_row || column > max_sheet_column) {
    warn(row, column, msg::cell_has_no_place);
    return;
  }
  held_sheet& held = sheet_cells();
  held_cell c = {row, column, number_of_cell(type, value), 0, 0};
  if (!c.number.is_number && value.length > 0) {
    char utf8[sheet_text_capacity];
    bool replaced = false;
    c.length = static_cast<std::uint32_t>(sheet_text_of(value, utf8, &replaced));
    if (replaced) warn(row, column, msg::cell_bytes_replaced);
    // Each text ends with its NUL, for the workbook writer.
    c.offset = static_cast<std::uint32_t>(held.texts.size());
    held.texts.append(utf8, c.length + 1);
  }
  const std::uint64_t key = key_of(row, column);
  const auto found = held.cell_at.find(key);
  if (found != held.cell_at.end()) {
    warn(row, column, msg::cell_given_twice);
    held.cells[found->second] = c;
  } else {
    if (have_previous && (row < previous_row || (row == previous_row && column < previous_column)))
      warn(row, column, msg::cell_out_of_order);
    held.cell_at.emplace(key, held.cells.size());
    held.cells.push_back(c);
  }
  have_previous = true;
  previous_row = row;
  previous_column = column;
}

bool xlsx_end_sheet() {
  std::vector<held_cell>& cells = sheet_cells().cells;
  std::sort(cells.begin(), cells.end(), [](const held_cell& a, const held_cell& b) {
    return a.row != b.row ? a.row < b.row : a.column < b.column;
  });
  bool written = sheet != nullptr;
  for (const held_cell& c : cells) {
    if (!written) break;
    written = write_cell(c);
  }
  if (!written) writer_failed = true;
  clear_cells();
  return written;
}

bool xlsx_finish_book() {
  if (!book) return false;
  const lxw_error closed = writer->workbook_close(book);
  book = nullptr;
  if (closed != LXW_NO_ERROR || writer_failed) {
    discard_file(book_file);
    set_last_error_message(msg::write_failed);
    return false;
  }
  close_file(book_file);
  return !file_error();
}

void xlsx_abandon_book() {
  if (book) {
    // The writer has to close its own files; what it writes goes into the
    // file that is then dropped.
    writer->workbook_close(book);
    book = nullptr;
  }
  if (file_is_open(book_file)) discard_file(book_file);
}
