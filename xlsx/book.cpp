#include "xlsx/book.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "batch/conversions.h"
#include "batch/texts.h"
#include "platform/dos.h"
#include "platform/loaded_library.h"
#include "platform/scratch_folder.h"
#include "services/console.h"
#include "services/files.h"
#include "services/messages.h"
#include "services/program_files.h"
#include "worksheet/cell_places.h"
#include "worksheet/record_reader.h"
#include "worksheet/worksheet.h"
#include "xlsx/cells.h"
#include "xlsx/whole.h"
#include "xlsx/writer.h"
#include "xlsx/xlsx.h"

xlsx_state xlsx;

namespace {

// Spreadsheet limits: rows 1 to 1048576, columns 1 to 16384.
constexpr std::int32_t max_sheet_row = 1048576;
constexpr std::int32_t max_sheet_column = 16384;

// Column widths, in the spreadsheets' unit (the width of a digit): the
// default, and the most a text makes a column (a number is never cut, or
// it would show as ###).
constexpr double default_width = 8.43;
constexpr int widest_text = 60;
// Beside the value, room for the spreadsheet's margins and a wider glyph.
constexpr int width_margin = 1;

// The descriptors the workbook writer needs beside one per sheet: the
// workbook file, the temporary file of each part as it is packed, the
// worksheet being read, the new file's own and the copy of standard error
// kept while the writer is quiet; one more to spare.
constexpr int descriptors_beside_sheets = 6;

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

// The texts of a sheet's cells, one after another, each converted in place
// at the end.
class held_texts {
 public:
  // Room at the end for the longest text of a cell.
  char* room() {
    if (capacity_ - size_ < static_cast<std::size_t>(sheet_text_capacity)) grow();
    return bytes_.get() + size_;
  }
  // The text written into room() is `length` bytes long with its NUL.
  void take(std::size_t length) { size_ += length; }
  std::size_t size() const { return size_; }
  const char* data() const { return bytes_.get(); }
  void clear() { size_ = 0; }

