#include "services/process.h"

#include "platform/dos.h"
#include "platform/stop_signals.h"
#include "services/console.h"
#include "services/files.h"

namespace {
int current_exit_code = 0;
}

int exit_code() { return current_exit_code; }
void set_exit_code(int code) { current_exit_code = code; }

void end_process() {
  // A termination request from outside while the program already ends must
  // not start the end a second time.
  stop_signals_defer();
  end_file_services();
  // A termination request that came after the last safe point, also while
  // the files were closed, still makes this an unfinished run.
  if (stop_signals_requested()) current_exit_code = 1;
  console_end();
  dos_exit(current_exit_code);
}
