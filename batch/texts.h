// The texts of calcconv-batch: every message, warning, summary and the
// help go through GNU gettext, text domain "calcconv".
//
// English is the source text, in the code; po/ja.po gives the Japanese.
// Adding a message is two steps:
//   1. the English text in the code, marked for xgettext:
//        report(name, tr_text("the workbook is too big"));     // shown at once
//        inline constexpr batch_message too_big{N_("...")};    // a constant
//      (tr_text gives the Shift-JIS text that print_text, fatal_stop and
//      the last error message take; tr the UTF-8 string, for fill() and for
//      what is written straight to a stream; tr_count a text with a count,
//      tr_count(N_("%d file"), N_("%d files"), n));
//   2. its entry in po/ja.po, msgid the English, msgstr the Japanese
//      (po/update.sh adds the entries of the new texts; a test fails while
//      a marked text has none).
// A message with numbers or names in it is one format ("%d files
// converted"), never pieces glued together, and never a printf format:
// fill() puts the values in.
//
// The texts that calcconv-batch shares with the interactive program
// (services/messages.h, app/texts.h, the readers and writers) stay its
// Shift-JIS constants: the message lines translate them as they are
// written (batch/message_lines.h), each through the English text the table
// there gives it, and po/ja.po holds their Japanese byte for byte. A new
// shared text that calcconv-batch shows is a row of that table and an
// entry of po/ja.po (a test checks that the entry is the text itself).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "services/text.h"

// Marks an English text for xgettext where it is not translated yet.
#define N_(english) english

// Turns the translation on: reads the locale from the environment
// (LC_ALL, LC_MESSAGES, LANG, LANGUAGE) and finds the catalogue. Done by
// the first text that is translated; a run that shows nothing loads no
// locale.
void start_batch_texts();

// Whether an entry of LANGUAGE is a language name: C, POSIX, or ll, lll
// with _CC (or a numeric region), .charset and @modifier (letters, digits,
// '-' and '_'). Nothing else: no '/', no "..".
bool is_language_name(std::string_view name);
// The entries of a LANGUAGE list that are language names, in order.
std::string language_names_of(const char* list);

// The text for the user's language, as UTF-8 (the English itself when the
// catalogue has none).
const char* tr(const char* english);
// The same for a count: the text for `one` when the count is 1, for `many`
// otherwise (each an entry of its own in the catalogue: mark both with
// N_).
const char* tr_count(const char* one, const char* many, unsigned long count);
// The text for the user's language as Shift-JIS, for the console
// (print_text, fatal_stop, the last error message). Kept for the whole
// run: the same English gives the same bytes each time.
text tr_text(const char* english);
// UTF-8 into Shift-JIS; a character with no Shift-JIS form becomes "?".
std::string shift_jis_of(const char* utf8);

// A text for standard output or error written directly (the help): UTF-8,
// or Shift-JIS on a Shift-JIS locale; its control characters but line ends
// and tabs shown as "?".
std::string for_locale(const char* utf8);

// A format with its values: each "%d" takes the next number, each "%s" the
// next string, "%%" is "%". A format that asks for more than it is given
// gets nothing for the rest, whatever a catalogue holds.
std::string fill(const char* format, std::initializer_list<long> numbers,
                 std::initializer_list<const char*> strings = {});

// A message of calcconv-batch's own as a constant: its English text, shown
// in the user's language wherever a text goes.
struct batch_message {
  const char* english;
  operator text() const { return tr_text(english); }  // NOLINT: a message is a text
};

namespace msg {
// The workbook of to-xlsx: what happened to a cell (after its place).
inline constexpr batch_message cell_out_of_order{
    N_("cell comes before the cell before it; put in its own place")};
inline constexpr batch_message cell_given_twice{N_("cell given twice; the later value kept")};
inline constexpr batch_message cell_bytes_replaced{
    N_("value has bytes that are no character; replaced by U+FFFD")};
inline constexpr batch_message cell_has_no_place{N_("cell has no place on a sheet; left out")};
inline constexpr batch_message xlsx_writer_not_loaded{
    N_("cannot load the library that writes xlsx files (libxlsxwriter)")};
inline constexpr batch_message xlsx_too_few_descriptors{
    N_("too few files can be open at once to make the workbook; not made")};
inline constexpr batch_message xlsx_no_scratch_folder{
    N_("cannot make a folder for the temporary files; the workbook is not made")};
inline constexpr batch_message xlsx_no_temporary_file{
    N_("cannot make a temporary file for the workbook; not made")};
inline constexpr batch_message xlsx_not_whole{
    N_("the workbook could not be written in full (a write failed, or no room); not made")};
inline constexpr batch_message data_file_is_a_worksheet{
    N_("the data file is a worksheet; it is not converted")};
inline constexpr batch_message output_is_worksheet{
    N_("the output file and the worksheet are the same file")};
inline constexpr batch_message backup_not_plain{
    N_("the backup is a symlink or no regular file; nothing is changed")};
inline constexpr batch_message data_file_empty{
    N_("the data file holds no value; nothing is changed (--allow-empty writes it)")};
inline constexpr batch_message working_copy_is_worksheet{
    N_("the working copy would be the worksheet itself; nothing is written")};
inline constexpr batch_message working_copy_is_data_file{
    N_("the working copy would be the data file; nothing is written")};
inline constexpr batch_message standard_input_closed{N_("standard input is closed")};
inline constexpr batch_message standard_output_closed{N_("standard output is closed")};
inline constexpr batch_message same_output_as_before{
    N_("its output would have the name of the one before; not converted")};
inline constexpr batch_message output_exists{
    N_("the output file exists; kept as it is (--no-clobber)")};
// After a cell's place.
inline constexpr batch_message value_cut{N_("value longer than 80 bytes; cut")};
inline constexpr batch_message out_of_order{
    N_("record out of order; written after the value before it")};
inline constexpr batch_message read_as_utf8_by_mark{N_("read as UTF-8 (byte order mark)")};
inline constexpr batch_message read_as_utf8{N_("read as UTF-8")};
inline constexpr batch_message read_as_shift_jis{N_("read as Shift-JIS")};
inline constexpr batch_message read_as_shift_jis_not_utf8{
    N_("read as Shift-JIS; it is valid UTF-8 too: --encoding=utf8 reads it as UTF-8")};
inline constexpr batch_message read_as_utf8_not_shift_jis{
    N_("read as UTF-8; it is valid Shift-JIS too: --encoding=sjis reads it as Shift-JIS")};

}  // namespace msg
