// The PC-9801 console stream as host terminal bytes.
//
// Text becomes UTF-8 (or passes unchanged on a Shift-JIS terminal) and takes
// exactly one column per byte; nothing in a text acts on the terminal. Of the
// control output only the console's own sequences pass, translated. The
// translation keeps the cursor position that the host terminal has after the
// bytes it produced, on an 80-column console that wraps by itself.
#pragma once

inline constexpr int console_columns = 80;
// The most host bytes that one byte of the stream gives.
inline constexpr int console_output_max = 64;

// Starts a new stream: Shift-JIS pass-through or UTF-8, the host's row
// count, cursor at (1, 1), visible.
void console_output_reset(bool pass_through, int rows);
// Starts a stream for a device without a screen, which writes text lines
// (standard error, standard output): the same characters and placeholders,
// but no line wrapping and no cursor positioning in the text.
void console_output_reset_lines(bool pass_through);
void console_output_set_rows(int rows);

// Translates one byte of the stream (trusted = 1: the program's control
// output); writes at most console_output_max bytes to out, returns the count.
int console_output_byte(unsigned char byte, int trusted, unsigned char* out);
// Translates text bytes (as console_output_byte with trusted = 0, byte
// after byte, gives them) as far as `room` bytes of out surely take them;
// returns the count written and sets *taken to the text bytes translated
// (at least one when room is console_output_max or more).
int console_output_text(const unsigned char* bytes, int count, unsigned char* out, int room,
                        int* taken);
// The end of the stream: shows what is still held back (a lead byte whose
// trail has not come).
int console_output_finish(unsigned char* out);

// The cursor position after the bytes so far, 1-based. The column is 81
// after a character was written into column 80 (the next one wraps).
int console_output_row();
int console_output_column();
bool console_output_cursor_hidden();
