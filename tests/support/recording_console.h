// A console device for tests: records the stream the program writes, with
// its trusted marks, and plays keys from a script.
//
//   pc98_screen screen;
//   recording_console::install(&screen);   // the stream also drives the screen
//   recording_console::add_keys("abc");
//   recording_console::add_key(0x08, /*bs_held=*/true);
//   ...                                    // run the code under test
//   EXPECT_EQ(screen.row_text(18), ...);
//   recording_console::uninstall();
//
// Keys: wait_key takes the next scripted key; poll_key takes it too, as if
// it had been typed ahead, unless a pause stands first (then poll_key finds
// no key, once). When the script is used up, both get key_input_ended, as at
// the end of the keyboard input: the program then ends.
#pragma once

#include <string>
#include <vector>

#include "pc98_screen.h"
#include "platform/console_device.h"

namespace recording_console {

struct write_record {
  std::string bytes;
  int trusted = 0;
  bool operator==(const write_record&) const = default;
};

// Puts the recording device in place of the host terminal, with nothing
// recorded and no keys. With a screen, the stream drives it, and cursor
// reports answer with its cursor.
void install(pc98_screen* screen = nullptr);
// The host terminal again.
void uninstall();

// What was written: each write call, in order.
const std::vector<write_record>& writes();
std::string output();  // all bytes written
void clear_output();

void add_key(int code, bool bs_held = false, bool ctrl_held = false);
// One key per byte; a lead byte and the byte after it form one key code.
void add_keys(const std::string& bytes);
void add_pause();
int keys_left();

// start() returns this (0 unless set).
void set_start_result(int result);
// Without a screen, cursor reports give this position (default 1, 1).
void set_cursor_position(int row, int column);
// end() writes "recording console: end N" (N counts the ends) to stderr,
// for death tests that check how the process ended.
void report_end_on_stderr(bool on);

int starts();
int ends();
int flushes();
int cursor_reports();

// The device itself, for tests that wrap it.
const console_device& device();

}  // namespace recording_console
