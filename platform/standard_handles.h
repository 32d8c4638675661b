// The standard handles 0, 1 and 2 at the start of the process.
#pragma once

// Opens /dev/null on any of the descriptors 0, 1 and 2 that is closed, so
// that no file the program opens later is taken for standard input, output
// or error (and gets the program's messages). Call first thing in main.
void open_closed_standard_handles();

// Whether the descriptor (0, 1 or 2) was closed when
// open_closed_standard_handles ran: it holds /dev/null since.
bool standard_handle_was_closed(int fd);
