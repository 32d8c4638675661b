/*
 * Tells on standard output what worksheet files hold, without converting them. show_worksheet_info
 * resets the shared listing state, then gives each name to look_at_file in a run_once of its own,
 * so that a run that ends early does not take the remaining files with it. look_at_file opens the
 * file, takes a summary, closes it and hands the summary to the printer of the chosen form. The
 * TSV and JSON printers write fixed words for programs to read, while the block printer translates
 * its lines.
 */
#include "batch/info.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "batch/conversions.h"
#include "batch/json.h"
#include "batch/texts.h"
#include "platform/host_locale.h"
#include "platform/stream_console.h"
#include "services/console.h"
#include "services/files.h"
#include "services/process.h"
#include "services/program_files.h"
#include "worksheet/cell_writer.h"
#include "worksheet/header_scan.h"
#include "worksheet/worksheet_summary.h"

namespace {

// This file's part of the batch program's state.
constexpr batch_state::info_part& listing = batch.info;

text host_text(const char* name) {
  return {reinterpret_cast<const unsigned char*>(name), static_cast<int>(std::strlen(name))};
}

// A name for standard output: nothing in it acts on the terminal, and a
// TAB or line end in it cannot split a line of the table.
std::string shown_name(const char* name) {
  // The buffer is overwritten by the next call; the string returned is a copy the caller can keep.
  static char shown[3 * 4096 + 1];
  show_host_text(name, shown, sizeof shown);
  return shown;
}

// These words are output of the TSV and JSON forms, so they are not marked for translation as
// those of stop_words are.
const char* stop_name(record_stop stop) {
  switch (stop) {
    case record_stop::bad_column:
      return "bad_column";
    case record_stop::bad_row:
      return "bad_row";
    case record_stop::cut_short:
      return "cut_short";
    case record_stop::none:
      break;
  }
  return "none";
}

// N_ only marks the English text; print_block looks up the translation when it prints it.
const char* stop_words(record_stop stop) {
  switch (stop) {
    case record_stop::bad_column:
      return N_("a cell reference whose column cannot be read");
    case record_stop::bad_row:
      return N_("a cell reference whose row cannot be read");
    case record_stop::cut_short:
      return N_("the file ends inside its data block");
    case record_stop::none:
      break;
  }
  return "";
}

// Returned as a string, so the c_str() taken from it inside a call's arguments stays valid until
// that call is done.
std::string letters_of(std::int32_t column) {
  char letters[8] = {};
  column_letters(column, letters);
  return letters;
}

void print_tsv(const std::string& name, const worksheet_summary& s) {
  if (!s.is_worksheet) {
    // The empty fields keep the row as wide as the header, 13 columns.
    std::printf("%s\tno\t\t\t\t\t\t\t\t\t\t\t\n", name.c_str());
    return;
  }
  std::printf("%s\tyes\t%d\t%d\t%d\t%d\t%d\t%d\t%s\t%d\t%d\t%s\t", name.c_str(), s.data_block_bytes,
              s.room_left, s.records, s.numeric, s.text, s.last_row,
              letters_of(s.last_column).c_str(), s.long_values, s.out_of_order, stop_name(s.stop));
  // The tab before this field is already written, so without a stop the column is there but empty.
  if (s.stop != record_stop::none) std::printf("%d", s.stop_offset);
  std::printf("\n");
}

// ---- JSON ---------------------------------------------------------------------

// A name as a JSON string, quotes included.
std::string json_name(const char* name) {
  // Asked once, at the first name, and kept for all later ones.
  static const bool shift_jis = host_locale_is_shift_jis();
  return json_string(reinterpret_cast<const unsigned char*>(name),
                     static_cast<int>(std::strlen(name)), shift_jis);
}

std::string hex_of(const char* name) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (const char* p = name; *p; ++p) {
    // Without the unsigned cast, a byte from 0x80 up could be negative as a char and index outside
    // digits. Byte 0x8A gives "8a".
    const auto b = static_cast<unsigned char>(*p);
    out += digits[b >> 4];
    out += digits[b & 0x0F];
  }
  return out;
}

void print_json(const char* name, const worksheet_summary& s) {
  std::string line = "{\"file\":" + json_name(name) + ",\"file_hex\":\"" + hex_of(name) + "\"";
  if (!s.is_worksheet) {
    line += ",\"worksheet\":false";
    // The same fields in the same order as in the branch below; a field added to one belongs in
    // the other, and in the TSV header and rows.
    for (const char* field :
         {"data_block_bytes", "room_left", "records", "numeric", "text", "last_row", "last_column",
          "long_values", "out_of_order", "stop", "stop_offset"})
      line += std::string(",\"") + field + "\":null";
  } else {
    // Only numbers, column letters and a stop name go through this fixed buffer; the file name,
    // which may be long, is already in line.
    char fields[512];
    std::snprintf(fields, sizeof fields,
                  ",\"worksheet\":true,\"data_block_bytes\":%d,\"room_left\":%d,\"records\":%d,"
                  "\"numeric\":%d,\"text\":%d,\"last_row\":%d,\"last_column\":\"%s\","
                  "\"long_values\":%d,\"out_of_order\":%d,\"stop\":\"%s\",\"stop_offset\":",
                  s.data_block_bytes, s.room_left, s.records, s.numeric, s.text, s.last_row,
                  letters_of(s.last_column).c_str(), s.long_values, s.out_of_order,
                  stop_name(s.stop));
    line += fields;
    line += s.stop == record_stop::none ? "null" : std::to_string(s.stop_offset);
  }
  line += "}\n";
  // Written with fputs because a name may contain a percent sign, which printf would take as a
  // format.
  std::fputs(line.c_str(), stdout);
}

