// Console devices for a program that runs without a terminal, from scripts.
//
// The message device writes the program's messages to standard error, one
// line each:
//
//   PROGRAM ": " FILE ": " text "\n"
//
// FILE is the console subject (console_device.h) when the line starts; the
// text and FILE are translated like the screen (UTF-8, or the Shift-JIS
// bytes unchanged on a Shift-JIS locale), without wrapping. The control
// output is dropped (cursor moves, colours, the bell); each line end of the
// stream ends a line, and an unfinished line is ended at the device's end.
// Empty lines are not written. There are no keys: the input counts as
// ended, so that nothing ever waits for one.
//
// The echo device writes the text it gets to standard output, translated
// the same way, with "\n" for each line end of the stream (and at the
// device's end after an unfinished line); the control output is dropped.
//
// Output that cannot be written (a closed pipe) is dropped.
#pragma once

#include "platform/console_device.h"

const console_device& message_console_device();
const console_device& echo_console_device();

// The name that starts every message line.
void set_message_program_name(const char* name);

// Each message line, besides going to standard error, to `watcher` as it
// is written: its bytes as standard error gets them, without the line end.
// nullptr (at the start): none. Kept for the process.
void watch_message_lines(void (*watcher)(const unsigned char* line, int length));

// Text from the host (an argument, a message holding one) on standard
// error as the message lines show host names: nothing in it acts on the
// terminal. A line end in the text is shown as a control byte too.
void write_host_text(const char* text);
// The same form of a text into out (capacity bytes, terminated), cut when
// it does not fit.
void show_host_text(const char* text, char* out, int capacity);

// Ends the echo's line when it is unfinished (after one of many files).
void end_echo_line();

// A progress line on standard error while work on many files goes on:
// PROGRAM ": " n " of " total ": " NAME, redrawn in place, cut to the
// terminal's width, the message lines written above it. Only when standard
// error is a terminal, and only once the work has taken more than half a
// second; progress_end removes it.
void progress_start(int total);
void progress_step(int number, const char* host_name);
void progress_end();
