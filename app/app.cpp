#include "app/app.h"

#include "app/conversions.h"

void start_app_state() {
  start_menu_state();
  start_file_opening_state();
  start_line_input_state();
  data_check_watcher = nullptr;
}
