// Console services: the program's only way to the screen and the keyboard.
//
// The output operations write the PC-9801 console's byte stream to the
// console device; print_text's bytes are text, everything else is the
// program's own control output.
#pragma once

#include "platform/key_codes.h"
#include "services/message.h"
#include "services/text.h"

void console_start();
void console_end();

void print_text(text t);
void new_line();                         // 0x0D 0x0A
void beep();                             // 0x07
void move_cursor(int row, int column);   // ESC "[" row ";" column "H"
void print_colored(int colour, text t);  // ESC "[" colour "m", text, ESC "[0m"
void clear_screen();                     // ESC "[2J"
void hide_cursor();                      // ESC "[>5h"
void show_cursor();                      // ESC "[>5l"
void reset_attributes();                 // ESC "[0m"
void cursor_left_step();                 // 0x08: one column left
void cursor_right_step();                // 0x0C: one column right

// A key code, or 0 when no key is waiting. Ends the program (exit code 1)
// when the keyboard input is gone.
int poll_key();
// Waits for a key (blocking, no CPU used). Ends the program (exit code 1)
// when the keyboard input is gone.
int wait_key();
// Writes ESC "[6n" and reads the answer: 1-based row and column.
void query_cursor(int* row, int* column);
bool bs_key_held();
bool ctrl_key_held();

// The conversions' progress echo: the values as they are moved, their
// separators and line ends, and the closing word. Shown like print_text and
// new_line while the echo is on (it is at the start), on the console's echo
// device; nothing while it is off.
void set_progress_echo(bool on);
bool progress_echo_on();
void echo_text(text t);
void echo_new_line();

// The file that the messages from now on concern (a name as the file
// services take it: Shift-JIS, or a host path). The screen does not show it; a device that writes
// messages as lines names it in front of each line.
void set_message_subject(text name);
// The name set last (empty before): the subject of a message made now. A
// view of the console's copy, which the next set_message_subject changes.
text message_subject();
// A message that tells only `what`, about the subject set last.
message_value message_about_subject(text what);

// A message's text, without a line end (new_line ends it): on a device
// with a form of its own (console_device::message) in that form; else its
// PC-9801 line as text: the subject's name when the message names it, the
// step, then what; for a place ["データファイルの"] ROW "行目" COLUMN "列目"
// and what.
void print_message(const message_value& m);

inline constexpr int colour_yellow = 33;
inline constexpr int colour_cyan = 36;
