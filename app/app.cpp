#include "app/app.h"

#include "app/conversions.h"

void start_app_state() {
  data_file_guard = nullptr;
  start_menu_state();
  start_file_opening_state();
  start_line_input_state();
}
