/*
 * Asks for the two file names of the chosen mode, below the menu. Each answer is assigned before
 * the next read_line, which reuses the same edit buffer.
 */
#include "app/prompts.h"

#include "app/app.h"
#include "app/line_input.h"
#include "app/menu.h"
#include "app/texts.h"
#include "services/console.h"
#include "services/program_files.h"

namespace {
// Only an upper limit: read_line cuts the field at the screen's edge, after the prompt.
constexpr int name_field_length = 79;
}

void ask_file_names() {
  move_cursor(17, 0);
  if (app.menu_selection == 2) {
    print_colored(colour_yellow, msg::mode2_header);
    new_line();
    print_text(msg::data_prompt);
    assign_text(data_file_name, read_line(name_field_length));
    print_text(msg::worksheet_prompt);
    assign_text(worksheet_file_name, read_line(name_field_length));
  } else {
    print_colored(colour_yellow, msg::mode1_header);
    new_line();
    print_text(msg::worksheet_prompt);
    assign_text(worksheet_file_name, read_line(name_field_length));
    print_text(msg::output_prompt);
    assign_text(output_file_name, read_line(name_field_length));
  }
}
