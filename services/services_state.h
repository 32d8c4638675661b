// The state of the console and file services: one value, `services`.
// `screen` starts with the console (console_start); `files` is a
// conversion's and starts afresh with each one
// (start_file_services: services.files = {}); `run` holds the settings and
// results of the whole run (the exit code, the closing notice, the group of
// replacements), which no start touches. Storage whose bytes tell nothing
// until a count here says so stays beside it in its file: the names set
// aside, the folders made, the screen log. So do the program's file objects
// and names (program_files.h): their buffers are storage, which a start
// leaves untouched (start_program_files).
#pragma once

#include <cstdint>

#include "platform/dos.h"
#include "services/message.h"
#include "services/text.h"

struct file_object;

struct file_services_state {
  text_variable last_error;          // the last error message
  file_object* last_read = nullptr;  // the file object end_of_file tells about
  file_object* open_table[dos_handle_limit] = {};
  int open_count = 0;
  // The action of the next fatal_stop (set_fatal_stop_action).
  void (*fatal_stop_action)(const message_value& message) = nullptr;
};

struct services_run_state {
  int exit_code = 0;
  bool in_run = false;                     // a run of run_once is in progress
  bool echo_on = true;                     // the conversions' progress echo (set_progress_echo)
  bool closing_notice = true;              // set_closing_notice
  bool (*before_replacement)() = nullptr;  // set_before_replacement
  void (*group_failure_action)(text name, text message) = nullptr;  // group_replacements
  // How many names of files set aside in a group files.cpp keeps, in the
  // group's order.
  int set_aside_count = 0;
  // How many folders the last make_folder made (file_names.cpp keeps their
  // name and lengths, in the order they were made).
  int made_count = 0;
};

// What the screen shows, for drawing it anew (console_start: = {}); the
// log's bytes lie in console.cpp.
struct console_screen_state {
  int log_length = 0;
  bool log_whole = false;  // a clear was logged, and all since
  bool cursor_hidden = false;
  bool cursor_hidden_at_clear = false;
};

struct services_state {
  file_services_state files;
  services_run_state run;
  console_screen_state screen;
};
extern services_state services;
