// The end of the process: every way out of the program passes end_process.
#pragma once

#include <functional>

// 0 at start; 1 after a fatal stop or a failed run.
int exit_code();
void set_exit_code(int code);

// The file services' end-of-process step (the notice and close_all_files
// when files are still open), console_end, and the end of the process with
// the exit code.
[[noreturn]] void end_process();

// One run of the program inside a process that goes on afterwards (the
// batch program converting its files one after another): while `body`
// runs, every way out of the program (end_process, as a finished
// conversion, a stop or fatal_stop take it) ends the run instead of the
// process. The file services' end-of-process step closes what is still
// open, and run_once returns the run's exit code. The exit code is 0 at the
// start of each run; a termination request that came during the run makes
// it 1 (stop_signals_requested tells the caller). The way out unwinds the
// body's frames (an exception of the process's own, which nothing else
// catches), so that their destructors run.
int run_once(const std::function<void()>& body);
