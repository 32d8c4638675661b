// The line editor of the file-name prompts.
#pragma once

#include "services/text.h"

// The line editor's field and what it holds (app.line_input).
struct line_input_state {
  int field_row = 0;
  int field_column = 0;
  int field_width = 0;
  unsigned char edit_buffer[80] = {};  // a line of the screen
  int buffer_length = 0;
  int edit_position = 0;
};

// Starts an input field at the cursor, at most max_length bytes wide and
// never past column 79; returns the text typed (empty after ESC). The cursor
// is left at the start of the next line. The text stays valid until the next
// call.
text read_line(int max_length);
