// The line editor of the file-name prompts.
#pragma once

#include "services/text.h"

// Starts an input field at the cursor, at most max_length bytes wide and
// never past column 79; returns the text typed (empty after ESC). The cursor
// is left at the start of the next line. The text stays valid until the next
// call.
text read_line(int max_length);
