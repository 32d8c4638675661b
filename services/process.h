// The end of the process: every way out of the program passes end_process.
#pragma once

// 0 at start; 1 after a fatal stop or a failed run.
int exit_code();
void set_exit_code(int code);

// The file services' end-of-process step (the notice and close_all_files
// when files are still open), console_end, and the end of the process with
// the exit code.
[[noreturn]] void end_process();
