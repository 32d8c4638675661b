/*
 * Gathers the pieces of a message into one line of text and passes it to the message device of
 * stream_console when a trusted line feed or the end of the device closes it. batch_form_of words
 * each message, going through the table of shared texts to reach the user's language. The open
 * line, its subject and its place are kept in file-level variables, so there is one line at a
 * time, and it keeps the subject and place it began with even if the console subject changes
 * before it is written.
 */
#include "batch/message_lines.h"

#include <cstring>
#include <utility>

#include "batch/texts.h"
#include "conversion/texts.h"
#include "csv/csv_reader.h"
#include "platform/stream_console.h"
#include "services/files.h"
#include "services/messages.h"
#include "worksheet/cell_writer.h"
#include "worksheet/header_scan.h"
#include "worksheet/record_reader.h"

namespace {

// Each row pairs a text of the conversions with its English, which is also the key that tr_text
// looks up. A text without a row is not translated and is shown with its own bytes.
const shared_text table[] = {
    // The file services.
    {msg::bad_name, N_("invalid file name")},
    {msg::file_not_found, N_("no such file")},
    {msg::path_not_found, N_("no such folder, or the path is too long")},
    {msg::too_many_open, N_("too many files open at once")},
    {msg::open_failed, N_("cannot open the file")},
    {msg::too_many_on_disk, N_("cannot create the file: too many files")},
    {msg::create_failed, N_("cannot create the file")},
    {msg::write_failed, N_("cannot write the file")},
    {msg::read_failed, N_("cannot read the file")},
    {msg::disk_full, N_("disk full")},
    {msg::close_unopened, N_("closed a file that was not open")},
    {msg::close_failed, N_("cannot close the file")},
    {msg::access_unopened, N_("used a file that was not open")},
    {msg::open_twice, N_("the file is open already")},
    {msg::handle_limit, N_("too many open files in all")},
    {msg::cannot_reopen, N_("cannot open the file again")},
    {msg::seek_failed, N_("cannot move to a place in the file")},
    {msg::file_too_large, N_("the file is too large to handle")},
    {msg::closing_open_files, N_("closing the files still open")},
    {msg::copy_no_memory, N_("not enough memory to copy the file")},
    {msg::copy_time_failed, N_("cannot set the file's date and time")},
    {msg::folder_in_use, N_("another conversion is running in this folder")},
    {msg::is_a_folder, N_("is a folder")},
    {msg::read_only_file, N_("is read-only; it cannot be written")},
    {msg::not_a_folder, N_("is not a folder")},
    {msg::name_too_long, N_("the name is too long")},
    // Opening the files.
    {msg::no_data_file, N_("no data file")},
    {msg::no_worksheet_file, N_("no worksheet file")},
    {msg::copy_failed, N_("cannot make the working copy")},
    {msg::same_file, N_("the data file and the worksheet are the same file")},
    {msg::no_new_worksheet, N_("cannot make a new file in the worksheet's folder")},
    // The worksheet.
    {msg::bad_worksheet_format, N_("not a worksheet (its format is wrong)")},
    {msg::output_is_a_worksheet, N_("the output file is a worksheet; it is not written over")},
    {msg::bad_column, N_("cannot read the column of a cell reference; stopped")},
    {msg::bad_row, N_("cannot read the row of a cell reference; stopped")},
    {msg::worksheet_cut_short, N_("the worksheet ends inside its data block")},
    // The data file.
    {msg::not_shift_jis, N_("value has no Shift-JIS form")},
    {msg::value_too_long, N_("value longer than 80 bytes in Shift-JIS")},
    {msg::quote_not_closed, N_("quote not closed")},
    {msg::too_many_rows, N_("the data file has more than 999 rows")},
    {msg::too_many_columns, N_("the data file has more than 702 columns")},
    {msg::too_much_data, N_("too much data for the worksheet")},
};

// Compares by content, row by row; nullptr tells translated() to leave the text as it is.
const char* english_of(text t) {
  for (const shared_text& s : table)
    if (same_text(t, s.shift_jis)) return s.english;
  return nullptr;
}

std::string bytes_of(text t) {
  return std::string(reinterpret_cast<const char*>(t.bytes), static_cast<std::size_t>(t.length));
}

// A text in the user's language.
std::string translated(text t) {
  // An empty text matches no row and comes back empty, which batch_form_of relies on when it tests
  // for a step without a reason.
  const char* english = english_of(t);
  return bytes_of(english ? tr_text(english) : t);
}

// The steps left out of a line, which names the file they failed on.
bool step_left_out(text step) {
  return same_text(step, msg::no_data_file) || same_text(step, msg::no_worksheet_file);
}

// ---- the device ------------------------------------------------------------

const console_device& inner() { return message_console_device(); }

std::string line;  // the text of the line so far
bool line_open = false;
// A copy, not a pointer: the current subject may be another one by the time the line is complete.
unsigned char line_subject[console_subject_capacity];
int line_subject_length = 0;
bool line_subject_host_form = false;
// The place of the message that began the line, kept until the next line.
message_place line_place = message_place::none;
std::int32_t line_row = 0;
std::int32_t line_column = 0;

void (*line_watcher)(const batch_message_line& line) = nullptr;

// A line as the message device wrote it, with its place.
void watch_line(const unsigned char* bytes, int length) {
  if (!line_watcher) return;
  line_watcher({.place = line_place,
                .row = line_row,
                .column = line_column,
                .line = {reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)}});
}

