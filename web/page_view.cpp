/*
 * Runs one conversion of a worksheet to CSV, collects its cells and message lines through two
 * callbacks while it runs, and turns the collected view into one JSON string. The callbacks have
 * no parameter for the view, so they reach it through a pointer shared by the whole file. That
 * pointer is valid only during view_worksheet, so two runs must not overlap. The JSON step reads
 * only the finished view and the locale.
 */
#include "web/page_view.h"

#include <charconv>
#include <iterator>
#include <utility>

#include "batch/conversions.h"
#include "batch/json.h"
#include "batch/message_lines.h"
#include "batch/options.h"
#include "csv/csv.h"
#include "csv/csv_format.h"
#include "platform/host_locale.h"
#include "platform/standard_handles.h"
#include "services/console.h"
#include "services/process.h"

namespace {

// The view the run in progress fills.
page_view* filling = nullptr;

void take_cell(std::int32_t row, std::int32_t column, text value) {
  // The buffer has room for text_capacity bytes once converted; with a capacity of 80, a value of
  // 81 bytes goes around it. Both branches assign by length, so a zero byte inside a value does
  // not cut it short.
  page_cell cell = {.row = row, .column = column, .value = {}};
  // As the CSV writer writes it: a value longer than a text variable as it
  // is.
  if (value.length <= text_capacity) {
    unsigned char utf8[utf8_value_capacity];
    cell.value.assign(reinterpret_cast<const char*>(utf8),
                      static_cast<std::size_t>(value_to_utf8(value, utf8)));
  } else {
    cell.value.assign(reinterpret_cast<const char*>(value.bytes),
                      static_cast<std::size_t>(value.length));
  }
  filling->cells.push_back(std::move(cell));
}

void take_line(const batch_message_line& line) {
  // The line is copied into a string of the view's own, so it does not depend on the caller's
  // buffer after the return.
  filling->messages.push_back({.place = line.place,
                               .row = line.row,
                               .column = line.column,
                               .line = std::string(line.line)});
}

void append_json_of(std::string& out, const std::string& s, bool shift_jis) {
  append_json_string(out, reinterpret_cast<const unsigned char*>(s.data()),
                     static_cast<int>(s.size()), shift_jis);
}

void append_number(std::string& out, std::int32_t n) {
  // The longest value, -2147483648, takes 11 characters, so to_chars cannot run out of room; it
  // writes no ending zero, and append stops at the pointer it returns.
  char digits[16];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

// The quotes are part of the names, so that null can go out bare.
const char* place_name(message_place place) {
  switch (place) {
    case message_place::worksheet_cell:
      return "\"worksheet_cell\"";
    case message_place::data_file_value:
      return "\"data_file_value\"";
    case message_place::none:
      break;
  }
  return "null";
}

}  // namespace

page_view view_worksheet(const char* worksheet, const char* csv_file) {
  page_view view;
  filling = &view;
  open_closed_standard_handles();
  // The command line the page's CSV table stands for, read as
  // calcconv-batch reads it.
  const char* const arguments[] = {batch_program_name, "--utf8",  "--rfc4180", "--",
                                   "to-csv",           worksheet, csv_file};
  const batch_call call = parse_batch_call(static_cast<int>(std::size(arguments)), arguments);
  start_batch_program(call);
  watch_batch_message_lines(take_line);
  view.exit_code = run_once([&call] {
    csv.writer.held_cell_watcher = take_cell;
    convert_to_csv(call.files[0], call.files[1]);
  });
  // An unfinished line is ended, and watched, too.
  console_end();
  // The watcher comes off only after console_end, which can still call take_line, and before the
  // pointer that take_line writes through is cleared.
  watch_batch_message_lines(nullptr);
  filling = nullptr;
  return view;
}

std::string page_view_json(const page_view& view) {
  const bool shift_jis = host_locale_is_shift_jis();
  std::string out;
  // Most values are short: their cells take little more than themselves.
  std::size_t room = 64;
  // An estimate only: ,[999,702,""] is 13 characters, which leaves 11 of the 24 for escapes. A
  // longer result just makes the string grow.
  for (const page_cell& c : view.cells) room += c.value.size() + 24;
  for (const page_message& m : view.messages) room += m.line.size() + 80;
  out.reserve(room);
  out += "{\"exit_code\":";
  append_number(out, view.exit_code);
  out += ",\"cells\":[";
  for (std::size_t i = 0; i < view.cells.size(); ++i) {
    const page_cell& c = view.cells[i];
    out += i > 0 ? ",[" : "[";
    append_number(out, c.row);
    out += ',';
    append_number(out, c.column);
    out += ',';
    append_json_of(out, c.value, false);
    out += ']';
  }
  out += "],\"messages\":[";
  for (std::size_t i = 0; i < view.messages.size(); ++i) {
    const page_message& m = view.messages[i];
    out += i > 0 ? ",{\"place\":" : "{\"place\":";
    out += place_name(m.place);
    // Without a place the row and column would be plain zeros, so null goes out instead.
    const bool placed = m.place != message_place::none;
    out += ",\"row\":";
    if (placed)
      append_number(out, m.row);
    else
      out += "null";
    out += ",\"column\":";
    if (placed)
      append_number(out, m.column);
    else
      out += "null";
    out += ",\"line\":";
    // Message lines are in the locale's character set, unlike the cell values, which are passed as
    // UTF-8 above.
    append_json_of(out, m.line, shift_jis);
    out += '}';
  }
  out += "]}";
  return out;
}
