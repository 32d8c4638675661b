// The main menu: the user picks the direction of the conversion.
#pragma once

#include <cstdint>

// Returns with app.menu_selection 1 or 2 once Return confirms a line; ESC ends
// the program (exit code 0).
void run_main_menu();
