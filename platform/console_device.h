// The console device: what the PC-9801 console and keyboard were to the
// program, provided on the host terminal.
//
// The console services send the PC-9801 byte stream here and take key codes
// from here. The stream has two kinds of bytes:
//   - control output (trusted = 1): the program's own sequences, namely
//     ESC "[" row ";" col "H", ESC "[2J", ESC "[" n "m", ESC "[>5h" (cursor
//     hidden), ESC "[>5l" (cursor visible), ESC "[6n", and the bytes 0x08
//     (one column left), 0x0C (one column right), CR, LF and BEL;
//   - text (trusted = 0): Shift-JIS characters to be shown. Nothing in a
//     text acts on the terminal: control bytes and escape sequences in it
//     are shown as visible placeholders.
// One byte of the stream is one screen column, also on the host.
#pragma once

#include <cstdint>

// Key codes: the byte, or lead byte * 256 + trail byte.
inline constexpr int key_none = 0;          // no key waiting
inline constexpr int key_input_ended = -1;  // the keyboard input is gone (end of file, hang-up)
// No key: the terminal was given back for a while (a job-control stop) and
// taken again, and what the screen showed may be gone; it is to be drawn
// anew.
inline constexpr int key_screen_lost = -2;

struct console_device {
  // Enters the device's mode (raw terminal); 0 on success, -1 when there is
  // no terminal to talk to.
  int (*start)();
  // Leaves it: the terminal as it was, cursor visible, output flushed.
  void (*end)();
  void (*write)(const unsigned char* bytes, int count, int trusted);
  void (*flush)();
  // A key code; with wait = 0 returns key_none at once when no key is there.
  // key_input_ended when the input is gone; key_screen_lost once after the
  // terminal was taken again.
  int (*read_key)(int wait);
  // Whether the key just delivered came with the BS key or the CTRL key held.
  int (*bs_held)();
  int (*ctrl_held)();
  // After ESC "[6n" was written: the cursor position, 1-based. Returns 0 with
  // the terminal's answer; without an answer in time, 1 with the device's own
  // record of the position.
  int (*cursor_report)(int* row, int* col);
};

// The device in use; the host terminal unless a test put another in place.
const console_device& current_console_device();
void use_console_device(const console_device* device);  // nullptr: the host terminal
const console_device& host_console_device();

// The device of the conversions' progress echo: the device in use unless
// another was put in place.
const console_device& current_echo_device();
void use_echo_device(const console_device* device);  // nullptr: the device in use

// The file that the program's messages concern from now on: its name as
// Shift-JIS bytes, or (host form) as the host gave it. A device that writes
// messages as lines names it in front of each line; the terminal ignores it.
// Names longer than console_subject_capacity bytes are cut.
inline constexpr int console_subject_capacity = 4095;
void set_console_subject(const unsigned char* name, int length, bool host_form);
// The name set last (empty before), and whether it is in host form.
const unsigned char* console_subject(int* length, bool* host_form);
