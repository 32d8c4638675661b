/*
 * Defines the one app value and resets it before the conversion library's state.
 */
#include "app/app.h"

#include "conversion/conversion.h"

app_state app;

void start_app_state() {
  app = {};
  start_conversion_library_state();
}
