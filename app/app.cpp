#include "app/app.h"

#include "conversion/conversion.h"

void start_app_state() {
  start_menu_state();
  start_line_input_state();
  start_conversion_library_state();
}
