// The interactive program, calcconv (library calc_app, entry point
// main.cpp): the flow from start to end, run once.
//
//   command_line.h  --help and --version; the program takes no arguments
//   menu.h          the main menu: the direction of the conversion
//   prompts.h       the file-name prompts of the chosen mode
//   line_input.h    their line editor
//   texts.h         the screen texts
//
// The file opening and the two conversions are the conversion library's
// (conversion/), which calcconv-batch and the page call too.
#pragma once

#include <cstdint>

#include "app/line_input.h"

// The interactive program's own state (one value, `app`).
struct app_state {
  // 1 = worksheet file to CSV file, 2 = CSV file into a worksheet file.
  // Inside the menu also 3 (ESC) and 10 (no line selected).
  std::int32_t menu_selection = 0;
  line_input_state line_input;
};
extern app_state app;

// The interactive program's own state as at the start of the process: no
// menu selection, an empty line editor (app = {}); and the conversion
// library's.
void start_app_state();
