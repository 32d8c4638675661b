/*
 * Shows the two directions and keeps the choice in app.menu_selection. The inner loop turns the
 * last key into a selection, moves the marker and waits for the next key; the outer loop redraws
 * everything when Return comes with no line selected.
 */
#include "app/menu.h"

#include "app/app.h"
#include "app/texts.h"
#include "services/console.h"
#include "services/process.h"

namespace {

constexpr std::int32_t selection_escape = 3;
constexpr std::int32_t selection_none = 10;

void draw_menu() {
  hide_cursor();
  clear_screen();
  move_cursor(3, 1);
  print_colored(colour_cyan, msg::title);
  print_colored(colour_cyan, msg::version);
  move_cursor(7, 3);
  print_text(msg::menu_line_1);
  move_cursor(9, 3);
  print_text(msg::menu_line_2);
  move_cursor(17, 3);
  print_colored(colour_yellow, msg::key_help);
  print_colored(colour_yellow, msg::key_help_end);
}

std::int32_t selection_for(int key) {
  switch (key) {
    case key_up:
      return 1;
    case key_down:
      return 2;
    case key_escape:
      return selection_escape;
    default:
      return selection_none;
  }
}

void draw_marker() {
  move_cursor(7, 3);
  print_text(msg::marker_blank);
  move_cursor(9, 3);
  print_text(msg::marker_blank);
  if (app.menu_selection == 1) {
    move_cursor(7, 3);
    print_colored(colour_yellow, msg::marker);
  } else if (app.menu_selection == 2) {
    move_cursor(9, 3);
    print_colored(colour_yellow, msg::marker);
  }
}

}  // namespace

void run_main_menu() {
  for (;;) {
    draw_menu();
    int last_key = key_up;
    for (;;) {
      app.menu_selection = selection_for(last_key);
      if (last_key == key_escape) {
        move_cursor(17, 3);
        end_process();
      }
      draw_marker();
      last_key = wait_key();
      // Leaves before selection_for sees Return, which would turn the selection into 10.
      if (last_key == key_return) break;
    }
    // ESC's 3 has ended the process above, so only 1, 2 and 10 get here.
    if (app.menu_selection <= 9) {
      show_cursor();
      return;
    }
    // Return with no line selected: the menu starts over.
  }
}
