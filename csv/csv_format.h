// How the CSV side of the conversions is written and read.
//
// By default the CSV bytes are the worksheet's bytes, moved exactly as the
// DOS program moved them: Shift-JIS values, commas and CR LF, no quoting.
// Switches, off unless the batch program turns them on (csv.format):
#pragma once

#include "services/text.h"

struct csv_format_state {
  // The CSV side is UTF-8: values are converted on the way.
  bool utf8 = false;
  // RFC 4180 quoting: a value holding a comma, a double quote, CR or LF is
  // written in double quotes (its quotes doubled), every cell in its place
  // (csv_writer.h), and quoted fields are read back.
  bool rfc4180 = false;
  // A CSV file written starts with UTF-8's byte order mark (with utf8: what
  // a spreadsheet takes for UTF-8).
  bool byte_order_mark = false;
  // A CSV file written has LF line ends, one after its last line too (what
  // line tools expect); the rest as it is.
  bool lf = false;
};

// The longest UTF-8 form of a value: every Shift-JIS byte takes at most 3
// bytes (a half-width katakana, or U+FFFD for a byte of no character).
inline constexpr int utf8_value_capacity = 3 * text_capacity;

// A Shift-JIS value as UTF-8 into out (utf8_value_capacity bytes); returns
// the length. A byte that is not part of a valid Shift-JIS character becomes
// U+FFFD.
int value_to_utf8(text value, unsigned char* out);
// Whether value_to_utf8 puts U+FFFD for a byte of the value.
bool value_has_bytes_of_no_character(text value);

// A UTF-8 value as Shift-JIS into out (which has room for `length` bytes:
// the Shift-JIS form is never longer); returns the length, or -1 when the
// value is not UTF-8 or a character has no Shift-JIS form.
int value_from_utf8(const unsigned char* utf8, int length, unsigned char* out);
