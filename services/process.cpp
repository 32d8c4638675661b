#include "services/process.h"

#include "platform/dos.h"
#include "platform/stop_signals.h"
#include "services/console.h"
#include "services/files.h"

namespace {
// The part of the services' state this file keeps.
constexpr services_run_state& run = services.run;
// The end of that run, thrown by end_process up to run_once.
struct run_ended {};
}  // namespace

int exit_code() { return run.exit_code; }
void set_exit_code(int code) { run.exit_code = code; }

void end_process() {
  // A termination request from outside while the program already ends must
  // not start the end a second time.
  stop_signals_defer();
  end_file_services();
  // A termination request that came after the last safe point, also while
  // the files were closed, still makes this an unfinished run.
  if (stop_signals_requested()) run.exit_code = 1;
  if (run.in_run && !stop_signals_requested()) {
    run.in_run = false;
    // A stop in the middle of a deferred stretch leaves nothing deferred
    // for the next run.
    stop_signals_clear_deferral();
    throw run_ended{};
  }
  // New files set aside in a group are complete: in place before the end.
  if (commit_replacements() > 0) run.exit_code = 1;
  console_end();
  dos_exit(run.exit_code);
}

int run_once(const std::function<void()>& body) {
  run.exit_code = 0;
  run.in_run = true;
  try {
    body();
    // A body that returns ends its run like one that ends the program.
    end_process();
  } catch (const run_ended&) {
  }
  return run.exit_code;
}