// Writes the open line under the subject it began with, then puts back the subject that was
// current. Without an open line it does nothing, so repeated line feeds make no blank lines.
void end_line() {
  if (!line_open) return;
  line_open = false;
  const std::string shown = std::move(line);
  // A string that was moved from has no specified content, so it is emptied before the next line
  // is appended to it.
  line.clear();
  int length = 0;
  bool host_form = false;
  const unsigned char* now = console_subject(&length, &host_form);
  static unsigned char kept[console_subject_capacity];
  // Copied before set_console_subject is called, since that call may change the bytes `now` points
  // to.
  std::memcpy(kept, now, static_cast<std::size_t>(length));
  set_console_subject(line_subject, line_subject_length, line_subject_host_form);
  // The text goes out as untrusted (0) and only the line feed as trusted (1), so that nothing in a
  // message passes for the program's own control bytes.
  inner().write(reinterpret_cast<const unsigned char*>(shown.data()),
                static_cast<int>(shown.size()), 0);
  const unsigned char line_feed = 0x0A;
  inner().write(&line_feed, 1, 1);
  set_console_subject(kept, length, host_form);
}

int device_start() { return inner().start(); }

void device_end() {
  // A last line that got no line feed is still written, and before the inner device ends.
  end_line();
  inner().end();
}

void device_write(const unsigned char* bytes, int count, int trusted) {
  // Of trusted bytes only the line feeds count; the others are dropped. CR LF, for example, ends
  // the line once and adds nothing to it.
  if (trusted) {
    for (int i = 0; i < count; ++i)
      if (bytes[i] == 0x0A) end_line();
    return;
  }
  // Nothing to add must not open a line, or the next line feed would write an empty one.
  if (count <= 0) return;
  if (!line_open) {
    const unsigned char* subject = console_subject(&line_subject_length, &line_subject_host_form);
    std::memcpy(line_subject, subject, static_cast<std::size_t>(line_subject_length));
    // Row and column keep the values of an earlier line, so they have a meaning only when the
    // place is not none.
    line_place = message_place::none;
    line_open = true;
  }
  line.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
}

void device_message(const message_value& m) {
  const std::string shown = batch_form_of(m);
  // A message with no text opens no line, for the same reason as an empty write.
  if (shown.empty()) return;
  if (!line_open) {
    // A subject longer than the buffer is cut to its capacity before the copy.
    line_subject_length =
        m.subject.length < console_subject_capacity ? m.subject.length : console_subject_capacity;
    if (line_subject_length > 0)
      std::memcpy(line_subject, m.subject.bytes, static_cast<std::size_t>(line_subject_length));
    line_subject_host_form = host_file_names();
    line_place = m.place;
    line_row = m.row;
    line_column = m.column;
    line_open = true;
  }
  // When a line is open already, the text joins it and the message's own subject and place are not
  // used.
  line += shown;
}

void device_flush() { inner().flush(); }
int device_read_key(int wait) { return inner().read_key(wait); }
int device_bs_held() { return inner().bs_held(); }
int device_ctrl_held() { return inner().ctrl_held(); }
int device_cursor_report(int* row, int* column) { return inner().cursor_report(row, column); }

// Filled by position, so the order of these functions must follow the members of console_device.
const console_device device = {device_start,     device_end,           device_write,
                               device_flush,     device_read_key,      device_bs_held,
                               device_ctrl_held, device_cursor_report, device_message};

}  // namespace

const console_device& batch_message_device() { return device; }

void watch_batch_message_lines(void (*watcher)(const batch_message_line& line)) {
  // The watcher is stored before watch_line is registered; on removal watch_line may still be
  // called until the next statement, and its own test for nullptr covers that.
  line_watcher = watcher;
  watch_message_lines(watcher ? watch_line : nullptr);
}

const shared_text* shared_texts(int* count) {
  *count = static_cast<int>(sizeof table / sizeof table[0]);
  return table;
}

// A place takes precedence over a step: a message that has both is shown with its place, and the
// step is not mentioned. Record 12, field 3 with an unclosed quote gives "record 12, field 3:
// quote not closed" in English.
std::string batch_form_of(const message_value& m) {
  const std::string what = translated(m.what);
  if (m.place != message_place::none) {
    const std::string format =
        bytes_of(tr_text(m.place == message_place::data_file_value ? N_("record %d, field %d: %s")
                                                                   : N_("row %d, column %d: %s")));
    return fill(format.c_str(), {m.row, m.column}, {what.c_str()});
  }
  if (is_empty(m.step)) return what;
  // (A step without why is the step alone.)
  const std::string step = translated(m.step);
  // Tested before step_left_out, so that "no data file" without a reason is still shown. With the
  // reason "no such file", that step is dropped and only the reason remains.
  if (what.empty()) return step;
  if (step_left_out(m.step)) return what;
  const std::string format = bytes_of(tr_text(N_("%s: %s")));
  return fill(format.c_str(), {}, {step.c_str(), what.c_str()});
}
