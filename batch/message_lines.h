// The message lines of calcconv-batch: the interactive program's texts,
// which the conversions share, in the user's language and one line each.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console_device.h"
#include "services/message.h"
#include "services/text.h"

// The console device of calcconv-batch's messages: the message device of
// stream_console.h, with each message in its batch form (batch_form_of). A
// line names the subject of the message that began it (or, begun by other
// text, the console subject of then).
const console_device& batch_message_device();

// A message line of batch_message_device as standard error gets it, with
// the place of the message that began it (none for a line begun by other
// text, and for a message about no place).
struct batch_message_line {
  message_place place = message_place::none;
  std::int32_t row = 0;
  std::int32_t column = 0;
  std::string_view line;  // without its line end, valid during the call
};
// Each message line, besides going to standard error, to `watcher` as it
// is written (nullptr: none). Kept for the process.
void watch_batch_message_lines(void (*watcher)(const batch_message_line& line));

// A text the conversions share with the interactive program, and its
// English (the msgid of its Japanese, which is the text itself).
struct shared_text {
  text shift_jis;
  const char* english;
};
// Every one that calcconv-batch may show.
const shared_text* shared_texts(int* count);

// A message's text as a line of calcconv-batch shows it (the file it names
// in front of it is the device's), in the user's language, as Shift-JIS:
//   - what, alone;
//   - after a step, "STEP: WHY"; the steps "no data file" and "no
//     worksheet file" are left out (the line names the file);
//   - about a place, "row %d, column %d: WHAT" or, in the data file,
//     "record %d, field %d: WHAT".
// A shared text is shown through its English (shared_texts); any other (the
// program's own texts, translated already) as it is.
std::string batch_form_of(const message_value& m);
