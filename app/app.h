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

// The interactive program's own state as at the start of the process: no
// menu selection, an empty line editor; and the conversion library's.
void start_app_state();

// Its parts, one in each file.
void start_menu_state();
void start_line_input_state();
