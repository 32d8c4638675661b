// A message of the program as a value: what it tells and what it is
// about. The console shows it (print_message) in the form of the device in
// use: the PC-9801 console's Shift-JIS line, or a device's own (one line
// naming the file, in the user's language).
#pragma once

#include <cstdint>

#include "services/sjis_literal.h"
#include "services/text.h"

enum class message_place : std::uint8_t { none, worksheet_cell, data_file_value };

struct message_value {
  // What the message tells. After a step that failed, why it failed: the
  // file services' last error message, as a rule.
  text what = {};
  // The file it is about, a name as the file services take it (empty:
  // none). The PC-9801 console does not show it, but for names_subject.
  text subject = {};
  // The step that failed, in front of why (empty: none).
  text step = {};
  // Whether the PC-9801 console's line starts with the subject's name.
  bool names_subject = false;
  // The place it is about, if any: a cell of the worksheet (its row and
  // column) or a value of the data file (its record and field), from 1.
  message_place place = message_place::none;
  std::int32_t row = 0;
  std::int32_t column = 0;
};

namespace msg {
// The PC-9801 console's form of a cell's place: ["データファイルの"] ROW
// "行目" COLUMN "列目", then what.
inline constexpr auto place_in_data_file = sjis("データファイルの");
inline constexpr auto place_row = sjis("行目");
inline constexpr auto place_column = sjis("列目");
}  // namespace msg
