#include "xlsx/command.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "batch/conversions.h"
#include "batch/texts.h"
#include "platform/loaded_library.h"
#include "platform/stop_signals.h"
#include "services/console.h"
#include "services/files.h"
#include "services/messages.h"
#include "services/process.h"
#include "services/program_files.h"
#include "worksheet/header_scan.h"
#include "worksheet/record_reader.h"
#include "xlsx/book.h"
#include "xlsx/cells.h"
#include "xlsx/writer.h"
#include "xlsx/xlsx.h"

namespace {

// How the conversion of one worksheet ended.
enum outcome : int { converted = 1, stopped, not_read };

// The end of one worksheet's conversion: a stop of the record reader or a
// fatal stop during one worksheet unwinds to the loop over the worksheets,
// and the next one follows.
struct worksheet_ended {
  outcome how;
};
// Whether the worksheet being converted has passed the format check.

[[noreturn]] void end_worksheet(outcome how) { throw worksheet_ended{how}; }

// A fatal stop while one worksheet is converted ends only that worksheet.
void stop_worksheet(const message_value& message) {
  print_message(message);
  new_line();
  end_worksheet(xlsx.format_checked ? stopped : not_read);
}

void stop_records(reader_stop why) {
  if (why == reader_stop::file_end) end_worksheet(converted);
  print_message(message_about_subject(reader_stop_message(why)));
  new_line();
  end_worksheet(stopped);
}

const cell_consumer xlsx_consumer = {xlsx_take_cell, stop_records};

text host_text(const char* path) {
  return {reinterpret_cast<const unsigned char*>(path), static_cast<int>(std::strlen(path))};
}

// A stop of the whole run about the workbook.
[[noreturn]] void stop_about_target(const char* target, text message) {
  set_fatal_stop_action(nullptr);
  set_message_subject(host_text(target));
  fatal_stop(message);
}

// One worksheet into a sheet of its own; returns at the end of its records.
void convert_worksheet(const char* path, const char* target, sheet_names& names,
                       void (*take_worksheet_name)(const char*)) {
  set_message_subject(host_text(path));
  take_worksheet_name(path);
  set_message_subject(view_of(worksheet_file_name));
  open_file_to_read(worksheet_file, view_of(worksheet_file_name));
  if (file_error()) stop_worksheet(message_about_subject(last_error_message()));
  find_length_field();
  skip_preamble();
  if (!worksheet_format_valid()) stop_worksheet(message_about_subject(msg::bad_worksheet_format));
  // The workbook is never more open than any of its worksheets.
  if (!xlsx_book_begun()) {
    if (!xlsx_begin_book(target, worksheet_file)) stop_about_target(target, last_error_message());
  } else if (!xlsx_narrow_book(worksheet_file)) {
    stop_about_target(target, last_error_message());
  }
  if (!xlsx_begin_sheet(names.name_for(path), worksheet_file, path))
    stop_about_target(target, msg::write_failed);
  xlsx.format_checked = true;
  reset_cell_position();
  use_cell_consumer(&xlsx_consumer);
  read_records();
}

// The line after a workbook of several worksheets: how many are in it and
// how many failed (a worksheet that stopped part way counts as failed,
// though the cells before its stop are in the workbook; with a worksheet
// that could not be read no workbook is written, and none is in one).
void tell_summary(const char* target, int put_in, int failed) {
  const std::string summary =
      shift_jis_of(fill(tr_count(N_("%d worksheet put into the workbook, %d failed"),
                                 N_("%d worksheets put into the workbook, %d failed"),
                                 static_cast<unsigned long>(put_in)),
                        {put_in, failed})
                       .c_str());
  set_message_subject(host_text(target));
  print_message(message_about_subject(
      {reinterpret_cast<const unsigned char*>(summary.data()), static_cast<int>(summary.size())}));
  new_line();
}

}  // namespace

void run_xlsx_command(const char* const* worksheets, int count, const char* target, bool book,
                      void (*take_worksheet_name)(const char* host_path)) {
  refuse_existing_output(target);
  if (!load_xlsx_writer()) {
    set_fatal_stop_action(nullptr);
    set_message_subject(host_text(library_failure()));
    fatal_stop(msg::xlsx_writer_not_loaded);
  }
  // The writer keeps a file open for each sheet: a run it would fail part
  // way through is refused before anything is read or made.
  if (!xlsx_room_for(count)) stop_about_target(target, msg::xlsx_too_few_descriptors);
  if (!xlsx_make_scratch_folder()) stop_about_target(target, msg::xlsx_no_scratch_folder);
  // The workbook never replaces one of its own worksheets, nor any other.
  for (int i = 0; i < count; ++i)
    if (same_named_file(host_text(worksheets[i]), host_text(target)))
      stop_about_target(target, msg::output_is_worksheet);
  // (A first worksheet that fails its check is told as that, and then no
  // workbook is made at all.)
  if (count > 0 && is_a_worksheet(target) && is_a_worksheet(worksheets[0]))
    stop_about_target(target, msg::output_is_a_worksheet);

  sheet_names names;
  int not_read_count = 0;
  int stopped_count = 0;
  for (int index = 0; index < count; ++index) {
    xlsx.format_checked = false;
    set_fatal_stop_action(stop_worksheet);
    outcome how = converted;
    try {
      convert_worksheet(worksheets[index], target, names, take_worksheet_name);
    } catch (const worksheet_ended& end) {
      how = end.how;
    }
    set_fatal_stop_action(nullptr);
    use_cell_consumer(nullptr);
    if (file_is_open(worksheet_file)) close_file(worksheet_file);
    if (xlsx.format_checked && !xlsx_end_sheet()) stop_about_target(target, msg::write_failed);
    if (how == not_read) ++not_read_count;
    if (how == stopped) ++stopped_count;
  }

  const int failed = not_read_count + stopped_count;
  // A worksheet that could not be read at all leaves the target as it was.
  if (not_read_count > 0 || !xlsx_book_begun()) {
    xlsx_abandon_book();
    if (book && count > 1) tell_summary(target, 0, failed);
    set_exit_code(1);
    end_process();
  }
  // A termination request ends the run here, before the workbook is put in
  // place; none is taken while it is.
  stop_signals_check();
  stop_signals_defer();
  const bool finished = xlsx_finish_book(file_name_text(book ? target : worksheets[0]));
  stop_signals_resume();
  if (!finished) {
    // None of the worksheets is in a workbook then.
    set_message_subject(host_text(target));
    print_message(message_about_subject(last_error_message()));
    new_line();
    if (book && count > 1) tell_summary(target, 0, count);
    set_exit_code(1);
    end_process();
  }
  if (book && count > 1) tell_summary(target, count - failed, failed);
  if (stopped_count > 0) set_exit_code(1);
  end_process();
}