// A line of the block form: a format of the user's language (its English
// text for tr) with its values, in the locale's character set. `name` is
// already in the form a name is shown in.
void print_line(const char* english, std::initializer_list<long> numbers,
                std::initializer_list<const char*> strings = {}) {
  // The format is translated and converted before the values go in, so a name already in its shown
  // form is not converted a second time.
  const std::string line = fill(for_locale(tr(english)).c_str(), numbers, strings);
  std::fputs(line.c_str(), stdout);
}

void print_block(const std::string& name, const worksheet_summary& s) {
  // A blank line separates blocks: three blocks have two, with none before the first.
  if (listing.header_written) std::printf("\n");
  listing.header_written = true;
  if (!s.is_worksheet) {
    print_line(N_("%s: not a worksheet\n"), {}, {name.c_str()});
    return;
  }
  print_line(N_("%s: worksheet\n"), {}, {name.c_str()});
  print_line(N_("  data block:        %d bytes, room for %d more (%d at most)\n"),
             {s.data_block_bytes, s.room_left, longest_data_block});
  print_line(N_("  cell records:      %d (%d numeric N, %d text S)\n"),
             {s.records, s.numeric, s.text});
  if (s.records > 0)
    print_line(N_("  rows and columns:  up to row %d, up to column %s\n"), {s.last_row},
               {letters_of(s.last_column).c_str()});
  else
    print_line(N_("  rows and columns:  none\n"), {});
  print_line(N_("  values over 80 bytes (cut when converted): %d\n"), {s.long_values});
  print_line(N_("  records out of order (glued to the one before): %d\n"), {s.out_of_order});
  if (s.stop == record_stop::none) {
    print_line(N_("  to-csv stops:      no\n"), {});
  } else {
    // Converted here on its own, since print_line converts only the format and not the strings put
    // into it.
    const std::string why = for_locale(tr(stop_words(s.stop)));
    print_line(N_("  to-csv stops:      at offset %d: %s\n"), {s.stop_offset}, {why.c_str()});
  }
}

// One file, as a run of its own.
void look_at_file(const char* file) {
  // Clears what the file before left in the program-wide state.
  start_conversion_state();
  worksheet_summary summary;
  const text name = host_text(file);
  static constexpr unsigned char quoted_empty[] = {'\'', '\''};
  // No name is shown as the shell quotes it.
  set_message_subject(name.length > 0 ? name : text{quoted_empty, 2});
  open_file_to_read(worksheet_file, name);
  // Returns before any printer is called, so an unreadable file has no row, object or block,
  // whereas a file that is no worksheet has one as well as its message.
  if (file_error()) {
    // A file that cannot be read is its message line alone: nothing is
    // known of it to show.
    print_message(message_about_subject(last_error_message()));
    new_line();
    set_exit_code(1);
    return;
  }
  summary = summarize_worksheet();
  close_file(worksheet_file);
  if (!summary.is_worksheet) {
    set_message_subject(name);
    print_message(message_about_subject(msg::bad_worksheet_format));
    new_line();
  }
  if (listing.form == info_form::json) {
    print_json(file, summary);
  } else {
    const std::string shown = shown_name(file);
    if (listing.form == info_form::tsv)
      print_tsv(shown, summary);
    else
      print_block(shown, summary);
  }
  // Flushed per file, so that this output comes before the next file's messages when both streams
  // go to the same place.
  std::fflush(stdout);
  if (!summary.is_worksheet) set_exit_code(1);
}

}  // namespace

int show_worksheet_info(const std::vector<const char*>& files, info_form how) {
  // Also clears header_written, so that a second call starts without a leading blank line.
  listing = {};
  listing.form = how;
  if (listing.form == info_form::tsv)
    std::printf(
        "file\tworksheet\tdata_block_bytes\troom_left\trecords\tnumeric\ttext\tlast_row\t"
        "last_column\tlong_values\tout_of_order\tstop\tstop_offset\n");
  // Once 1 it stays 1: a later good file does not hide an earlier failure, and the loop goes on to
  // the end.
  int code = 0;
  for (const char* file : files) {
    if (run_once([file] { look_at_file(file); }) != 0) code = 1;
  }
  // With no files at all, this is what sends out the TSV header.
  std::fflush(stdout);
  return code;
}
