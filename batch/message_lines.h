// The message lines of calcconv-batch: the interactive program's texts,
// which the conversions share, in the user's language and one line each.
#pragma once

#include <string>

#include "platform/console_device.h"
#include "services/text.h"

// The console device of calcconv-batch's messages: the message device of
// stream_console.h, with each line translated (translated_line) before it
// is written. The line names the file that was the subject when it began.
const console_device& batch_message_device();

// A text the conversions share with the interactive program, and its
// English (the msgid of its Japanese, which is the text itself).
struct shared_text {
  text shift_jis;
  const char* english;
};
// Every one that calcconv-batch may show.
const shared_text* shared_texts(int* count);

// A message line (Shift-JIS, no line end) in the user's language, as
// Shift-JIS:
//   - a shared text alone;
//   - the step that failed and why, glued by the interactive program, as
//     "STEP: WHY"; "no data file" or "no worksheet file" in front of why
//     is left out (the line names the file);
//   - a cell's place ("ROW行目COLUMN列目", after "データファイルの" for the
//     data file) and what about it, as one format;
// each part translated in turn. Anything else (the program's own texts,
// already translated) is left as it is.
std::string translated_line(text line);
