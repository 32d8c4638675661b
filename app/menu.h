// The main menu: the user picks the direction of the conversion.
#pragma once

#include <cstdint>

// 1 = worksheet file to CSV file, 2 = CSV file into a worksheet file.
// Inside the menu also 3 (ESC) and 10 (no line selected).
extern std::int32_t menu_selection;

// Returns with menu_selection 1 or 2 once Return confirms a line; ESC ends
// the program (exit code 0).
void run_main_menu();