 private:
  // At first room for a data block of double-byte text, and more than the
  // C library takes from its heap: the block is mapped on its own (its
  // pages taken only as they are written), and leaves the heap to the
  // workbook writer, which would have to clear what it got from there.
  static constexpr std::size_t first_capacity = 256 * 1024;
  void grow() {
    const std::size_t wanted =
        std::max<std::size_t>({first_capacity, capacity_ * 2, size_ + sheet_text_capacity});
    std::unique_ptr<char[]> bigger(new char[wanted]);
    if (size_ > 0) std::memcpy(bigger.get(), bytes_.get(), size_);
    bytes_ = std::move(bigger);
    capacity_ = wanted;
  }
  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// The sheet being read. A data block holds at most 65535 bytes of
// records, so the cells are few and small. Records come in order as a
// rule: the map of places is built only when one does not, and the cells
// are sorted only then. Made when a workbook is first written, not at the
// start of every run.
struct held_sheet {
  std::vector<held_cell> cells;
  held_texts texts;
  cell_places places;
  std::vector<std::uint8_t> widths;  // by column - 1
};
held_sheet* made_sheet = nullptr;
[[gnu::noinline]] held_sheet& make_sheet_cells() {
  static held_sheet held = [] {
    // Room for a full data block of short cells at once.
    held_sheet h;
    h.cells.reserve(4096);
    h.texts.room();
    return h;
  }();
  made_sheet = &held;
  return held;
}
held_sheet& sheet_cells() { return made_sheet ? *made_sheet : make_sheet_cells(); }
// The parts of the state of this file.
constexpr xlsx_state::workbook_part& made = xlsx.workbook;

void clear_cells() {
  held_sheet& held = sheet_cells();
  held.cells.clear();
  held.texts.clear();
  held.places.clear();
}

// A warning about a cell of the worksheet being read.
void warn(std::int32_t row, std::int32_t column, text rest) {
  if (xlsx.cell_warnings) warn_about_cell(view_of(worksheet_file_name), row, column, rest);
}

lxw_format* format_for(sheet_format key) {
  // Mostly the format of the cell before.
  if (made.last_format < made.formats.size() && made.formats[made.last_format].first == key)
    return made.formats[made.last_format].second;
  for (std::size_t i = 0; i < made.formats.size(); ++i) {
    if (made.formats[i].first == key) {
      made.last_format = i;
      return made.formats[i].second;
    }
  }
  lxw_format* format = writer->workbook_add_format(book);
  if (!format) return nullptr;
  writer->format_set_num_format(format, number_format_of(key).c_str());
  made.formats.emplace_back(key, format);
  made.last_format = made.formats.size() - 1;
  return format;
}

bool write_cell(const held_cell& c, const char* texts) {
  const auto row = static_cast<lxw_row_t>(c.row - 1);
  const auto column = static_cast<lxw_col_t>(c.column - 1);
  if (c.number.is_number) {
    lxw_format* format = format_for(c.number.format);
    return format && writer->worksheet_write_number(sheet, row, column, c.number.value, format) ==
                         LXW_NO_ERROR;
  }
  if (c.length == 0) return true;  // an empty cell
  return writer->worksheet_write_string(sheet, row, column, texts + c.offset, nullptr) ==
         LXW_NO_ERROR;
}

// The width of each column: its widest value as shown, texts up to
// widest_text; runs of columns of one width set at once.
bool set_column_widths(const std::vector<held_cell>& cells) {
  std::vector<std::uint8_t>& widths = sheet_cells().widths;
  widths.clear();
  for (const held_cell& c : cells) {
    int w = c.number.width;
    if (w == 0) continue;
    w += width_margin;
    if (!c.number.is_number && w > widest_text) w = widest_text;
    const auto at = static_cast<std::size_t>(c.column - 1);
    if (at >= widths.size()) widths.resize(at + 1, 0);
    if (w > widths[at]) widths[at] = static_cast<std::uint8_t>(w);
  }
  std::size_t first = 0;
  for (std::size_t i = 0; i <= widths.size(); ++i) {
    if (i < widths.size() && widths[i] == widths[first]) continue;
    if (first < widths.size() && widths[first] > default_width &&
        writer->worksheet_set_column(sheet, static_cast<lxw_col_t>(first),
                                     static_cast<lxw_col_t>(i - 1), widths[first],
                                     nullptr) != LXW_NO_ERROR)
      return false;
    first = i;
  }
  return true;
}

// Whether a sheet prints better across the page: the columns used (in
// points, as a spreadsheet draws a column of that width: 7 pixels a digit
// and 5 of margin, at 96 pixels an inch) are wider than the printable width
// of a portrait A4 page with the default margins (8.27 - 2 x 0.7 inches),
// and wider than the rows used (15 points each) are tall. A sheet narrower
// than the page stays portrait however few its rows; a sheet fitted to one
// page wide then shrinks less in landscape.
bool prints_landscape(const std::vector<std::uint8_t>& widths, std::int32_t last_row) {
  constexpr double portrait_width = (8.27 - 2 * 0.7) * 72;
  constexpr double row_height = 15;
  double width = 0;
  for (std::uint8_t w : widths) {
    const double digits = w > default_width ? w : default_width;
    width += static_cast<int>(digits * 7 + 5) * 0.75;
  }
  return width > portrait_width && width > last_row * row_height;
}

std::int64_t modified_time(const file_object& f) {
  dos_file_time t;
  return dos_get_file_time(f.handle, &t) == dos_error::none ? t.seconds : 0;
}

}  // namespace

bool xlsx_room_for(int sheets) {
  const int wanted = sheets + descriptors_beside_sheets;
  return free_descriptors(wanted) >= wanted;
}

bool xlsx_make_scratch_folder() { return scratch_folder() != nullptr; }

bool xlsx_begin_book(const char* target, const file_object& model) {
  writer = load_xlsx_writer();
  if (!writer) {
    set_last_error_message(msg::xlsx_writer_not_loaded);
    return false;
  }
  const char* scratch = scratch_folder();
  if (!scratch) {
    set_last_error_message(msg::xlsx_no_scratch_folder);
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
  options.tmpdir = const_cast<char*>(scratch);
  if (path) {
    quiet_standard_error quiet;
    book = writer->workbook_new_opt(path, &options);
  }
  if (!book) {
    discard_file(book_file);
    set_last_error_message(msg::create_failed);
    return false;
  }
  made = {};
  sheet = nullptr;
  clear_cells();
  return true;
}

bool xlsx_narrow_book(const file_object& worksheet) {
  return narrow_replacement(book_file, worksheet);
}

bool xlsx_book_begun() { return book != nullptr; }

bool xlsx_begin_sheet(const std::string& name, const file_object& source, const std::string& path) {
  clear_cells();
  bool begun = false;
  {
    quiet_standard_error quiet;
    sheet = writer->workbook_add_worksheet(book, name.c_str());
    begun = sheet && writer->worksheet_set_header(
                         sheet, page_header_of(file_name_text(path)).c_str()) == LXW_NO_ERROR;
  }
  if (!begun) {
    made.writer_failed = true;
    return false;
  }
  made.sheet_counts.push_back({});
  if (!made.sources.empty()) made.sources += ", ";
  made.sources += path_text(path);
  made.newest_time = std::max(made.newest_time, modified_time(source));
  return true;
}

void xlsx_take_cell(std::int32_t row, std::int32_t column, std::int32_t type, text value) {
  if (worksheet.reader.cell_value_cut) warn(row, column, msg::value_cut);
  if (row < 1 || column < 1 || row > max_sheet_row || column > max_sheet_column) {
    warn(row, column, msg::cell_has_no_place);
    return;
  }
  held_sheet& held = sheet_cells();
  held_cell c = {row, column, number_of_cell(type, value, xlsx.dates), 0, 0};
  if (!c.number.is_number && value.length > 0) {
    bool replaced = false;
    c.offset = static_cast<std::uint32_t>(held.texts.size());
    c.length = static_cast<std::uint32_t>(sheet_text_of(value, held.texts.room(), &replaced));
    // Each text ends with its NUL, for the workbook writer.
    held.texts.take(c.length + 1);
    if (replaced) warn(row, column, msg::cell_bytes_replaced);
  }
  std::size_t index = 0;
  switch (held.places.take(held.cells, row, column, &index)) {
    case cell_places::place::given_twice:
      warn(row, column, msg::cell_given_twice);
      held.cells[index] = c;
      return;
    case cell_places::place::out_of_order:
      warn(row, column, msg::cell_out_of_order);
      break;
    case cell_places::place::in_place:
      break;
  }
  held.cells.push_back(c);
}

bool xlsx_end_sheet() {
  held_sheet& held = sheet_cells();
  std::vector<held_cell>& cells = held.cells;
  held.places.sort(cells);
  bool written = sheet != nullptr;
  {
    quiet_standard_error quiet;
    written = written && set_column_widths(cells);
    if (written) {
      std::int32_t last_row = 0;
      for (const held_cell& c : cells) last_row = std::max(last_row, c.row);
      writer->worksheet_fit_to_pages(sheet, 1, 0);
      if (prints_landscape(sheet_cells().widths, last_row)) writer->worksheet_set_landscape(sheet);
    }
    const char* texts = held.texts.data();
    xlsx_sheet_count unused;
    xlsx_sheet_count& count = made.sheet_counts.empty() ? unused : made.sheet_counts.back();
    std::int32_t last_row = 0;
    for (const held_cell& c : cells) {
      if (!written) break;
      written = write_cell(c, texts);
      // An empty text is no cell of the sheet.
      if (!c.number.is_number && c.length == 0) continue;
      ++count.cells;
      if (c.row != last_row) ++count.rows;
      last_row = c.row;
    }
  }
  if (!written) made.writer_failed = true;
  clear_cells();
  return written;
}

bool xlsx_finish_book(const std::string& title) {
  if (!book) return false;
  std::string title_text = title;
  std::string comments = "converted from " + made.sources + " by calcconv-batch";
#ifdef CALCCONV_VERSION
  comments += " " CALCCONV_VERSION;
#endif
  lxw_doc_properties properties = {};
  properties.title = title_text.data();
  properties.comments = comments.data();
  properties.created = static_cast<time_t>(made.newest_time);
  lxw_error closed = LXW_NO_ERROR;
  {
    quiet_standard_error quiet;
    if (writer->workbook_set_properties(book, &properties) != LXW_NO_ERROR)
      made.writer_failed = true;
    closed = writer->workbook_close(book);
  }
  book = nullptr;
  remove_scratch_folder();
  // The writer does not see every failed write of its temporary files: what
  // it packed is read back before it takes the target's place.
  if (closed != LXW_NO_ERROR || made.writer_failed ||
      !xlsx_book_is_whole(book_file.handle, made.sheet_counts)) {
    discard_file(book_file);
    set_last_error_message(closed == LXW_ERROR_CREATING_TMPFILE ? msg::xlsx_no_temporary_file
                                                                : msg::xlsx_not_whole);
    return false;
  }
  close_file(book_file);
  return !file_error();
}

void xlsx_abandon_book() {
  if (book) {
    // The writer has to close its own files; what it writes goes into the
    // file that is then dropped.
    quiet_standard_error quiet;
    writer->workbook_close(book);
    book = nullptr;
  }
  remove_scratch_folder();
  if (file_is_open(book_file)) discard_file(book_file);
}
