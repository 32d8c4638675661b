// The interactive program, calcconv (library calc_app, entry point
// main.cpp): the flow from start to end, run once.
//
//   command_line.h  --help and --version; the program takes no arguments
//   menu.h          the main menu: the direction of the conversion
//   prompts.h       the file-name prompts of the chosen mode
//   line_input.h    their line editor
//   file_opening.h  the mode's files, and mode 2's working copy
//   conversions.h   the two conversions (mode1.cpp, mode2.cpp), which join
//                   the worksheet side (worksheet/) to the CSV side (csv/)
//   texts.h         the screen texts
//
// The batch program (batch/) runs the same file opening and conversions.
#pragma once

// The interactive program's own state as at the start of the process: no
// menu selection, the working copy "working.bak", the inputs opened like
// every other file, an empty line editor.
void start_app_state();

// Its parts, one in each file.
void start_menu_state();
void start_file_opening_state();
void start_line_input_state();
